// evtool decode --log, stats and export: the log through the program's own
// primitives, without a screen.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/opened_log.h"
#include "cli/output.h"
#include "log/log_state.h"
#include "telemetry/decode_frame.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/json_text.h"

namespace {

constexpr char kDecodeLogHelp[] =
    "usage: evtool decode --log [--fields NAME,...] [--strict] FILE.EV\n"
    "\n"
    "Prints one JSON line per frame of the log, in order, with the fields of\n"
    "evtool decode:\n"
    "  {\"record\":<record index, from 1>,\"decoded\":{...}}\n"
    "The frames are those the file holds (its length / 256 - 1), whatever its\n"
    "header's count says. --fields keeps the named fields only, in that order.\n"
    "A file that is not a whole log is read as far as it goes, with a warning\n"
    "on stderr; --strict makes such a warning an error.\n"
    "Exit status: 0 done, 1 the file or the output failed, 2 usage,\n"
    "3 a warning under --strict.\n";

constexpr char kStatsHelp[] =
    "usage: evtool stats [--strict] FILE.EV\n"
    "\n"
    "Prints the statistics of a log as one JSON object: loggedProgramName,\n"
    "loggedRevisionDate, logVersion (4 numbers), recordCount (header count + 1),\n"
    "frames (file length / 256 - 1), modes (\"1\", \"2\", \"3\", \"4\", \"254\",\n"
    "\"255\", each {\"first\",\"last\",\"total\"}) and totalDataRecords.\n"
    "A file that is not a whole log is read as far as it goes, with a warning\n"
    "on stderr; --strict makes such a warning an error.\n"
    "Exit status: 0 done, 1 the file or the output failed, 2 usage,\n"
    "3 a warning under --strict.\n";

constexpr char kExportHelp[] =
    "usage: evtool export FILE.EV --csv [--fields NAME,...] [-o FILE] [--strict]\n"
    "\n"
    "Writes one CSV row per frame of the log with its decoded fields (all, or\n"
    "those of --fields in that order), after a header row of their JSON names:\n"
    "record, then the fields; a mode array takes four columns, named after it\n"
    "and the mode (modeVoltage1 ... modeVoltage4). Quoting follows RFC 4180\n"
    "(a cell with a comma, a quote or a control byte is quoted); texts are\n"
    "UTF-8, each byte its Latin-1 code point; lines end in CRLF. The rows go\n"
    "to FILE with -o, else to standard output.\n"
    "A file that is not a whole log is read as far as it goes, with a warning\n"
    "on stderr; --strict makes such a warning an error.\n"
    "Exit status: 0 done, 1 a file or the output failed, 2 usage,\n"
    "3 a warning under --strict.\n";

// A usage error of a reader's options said, or 0.
int ReaderUsage(const char* command, const Args& args, unsigned takes, ReaderOptions& options) {
    std::string message;
    // The bits in takes name the options this command accepts, so one parser serves all three
    // readers.
    return ParseReaderOptions(args, takes, options, message) != 0 ? UsageError(command, message)
                                                                  : 0;
}

// The status of a reader: a failed read or output first, then the warnings'.
int ReaderStatus(const char* command, OpenedLog& log, bool read, Output& out) {
    const bool written = out.Flush();
    const int warnings = log.Finish();
    // Output is judged before the read, because the frame callbacks return false once output has
    // failed, and a stopped read would otherwise hide the cause.
    if (!written) {
        return OutputFailed(command, out.Reason());
    }
    return !read ? kStatusFailed : warnings;
}

} // namespace

int RunDecodeLog(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("decode", kDecodeLogHelp) ? 0 : kStatusFailed;
    }
    ReaderOptions o;
    // The arguments still include the --log that RunDecode looked for, hence kTakesLog.
    int status = ReaderUsage("decode", args, kTakesFields | kTakesLog, o);
    if (status != 0) {
        return status;
    }
    OpenedLog log("decode", o.file, o.strict);
    if (!log.Ok()) {
        return kStatusFailed;
    }
    Output out(1);
    DecodedJsonWriter writer(o.fields);
    constexpr std::string_view kRecordKey = "{\"record\":";
    constexpr std::string_view kDecodedKey = ",\"decoded\":";
    const std::size_t most = kRecordKey.size() + 20 + kDecodedKey.size() + writer.MaxSize() + 2;
    const bool read = log.ForEachFrame([&](std::uint64_t record, const TelemetryFrame& frame) {
        // Fills the global decodedTelemetry, which writer.Write reads below; a frame must be
        // written before the next is decoded over it.
        DecodeFrame(frame);
        char* p = out.Reserve(most);
        p = std::copy(kRecordKey.begin(), kRecordKey.end(), p);
        p = std::to_chars(p, p + 20, record).ptr;
        p = std::copy(kDecodedKey.begin(), kDecodedKey.end(), p);
        p = writer.Write(decodedTelemetry, p);
        *p++ = '}';
        *p++ = '\n';
        out.Commit(p);
        // Asks for the walk to end at the first failed write, so a closed pipe does not cost a
        // pass over the rest of a long log.
        return !out.Failed();
    });
    return ReaderStatus("decode", log, read, out);
}

