// Any file as a log, through the reads that evtool's stats, decode --log and
// export make and those of the review and the Active Log Stats page: no fault,
// no undefined behaviour, the frame count the file's own length gives, only
// bytes of the file ever shown as a record, and the file left as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/receive_session.h"
#include "fuzz/field_check.h"
#include "fuzz/fuzz_support.h"
#include "headless_host/headless_host.h"
#include "log/active_log_page.h"
#include "log/log_file.h"
#include "log/log_state.h"
#include "log/review_dialog.h"
#include "pages/page_dispatch.h"
#include "platform/files.h"
#include "resources/resources.h"
#include "telemetry/decode_frame.h"
#include "telemetry/decoded_fields.h"
#include "telemetry/decoded_telemetry.h"

const char* const fuzzsupport::kTarget = "log reader";

namespace {

using fuzzsupport::Fail;

// One scratch file per process, so that parallel fuzzing jobs stay apart.
const std::string& LogFilePath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/ev-log-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            Fail("no scratch folder");
        }
        static const std::string dir = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return dir + "/fuzz.EV";
    }();
    return path;
}

void NameLog(const std::string& path) {
    std::snprintf(logPath, sizeof logPath, "%s", path.c_str());
    std::snprintf(logTitle, sizeof logTitle, "fuzz.EV");
}

bool IsRecordOfFile(const LogRecord& record, const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + kLogRecordSize <= size; at += kLogRecordSize) {
        if (std::memcmp(record.data(), data + at, kLogRecordSize) == 0) {
            return true;
        }
    }
    return false;
}

void CheckDecodedOutput() {
    const std::string json = DecodedTelemetryJson(decodedTelemetry);
    if (json.empty() || json.front() != '{' || json.back() != '}') {
        Fail("JSON not one object");
    }
    std::string csv;
    DecodedTelemetryCsvRow(decodedTelemetry, csv);
    if (csv.size() < 2 || csv.compare(csv.size() - 2, 2, "\r\n") != 0) {
        Fail("CSV row not ended by CRLF");
    }
}

// The frames as decode --log and export read them: from record 1, in chunks,
// as many as the header load found in the file.
void ReadFramesInChunks(const std::uint8_t* data) {
    const std::uint32_t frames = logStatistics.dwLoggedFrames;
    if (win::_llseek(logFile, static_cast<std::int64_t>(kLogRecordSize), win::FILE_BEGIN) ==
        win::HFILE_ERROR) {
        Fail("cannot seek to record 1");
    }
    std::vector<std::uint8_t> chunk(16 * kLogRecordSize);
    TelemetryFrame frame{};
    std::uint32_t record = 1;
    while (record <= frames) {
        const std::size_t want =
            std::min<std::size_t>(chunk.size(), std::size_t{frames - record + 1} * kLogRecordSize);
        const win::UINT got = win::_lread(logFile, chunk.data(), static_cast<win::UINT>(want));
        if (got != want) {
            Fail("a counted record could not be read");
        }
        for (std::size_t at = 0; at < got; at += kLogRecordSize, ++record) {
            std::memcpy(frame.data(), chunk.data() + at, kLogRecordSize);
            if (std::memcmp(frame.data(), data + std::size_t{record} * kLogRecordSize,
                            kLogRecordSize) != 0) {
                Fail("a record differs from the file");
            }
            DecodeFrame(frame);
            CheckDecodedOutput();
        }
    }
}

// One run of the review dialog with the presses given; after each, the record
// on show must be a record of the file.
void Review(ReceiveSession& session, std::initializer_list<int> presses, const std::uint8_t* data,
            std::size_t size) {
    NameLog(LogFilePath());
    std::vector<win::DialogAction> script;
    for (int id : presses) {
        script.push_back({id, [data, size](win::HWND) {
                              if (reviewFrame != LogRecord{} &&
                                  !IsRecordOfFile(reviewFrame, data, size)) {
                                  Fail("the review shows bytes that are not a record of the file");
                              }
                          }});
    }
    script.push_back({IDC_REVIEW_EXIT, {}});
    session.Host().dialogScripts.push_back(script);
    reviewFrame = {};
    ReviewLogCommand(session.Window());
}

void CheckActiveLogValues() {
    DrawList labels;
    DrawList values;
    PaintActiveLogLabels(labels);
    DrawActiveLogValues(values, logStatistics);
    fuzzcheck::CheckFields(IDM_LOG_STATS_PAGE, labels, values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = LogFilePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            Fail("cannot write the scratch log");
        }
    }
    {
        ReceiveSession session({});
        NameLog(path);
        const bool loaded = ReadRecord1InPut(session.Window()) != 0;
        if (loaded != (size >= kLogRecordSize)) {
            Fail("the header load disagrees with the file's length");
        }
        if (loaded) {
            if (logStatistics.dwLoggedFrames != size / kLogRecordSize - 1) {
                Fail("the frame count is not the file's length / 256 - 1");
            }
            CheckActiveLogValues();
            ReadFramesInChunks(data);
        }

        Review(session,
               {IDC_REVIEW_FIRST, IDC_REVIEW_NEXT, IDC_REVIEW_NEXT, IDC_REVIEW_LAST,
                IDC_REVIEW_NEXT, IDC_REVIEW_PREVIOUS, IDC_REVIEW_PREVIOUS, IDC_REVIEW_FIRST,
                IDC_REVIEW_PREVIOUS},
               data, size);
        for (int mode : {IDC_REVIEW_MODE1, IDC_REVIEW_MODE2, IDC_REVIEW_MODE3, IDC_REVIEW_MODE4,
                         IDC_REVIEW_COMPLETION, IDC_REVIEW_FAULT}) {
            Review(session, {mode, IDC_REVIEW_NEXT, IDC_REVIEW_PREVIOUS}, data, size);
        }

        // The Active Log Stats page reads the header again at each paint.
        NameLog(path);
        SelectPage(session.Window(), IDM_LOG_STATS_PAGE);
        PaintPage(session.Window());
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> after((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (after.size() != size || !std::equal(after.begin(), after.end(), data)) {
        Fail("reading the log changed the file");
    }
    return 0;
}
