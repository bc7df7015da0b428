/*
 * Hands a command over to the companion program by replacing the process image, and decides which
 * commands need that. KeepCommandLine must run first, because RunInCompanion passes on the vector
 * it filled. The checks that parse options do so into throwaway objects: a parse that does not
 * return 0 answers false, so the command then runs here and meets the same arguments itself.
 */
#include "cli/companion.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "cli/command_options.h"

namespace {

// Pointers into main's argv, not copies, closed by the null entry that tells execv where the list
// ends.
std::vector<char*> commandLine;

constexpr char kCompanionName[] = "evtool-qt";

// The companion next to this program (the build tree, a bin folder of its
// own), else where an install puts it: PREFIX/libexec/evtool.
std::string CompanionPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return kCompanionName;
    }
    const std::filesystem::path dir = self.parent_path();
    const std::filesystem::path candidates[] = {
        dir / kCompanionName,
        dir.parent_path() / "libexec" / "evtool" / kCompanionName,
    };
    for (const auto& path : candidates) {
        if (::access(path.c_str(), X_OK) == 0) {
            return path.string();
        }
    }
    // Neither candidate can be run; the install path is returned anyway, so that the message after
    // the failed execv can name it.
    return candidates[1].string();
}

bool Has(const Args& args, const char* option) {
    for (const auto& a : args) {
        if (a == option) {
            return true;
        }
    }
    return false;
}

} // namespace

void KeepCommandLine(int argc, char** argv) {
    commandLine.assign(argv, argv + argc);
    commandLine.push_back(nullptr);
}

int RunInCompanion(const char* command) {
    const std::string path = CompanionPath();
    // A successful execv drops the stdio buffers with the old process image, so pending output has
    // to be written first.
    std::fflush(nullptr);
    ::execv(path.c_str(), commandLine.data());
    std::fprintf(stderr, "evtool %s: cannot run %s, which draws and opens live sources: %s\n",
                 command, path.c_str(), std::strerror(errno));
    return kStatusFailed;
}

bool PlotNeedsQt(const Args&) {
    return true;
}

bool RenderNeedsQt(const Args& args) {
    RenderOptions o;
    std::string message;
    return !WantsHelp(args) && ParseRenderOptions(args, o, message) == 0 && o.asPng;
}

bool DecodeNeedsQt(const Args& args) {
    DecodeOptions o;
    std::string message;
    // With --log anywhere among the arguments the answer is false before the stream options are
    // parsed.
    return !WantsHelp(args) && !Has(args, "--log") && ParseDecodeOptions(args, o, message) == 0 &&
           o.havePort;
}

bool RecordNeedsQt(const Args& args) {
    RecordOptions o;
    std::string message;
    return !WantsHelp(args) && ParseRecordOptions(args, o, message) == 0 && !o.port.empty();
}

bool WatchNeedsQt(const Args& args) {
    WatchOptions o;
    std::string message;
    return !WantsHelp(args) && ParseWatchOptions(args, o, message) == 0;
}

bool ServeNeedsQt(const Args& args) {
    ServeOptions o;
    std::string message;
    return !WantsHelp(args) && ParseServeOptions(args, o, message) == 0;
}