int RunStats(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("stats", kStatsHelp) ? 0 : kStatusFailed;
    }
    ReaderOptions o;
    int status = ReaderUsage("stats", args, 0, o);
    if (status != 0) {
        return status;
    }
    OpenedLog log("stats", o.file, o.strict);
    if (!log.Ok()) {
        return kStatusFailed;
    }
    // Global state that belongs to the opened log, so it is read only after Ok() has been checked.
    const LogStatistics& s = logStatistics;
    std::string text = "{\"loggedProgramName\":";
    // Exactly 8 bytes are taken, with no search for a terminating zero, so a name that fills its
    // field is not read past the end.
    AppendJsonString(std::string_view(s.loggedProgramName, 8), text);
    text += ",\"loggedRevisionDate\":";
    AppendJsonString(std::string_view(s.loggedRevisionDate, 8), text);
    text += ",\"logVersion\":[";
    for (std::size_t i = 0; i < s.logVersion.size(); ++i) {
        text += (i ? "," : "") + std::to_string(s.logVersion[i]);
    }
    text += "],\"recordCount\":" + std::to_string(s.recordCount);
    // Taken from the file's length, where recordCount comes from the header; the two can disagree
    // in a log that was cut short.
    text += ",\"frames\":" + std::to_string(log.Frames());
    text += ",\"modes\":{";
    const unsigned shown[] = {1, 2, 3, 4, 254, 255};
    for (unsigned code : shown) {
        // The index is used unchecked, so a code added to shown must be one that TrackedModeIndex
        // knows.
        const int k = TrackedModeIndex(code);
        const std::uint32_t first = s.firstRecord[k];
        const std::uint32_t last = s.lastRecord[k];
        // Records count from 1, so a first of 0 means the mode does not occur and gives 0.
        // Otherwise the span is inclusive: first 5 and last 9 give 5.
        const std::uint32_t total = first == 0 ? 0 : last - first + 1;
        // The comma test relies on code 1 standing first in shown.
        text += (code != 1 ? ",\"" : "\"") + std::to_string(code) +
                "\":{\"first\":" + std::to_string(first) + ",\"last\":" + std::to_string(last) +
                ",\"total\":" + std::to_string(total) + "}";
    }
    text += "},\"totalDataRecords\":" + std::to_string(log.Frames()) + "}\n";
    Output out(1);
    out.Append(text);
    // No frames are walked here, so the read counts as good; a failed flush or a warning can still
    // set the status.
    return ReaderStatus("stats", log, true, out);
}

int RunExport(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("export", kExportHelp) ? 0 : kStatusFailed;
    }
    ReaderOptions o;
    int status = ReaderUsage("export", args, kTakesFields | kTakesCsv | kTakesOut, o);
    if (status != 0) {
        return status;
    }
    OpenedLog log("export", o.file, o.strict);
    if (!log.Ok()) {
        return kStatusFailed;
    }
    int fd = 1;
    // Without -o, or with -o -, fd stays at standard output.
    if (!o.outFile.empty() && o.outFile != "-") {
        struct stat in {
        }, target{};
        // Compared by device and inode, so a link or another spelling of the path is caught as
        // well. This has to come before CreateOutput, which would otherwise open the log for
        // writing while it is being read. A target that does not exist yet fails stat and passes.
        if (::stat(o.file.c_str(), &in) == 0 && ::stat(o.outFile.c_str(), &target) == 0 &&
            in.st_dev == target.st_dev && in.st_ino == target.st_ino) {
            std::fprintf(stderr, "evtool export: '%s' is the log itself\n", o.outFile.c_str());
            return kStatusFailed;
        }
        std::string error;
        fd = CreateOutput(o.outFile, error);
        if (fd < 0) {
            std::fprintf(stderr, "evtool export: %s\n", error.c_str());
            return kStatusFailed;
        }
    }
    Output out(fd);
    DecodedCsvWriter writer(o.fields);
    std::string header = "record";
    writer.Header(header);
    header += "\r\n";
    out.Append(header);
    // 20 digits of record number and a byte to spare, the cells, then CR and LF.
    const std::size_t most = 21 + writer.MaxSize() + 2;
    const bool read = log.ForEachFrame([&](std::uint64_t record, const TelemetryFrame& frame) {
        DecodeFrame(frame);
        char* p = out.Reserve(most);
        p = std::to_chars(p, p + 20, record).ptr;
        // No comma is added here after the record number, so the writer has to begin with one, as
        // it does in Header.
        p = writer.Write(decodedTelemetry, p);
        *p++ = '\r';
        *p++ = '\n';
        out.Commit(p);
        return !out.Failed();
    });
    status = ReaderStatus("export", log, read, out);
    // Closing can report a write error that was held back until then, so it counts as failed
    // output, but only if nothing else has set the status. It follows ReaderStatus, whose flush
    // still needs fd. Standard output is left open.
    if (fd != 1 && ::close(fd) != 0 && status == 0) {
        status = OutputFailed("export", std::strerror(errno));
    }
    return status;
}
