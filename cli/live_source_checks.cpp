// What the system can say of a SOURCE that would not open: the text and the
// file system alone, so that the Qt-free evtool says it too.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "cli/live_source.h"
#include "platform/replay_byte_source.h"
#include "sources/source_form.h"

std::string LiveSources::WhyNotOpened(const std::string& text) {
    std::string error;
    const auto form = win::ParseSource(text, error);
    if (!form) {
        return error;
    }
    const std::string& path = form->path;
    switch (form->kind) {
    case win::SourceForm::Kind::Device:
        if (::access(path.c_str(), R_OK | W_OK) != 0) {
            return std::strerror(errno);
        }
        return {};
    case win::SourceForm::Kind::Replay:
    case win::SourceForm::Kind::ReplayFast: {
        // Only a regular file is a capture.
        win::CaptureReader reader;
        std::string why;
        reader.Open(path, why);
        return why;
    }
    case win::SourceForm::Kind::Log:
        if (::access(path.c_str(), R_OK) != 0) {
            return "'" + path + "': " + std::strerror(errno);
        }
        return {};
    default:
        return {};
    }
}

std::string LiveSources::CannotOpen(const std::string& text, const win::ByteSource& source,
                                    const win::HeadlessHost& host) {
    // The source's own reason is what the monitor's box said after
    // "Connection failed.": said once.
    const std::string failure = source.OpenFailure();
    if (!failure.empty()) {
        return "cannot open '" + text + "': " + failure;
    }
    const std::string why = WhyNotOpened(text);
    std::string monitor;
    for (const auto& box : host.MessageBoxes()) {
        if (box.caption == "CommPort Failure") {
            monitor += (monitor.empty() ? "" : " ") + box.text;
        }
    }
    for (char& c : monitor) {
        c = c == '\n' ? ' ' : c;
    }
    return "cannot open '" + text + "'" + (why.empty() ? "" : ": " + why) +
           (monitor.empty() ? "" : " (" + monitor + ")");
}
