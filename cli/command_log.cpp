// evtool decode --log, stats, export and record: the log through the
// program's own primitives and recording step, without a screen.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/draw_ops_json.h"
#include "cli/receive_session.h"
#include "log/log_commands.h"
#include "log/log_file.h"
#include "log/log_state.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "window/ev_info.h"
#include "serial/lock_on.h"
#include "telemetry/decode_frame.h"
#include "telemetry/decoded_fields.h"
#include "telemetry/decoded_telemetry.h"

namespace {

constexpr char kDecodeLogHelp[] =
    "usage: evtool decode --log FILE.EV\n"
    "\n"
    "Prints one JSON line per frame of the log, in order, with the fields of\n"
    "evtool decode:\n"
    "  {\"record\": <record index, from 1>, \"decoded\": {...}}\n"
    "The frames are those the file holds (its length / 256 - 1), whatever its\n"
    "header's count says.\n";

constexpr char kStatsHelp[] =
    "usage: evtool stats FILE.EV\n"
    "\n"
    "Prints the statistics of a log as one JSON object: loggedProgramName,\n"
    "loggedRevisionDate, logVersion (4 numbers), recordCount (header count + 1),\n"
    "frames (file length / 256 - 1), modes (\"1\", \"2\", \"3\", \"4\", \"254\",\n"
    "\"255\", each {\"first\", \"last\", \"total\"}) and totalDataRecords.\n";

constexpr char kExportHelp[] =
    "usage: evtool export FILE.EV --csv\n"
    "\n"
    "Writes one CSV row per frame of the log with every decoded field, after a\n"
    "header row of field names (record, then the fields; mode arrays as\n"
    "modeVoltage1 ... modeVoltage4). Quoting follows RFC 4180; lines end in CRLF.\n";

constexpr char kRecordHelp[] =
    "usage: evtool record --from CAPTURE --out LOG.EV [--sample-rate P] [--force]\n"
    "\n"
    "Runs the monitor's receive path over a captured byte stream and records\n"
    "it as the monitor does: New EV Log on LOG.EV, then every accepted frame\n"
    "offered to the recording step at a sample interval of 100 / P (P in\n"
    "percent, 1 to 100, default 100). A LOG.EV that holds data is overwritten\n"
    "only with --force. Every message box the monitor shows goes to stderr;\n"
    "stdout gets {\"log\", \"accepted\", \"recorded\", \"sampleInterval\"}.\n"
    "Exit status 1 when the log could not be started or a write failed.\n";

// What the monitor showed, for the user of a command line.
void PrintMessageBoxes(const char* command, const win::HeadlessHost& host,
                       const char* skipCaption = nullptr) {
    for (const auto& box : host.MessageBoxes()) {
        if (skipCaption != nullptr && box.caption == skipCaption) {
            continue;
        }
        std::string text = box.text;
        for (char& c : text) {
            if (c == '\n') {
                c = ' ';
            }
        }
        std::fprintf(stderr, "evtool %s: %s: %s\n", command, box.caption.c_str(), text.c_str());
    }
}

bool WriteOut(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// A headless main window with `path` named as the log and its header loaded.
class OpenedLog {
  public:
    OpenedLog(const char* command, const std::string& path) : command_(command), session_({}) {
        if (path.size() >= sizeof logPath) {
            std::fprintf(stderr, "evtool %s: the name is longer than %zu characters\n", command,
                         sizeof logPath - 1);
            return;
        }
        std::strcpy(logPath, path.c_str());
        const std::string title = std::filesystem::path(path).filename().string();
        std::snprintf(logTitle, sizeof logTitle, "%s", title.c_str());
        ok_ = ReadRecord1InPut(session_.Window()) != 0;
        if (!ok_) {
            PrintMessageBoxes(command, session_.Host());
        }
    }
    bool Ok() const { return ok_; }

    // Calls `each` with every frame of the file, in order, from record 1.
    template <typename Each> bool ForEachFrame(Each each) {
        constexpr std::size_t kChunk = 256 * 256;
        std::vector<std::uint8_t> chunk(kChunk);
        TelemetryFrame frame{};
        std::uint32_t record = 1;
        const std::uint32_t frames = logStatistics.dwLoggedFrames;
        if (win::_llseek(logFile, static_cast<std::int64_t>(kLogRecordSize), win::FILE_BEGIN) ==
            win::HFILE_ERROR) {
            return false;
        }
        while (record <= frames) {
            const std::size_t want =
                std::min<std::size_t>(kChunk, std::size_t{frames - record + 1} * kLogRecordSize);
            const win::UINT got = win::_lread(logFile, chunk.data(), static_cast<win::UINT>(want));
            if (got == static_cast<win::UINT>(win::HFILE_ERROR) || got < kLogRecordSize) {
                std::fprintf(stderr, "evtool %s: cannot read record %u\n", command_, record);
                return false;
            }
            for (std::size_t at = 0; at + kLogRecordSize <= got; at += kLogRecordSize) {
                std::memcpy(frame.data(), chunk.data() + at, kLogRecordSize);
                if (!each(record, frame)) {
                    return false;
                }
                ++record;
            }
        }
        return true;
    }

  private:
    const char* command_;
    ReceiveSession session_;
    bool ok_ = false;
};

bool FlushIfLarge(std::string& out) {
    if (out.size() < (1u << 20)) {
        return true;
    }
    const bool ok = WriteOut(out);
    out.clear();
    return ok;
}

// The one FILE among the arguments, skipping the flags given.
bool OneFile(const Args& args, std::initializer_list<const char*> flags, std::string& file) {
    int files = 0;
    for (const auto& a : args) {
        bool isFlag = false;
        for (const char* f : flags) {
            isFlag = isFlag || a == f;
        }
        if (!isFlag) {
            file = a;
            ++files;
        }
    }
    return files == 1 && !(file.size() > 1 && file[0] == '-');
}

} // namespace

int RunDecodeLog(const Args& args) {
    if (WantsHelp(args)) {
        std::fputs(kDecodeLogHelp, stdout);
        return 0;
    }
    std::string path;
    if (!OneFile(args, {"--log"}, path)) {
        return UsageError("decode", "expected --log and one FILE.EV");
    }
    OpenedLog log("decode", path);
    if (!log.Ok()) {
        return 1;
    }
    std::string out;
    out.reserve(2u << 20);
    const bool read = log.ForEachFrame([&](std::uint32_t record, const TelemetryFrame& frame) {
        DecodeFrame(frame);
        out += "{\"record\": ";
        out += std::to_string(record);
        out += ", \"decoded\": ";
        out += DecodedTelemetryJson(decodedTelemetry);
        out += "}\n";
        return FlushIfLarge(out);
    });
    const bool written = WriteOut(out) && std::fflush(stdout) == 0;
    return read && written ? 0 : 1;
}

int RunStats(const Args& args) {
    if (WantsHelp(args)) {
        std::fputs(kStatsHelp, stdout);
        return 0;
    }
    std::string path;
    if (!OneFile(args, {}, path)) {
        return UsageError("stats", "expected one FILE.EV");
    }
    OpenedLog log("stats", path);
    if (!log.Ok()) {
        return 1;
    }
    const LogStatistics& s = logStatistics;
    std::string out = "{\"loggedProgramName\": ";
    AppendJsonString(std::string_view(s.loggedProgramName, 8), out);
    out += ", \"loggedRevisionDate\": ";
    AppendJsonString(std::string_view(s.loggedRevisionDate, 8), out);
    out += ", \"logVersion\": [";
    for (std::size_t i = 0; i < s.logVersion.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(s.logVersion[i]);
    }
    out += "], \"recordCount\": " + std::to_string(s.recordCount);
    out += ", \"frames\": " + std::to_string(s.dwLoggedFrames);
    out += ", \"modes\": {";
    const unsigned shown[] = {1, 2, 3, 4, 254, 255};
    for (unsigned code : shown) {
        const int k = TrackedModeIndex(code);
        const std::uint32_t first = s.firstRecord[k];
        const std::uint32_t last = s.lastRecord[k];
        const std::uint32_t total = first == 0 ? 0 : last - first + 1;
        out += (code != 1 ? ", \"" : "\"") + std::to_string(code) +
               "\": {\"first\": " + std::to_string(first) + ", \"last\": " + std::to_string(last) +
               ", \"total\": " + std::to_string(total) + "}";
    }
    out += "}, \"totalDataRecords\": " + std::to_string(s.dwLoggedFrames) + "}\n";
    return WriteOut(out) && std::fflush(stdout) == 0 ? 0 : 1;
}

int RunExport(const Args& args) {
    if (WantsHelp(args)) {
        std::fputs(kExportHelp, stdout);
        return 0;
    }
    std::string path;
    bool csv = false;
    for (const auto& a : args) {
        csv = csv || a == "--csv";
    }
    if (!csv || !OneFile(args, {"--csv"}, path)) {
        return UsageError("export", "expected one FILE.EV and --csv");
    }
    OpenedLog log("export", path);
    if (!log.Ok()) {
        return 1;
    }
    std::string out = "record,";
    DecodedTelemetryCsvHeader(out);
    const bool read = log.ForEachFrame([&](std::uint32_t record, const TelemetryFrame& frame) {
        DecodeFrame(frame);
        out += std::to_string(record);
        out += ',';
        DecodedTelemetryCsvRow(decodedTelemetry, out);
        return FlushIfLarge(out);
    });
    const bool written = WriteOut(out) && std::fflush(stdout) == 0;
    return read && written ? 0 : 1;
}

int RunRecord(const Args& args) {
    if (WantsHelp(args)) {
        std::fputs(kRecordHelp, stdout);
        return 0;
    }
    std::string from;
    std::string out;
    int rate = 100;
    bool force = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--from" && hasValue) {
            from = args[++i];
        } else if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--sample-rate" && hasValue) {
            const std::string& v = args[++i];
            char* end = nullptr;
            const long r = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || r < 1 || r > 100) {
                return UsageError("record", "--sample-rate takes a percentage from 1 to 100");
            }
            rate = static_cast<int>(r);
        } else if (a == "--force") {
            force = true;
        } else {
            return UsageError("record", "unexpected argument '" + a + "'");
        }
    }
    if (from.empty() || out.empty()) {
        return UsageError("record", "expected --from CAPTURE and --out LOG.EV");
    }
    std::vector<unsigned char> stream;
    std::string error;
    if (!ReadWholeFile(from, stream, error)) {
        std::fprintf(stderr, "evtool record: %s\n", error.c_str());
        return 1;
    }
    struct stat st {};
    const bool holdsData = ::stat(out.c_str(), &st) == 0 && st.st_size > 0;
    if (holdsData && !force) {
        std::fprintf(stderr, "evtool record: %s holds data; --force overwrites it\n", out.c_str());
        return 1;
    }
    std::error_code ec;
    const std::string path = std::filesystem::absolute(out, ec).lexically_normal().string();
    if (ec || path.size() >= sizeof logPath) {
        std::fprintf(stderr, "evtool record: cannot use the name '%s'\n", out.c_str());
        return 1;
    }

    // A file-size limit must fail the write, as a full disk does, so that the
    // monitor's messages are shown instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    ReceiveSession session(std::move(stream));
    EVInfo* info = GetEVInfo(session.Window());
    info->wSampleRate = static_cast<std::uint16_t>(rate);
    nSampleInterval = static_cast<std::int16_t>(100 / rate);
    session.Host().fileAnswers.push_back({path});
    if (holdsData) {
        session.Host().messageBoxAnswers.push_back(win::IDYES);
    }
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
    const bool started = logPath[0] != '\0';
    if (started) {
        if (!session.Connect()) {
            std::fprintf(stderr, "evtool record: cannot open the replay port\n");
            return 1;
        }
        session.Run();
    }
    const bool stillNamed = logPath[0] != '\0';
    const std::uint32_t recorded = logStatistics.recordCount;
    if (stillNamed) {
        win::SendMessage(session.Window(), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    }
    // The overwrite question was answered by --force; everything else is news.
    PrintMessageBoxes("record", session.Host(), "Open New Data Log");
    std::string summary = "{\"log\": ";
    AppendJsonString(path, summary);
    summary += ", \"accepted\": " + std::to_string(dwLockedOn) +
               ", \"recorded\": " + std::to_string(recorded) +
               ", \"sampleInterval\": " + std::to_string(nSampleInterval) + "}\n";
    WriteOut(summary);
    std::fflush(stdout);
    return started && stillNamed ? 0 : 1;
}
