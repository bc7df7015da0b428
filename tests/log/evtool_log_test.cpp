// evtool's log commands as processes: record, stats, decode --log, export,
// and recordings killed at random moments.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "log/review_dialog.h"
#include "resources/resources.h"
#include "tests/log/log_test_support.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class EvtoolLogTest : public LogTest {
  protected:
    // Starts evtool with stdout and stderr in files of the scratch folder,
    // under a file-size limit when one is given.
    pid_t Start(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
        const std::string out = dir_.File("stdout"), err = dir_.File("stderr");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(126);
            }
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            std::vector<char*> argv{const_cast<char*>(EVTOOL_PATH)};
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(EVTOOL_PATH, argv.data());
            ::_exit(127);
        }
        return pid;
    }
    ToolRun Finish(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ToolRun r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const Bytes out = ReadFileBytes(dir_.File("stdout"));
        const Bytes err = ReadFileBytes(dir_.File("stderr"));
        r.out.assign(out.begin(), out.end());
        r.err.assign(err.begin(), err.end());
        return r;
    }
    ToolRun Evtool(const std::vector<std::string>& args) { return Finish(Start(args)); }

    // A capture of `count` frames whose modes change every `modeRun` frames.
    std::string Capture(std::uint32_t count, std::uint32_t modeRun = 7) {
        const std::uint8_t modes[] = {1, 2, 3, 4, 254, 255, 0};
        Bytes stream;
        for (std::uint32_t n = 1; n <= count; ++n) {
            const TelemetryFrame f = ModeFrame(n, modes[(n / modeRun) % 7]);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        const std::string path = dir_.File("capture.bin");
        WriteFileBytes(path, stream);
        return path;
    }
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(EvtoolLogTest, RecordThenStats) {
    const std::string capture = Capture(40);
    const std::string log = dir_.File("rec.ev");
    const ToolRun rec = Evtool({"record", "--from", capture, "--out", log, "--sample-rate", "34"});
    ASSERT_EQ(rec.status, 0) << rec.err;
    EXPECT_EQ(rec.err, "");
    EXPECT_NE(rec.out.find("\"accepted\":40,\"recorded\":19,\"sampleInterval\":2,\"unLocked\":0,"
                           "\"overruns\":0}"),
              std::string::npos)
        << rec.out;
    EXPECT_EQ(ReadFileBytes(log).size(), 20 * kLogRecordSize);

    const ToolRun stats = Evtool({"stats", log});
    ASSERT_EQ(stats.status, 0) << stats.err;
    // Record r is frame 2r + 1; each index names a record of its own mode
    // (record 6, frame 13, is mode 2 though frame 14 after it is mode 3).
    EXPECT_EQ(stats.out,
              "{\"loggedProgramName\":\"  EVMON7\",\"loggedRevisionDate\":\"01/02/96\","
              "\"logVersion\":[14,0,4,3],\"recordCount\":19,\"frames\":19,\"modes\":{"
              "\"1\":{\"first\":1,\"last\":2,\"total\":2},\"2\":{\"first\":3,\"last\":6,"
              "\"total\":4},\"3\":{\"first\":7,\"last\":9,\"total\":3},\"4\":{\"first\":10,"
              "\"last\":13,\"total\":4},\"254\":{\"first\":14,\"last\":16,\"total\":3},"
              "\"255\":{\"first\":17,\"last\":18,\"total\":2}},\"totalDataRecords\":19}\n");
}

TEST_F(EvtoolLogTest, RecordRefusesToOverwriteALogWithoutForce) {
    const std::string capture = Capture(5);
    const std::string log = dir_.File("kept.ev");
    const Bytes old = LogBytes({ModeFrame(9, 1)});
    WriteFileBytes(log, old);
    const ToolRun refused = Evtool({"record", "--from", capture, "--out", log});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(log), old);

    const ToolRun forced = Evtool({"record", "--from", capture, "--out", log, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFileBytes(log).size(), 5 * kLogRecordSize);
    EXPECT_EQ(Evtool({"record", "--from", capture, "--out", log, "--sample-rate", "0"}).status, 2);
}

// No room for the first header: the monitor's messages for it, status 1.
TEST_F(EvtoolLogTest, RecordReportsAFailedWriteWithTheMonitorsMessages) {
    const ToolRun r = Finish(
        Start({"record", "--from", Capture(5), "--out", dir_.File("none.ev")}, kLogRecordSize - 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "evtool record: FileWrite Routine: Error writing data to the file.!\n"
                     "evtool record: OutPut Data Manager: First Record Save Unsuccessful! File "
                     "Log Closed.\n");
}

// A limit reached exactly at a record boundary: the next append is refused
// whole, and the monitor's messages say so instead of the process dying.
TEST_F(EvtoolLogTest, RecordReportsAFileSizeLimitWithTheMonitorsMessages) {
    const std::string log = dir_.File("limited.ev");
    const ToolRun r =
        Finish(Start({"record", "--from", Capture(9), "--out", log}, 4 * kLogRecordSize));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "evtool record: FileWrite Routine: Error writing data to the file.!\n"
                     "evtool record: " +
                         std::string(kApp) +
                         ": Could not write file limited.ev\n"
                         "evtool record: OutPut Data Manager: File Buffer Flush Failed! File "
                         "Log Closed.\n");
    EXPECT_NE(r.out.find("\"recorded\":3,"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(log).size(), 4 * kLogRecordSize);
}

// A live recording whose log the program closed (its write failed) ends
// there, with the monitor's messages and status 1, whatever limit was given.
TEST_F(EvtoolLogTest, ALiveRecordingEndsWhenItsLogIsClosedByAFailedWrite) {
    for (const auto& [limit, value] : {std::pair{"--duration", "600"}, {"--frames", "1000"}}) {
        SCOPED_TRACE(limit);
        const std::string log = dir_.File("live.ev");
        std::remove(log.c_str());
        const auto start = std::chrono::steady_clock::now();
        const ToolRun r = Finish(Start(
            {"record", "--port", "sim:speed=50", "--out", log, limit, value}, 4 * kLogRecordSize));
        // Far below the limit's 600 s (or the 4.5 minutes 1000 frames take).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "evtool record: FileWrite Routine: Error writing data to the file.!\n"
                         "evtool record: " +
                             std::string(kApp) +
                             ": Could not write file live.ev\n"
                             "evtool record: OutPut Data Manager: File Buffer Flush Failed! "
                             "File Log Closed.\n");
        EXPECT_NE(r.out.find("\"recorded\":3,"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFileBytes(log).size(), 4 * kLogRecordSize);
    }
}

// The log is named before the port is connected: a source that delivers at
// once (a fast replay) has every accepted frame offered to the recording.
TEST_F(EvtoolLogTest, AFastReplayIsRecordedFromItsFirstFrame) {
    const std::string log = dir_.File("fast.ev");
    const ToolRun r = Evtool({"record", "--port", "replay-fast:" + Capture(30), "--out", log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"accepted\":30,\"recorded\":29,"), std::string::npos) << r.out;
    const Bytes bytes = ReadFileBytes(log);
    ASSERT_EQ(bytes.size(), 30 * kLogRecordSize);
    EXPECT_EQ(SerialOf(bytes.data() + kLogRecordSize), 2u);

    // A source that will not open leaves no log behind.
    const std::string none = dir_.File("none.ev");
    const ToolRun missing =
        Evtool({"record", "--port", "replay-fast:" + dir_.File("missing.bin"), "--out", none});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open 'replay-fast:"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(none));
}

// Under a file-size limit every writer fails its write with EFBIG, as on a
// full disk, instead of being killed by SIGXFSZ: its message, status 1.
TEST_F(EvtoolLogTest, EveryWriterTakesAFileSizeLimitAsAFailedWrite) {
    const std::string capture = Capture(60);
    const std::string log = dir_.File("big.ev");
    ASSERT_EQ(Evtool({"record", "--from", capture, "--out", log}).status, 0);
    const std::string out = dir_.File("out");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"export -o", {"export", log, "--csv", "-o", out}},
        {"decode > file", {"decode", capture}},
        {"decode --log > file", {"decode", "--log", log}},
        {"simulate --out", {"simulate", "--out", out, "--frames", "100"}},
        {"plot -o", {"plot", log, "-o", out + ".png"}},
        {"render -o", {"render", "--page", "105", "--format", "png", "-o", out + ".png", capture}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = Finish(Start(c.args, 2048));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    }
}

// A limit inside a batch of frames, or at its edge: the records that fit
// stay, the header counts them, and the messages are those of a frame
// refused on its own.
TEST_F(EvtoolLogTest, RecordKeepsTheWholeRecordsOfABatchThatLandsShort) {
    const std::string capture = Capture(700);
    const rlim_t limits[] = {10 * kLogRecordSize + 100, (2 + kRecordBatchFrames) * kLogRecordSize,
                             (3 + kRecordBatchFrames) * kLogRecordSize - 1,
                             600 * kLogRecordSize + 255};
    for (const rlim_t limit : limits) {
        const std::string log = dir_.File("short.ev");
        ::unlink(log.c_str());
        const ToolRun r = Finish(Start({"record", "--from", capture, "--out", log}, limit));
        const std::uint32_t fit = static_cast<std::uint32_t>(limit / kLogRecordSize - 1);
        SCOPED_TRACE("limit " + std::to_string(limit));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\"recorded\":" + std::to_string(fit) + ","), std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "evtool record: FileWrite Routine: Error writing data to the file.!\n"
                         "evtool record: " +
                             std::string(kApp) +
                             ": Could not write file short.ev\n"
                             "evtool record: OutPut Data Manager: File Buffer Flush Failed! File "
                             "Log Closed.\n");
        const Bytes bytes = ReadFileBytes(log);
        ASSERT_EQ(bytes.size(), (fit + 1) * kLogRecordSize);
        LogRecord header{};
        std::copy(bytes.begin(), bytes.begin() + kLogRecordSize, header.begin());
        EXPECT_EQ(HeaderField(header, kHeaderCountOffset), fit);
        for (std::uint32_t rec = 1; rec <= fit; ++rec) {
            ASSERT_EQ(SerialOf(bytes.data() + rec * kLogRecordSize), rec + 1) << "record " << rec;
        }
    }
}

TEST_F(EvtoolLogTest, DecodeLogGivesTheFieldsOfDecodeForTheSameFrames) {
    const std::string capture = Capture(12, 3);
    const std::string log = dir_.File("decode.ev");
    ASSERT_EQ(Evtool({"record", "--from", capture, "--out", log}).status, 0);
    const auto logged = SplitLines(Evtool({"decode", "--log", log}).out);
    const auto live = SplitLines(Evtool({"decode", capture}).out);
    ASSERT_EQ(logged.size(), 11u);
    ASSERT_EQ(live.size(), 13u); // 12 frames and the counters
    for (std::size_t r = 1; r <= logged.size(); ++r) {
        const std::string& l = logged[r - 1];
        const std::string prefix = "{\"record\":" + std::to_string(r) + ",\"decoded\":";
        ASSERT_EQ(l.rfind(prefix, 0), 0u) << l;
        // Record r is accepted frame r + 1.
        const std::string& f = live[r];
        EXPECT_EQ(l.substr(prefix.size()), f.substr(f.find("\"decoded\":") + 10)) << r;
    }
}

TEST_F(EvtoolLogTest, ExportWritesAHeaderRowAndOneRowPerFrame) {
    const std::string log = dir_.File("export.ev");
    ASSERT_EQ(Evtool({"record", "--from", Capture(6), "--out", log}).status, 0);
    const ToolRun r = Evtool({"export", log, "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = SplitLines(r.out);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].rfind("record,programName,revisionDate,", 0), 0u);
    EXPECT_NE(rows[0].find(",modeVoltage1,modeVoltage2,modeVoltage3,modeVoltage4,"),
              std::string::npos);
    EXPECT_EQ(rows[0].back(), '\r');
    EXPECT_EQ(rows[5].rfind("5,  EVMON7,01/02/96,", 0), 0u) << rows[5];
    EXPECT_EQ(Evtool({"export", log}).status, 2);
}

// 100 recordings killed at random moments (EV_KILL_SEED replays a run): every
// log left behind is whole, its header's count behind the file by at most one
// batch of frames (record --from writes them in batches) and never ahead of
// it, and every reader and the review take it.
TEST_F(EvtoolLogTest, RecordingsKilledAtRandomMoments) {
    // Long enough that most moments fall while frames are written.
    const std::string capture = Capture(60000, 50);
    const std::string log = dir_.File("killed.ev");
    // The moments span one whole recording, its fastest of three.
    long fullUs = 0;
    for (int run = 0; run < 3; ++run) {
        ::unlink(log.c_str());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Evtool({"record", "--from", capture, "--out", log}).status, 0);
        const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - started)
                                              .count());
        fullUs = run == 0 ? us : std::min(fullUs, us);
    }

    const char* replay = std::getenv("EV_KILL_SEED");
    const unsigned seed = replay != nullptr
                              ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10))
                              : std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (EV_KILL_SEED=" + std::to_string(seed) +
                 " replays it)");
    std::uniform_int_distribution<long> moment(0, fullUs);
    int beforeTheFile = 0, empty = 0, withFrames = 0, finished = 0;
    for (int kill = 0; kill < 100; ++kill) {
        ::unlink(log.c_str());
        const long delay = moment(random);
        SCOPED_TRACE("run " + std::to_string(kill) + " killed after " + std::to_string(delay) +
                     " us");
        const pid_t pid = Start({"record", "--from", capture, "--out", log});
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        finished += Finish(pid).status == 0 ? 1 : 0;

        if (::access(log.c_str(), F_OK) != 0) {
            ++beforeTheFile;
            continue;
        }
        const Bytes bytes = ReadFileBytes(log);
        ASSERT_EQ(bytes.size() % kLogRecordSize, 0u);
        if (bytes.empty()) {
            ++empty; // killed before the first frame was recorded
            continue;
        }
        const std::uint32_t frames = static_cast<std::uint32_t>(bytes.size() / kLogRecordSize - 1);
        LogRecord header{};
        std::copy(bytes.begin(), bytes.begin() + kLogRecordSize, header.begin());
        const std::uint32_t count = HeaderField(header, kHeaderCountOffset);
        EXPECT_TRUE(count <= frames && frames - count <= 1 + kRecordBatchFrames)
            << count << " for " << frames;
        for (std::uint32_t r = 1; r <= frames; ++r) {
            ASSERT_EQ(SerialOf(bytes.data() + r * kLogRecordSize), r + 1) << "record " << r;
        }
        const ToolRun stats = Evtool({"stats", log});
        ASSERT_EQ(stats.status, 0) << stats.err;
        EXPECT_NE(stats.out.find("\"frames\":" + std::to_string(frames) + ","), std::string::npos)
            << stats.out;
        if (frames == 0) {
            continue;
        }
        ++withFrames;
        // The review reaches the last frame.
        SetUp();
        OpenLog(log);
        std::uint32_t shown = 0;
        Host().dialogScripts.push_back(
            {{IDC_REVIEW_LAST, [&](win::HWND) { shown = SerialOf(reviewFrame.data()); }},
             {IDC_REVIEW_EXIT, {}}});
        Command(IDM_REVIEW_LOG);
        EXPECT_EQ(shown, frames + 1);
        EXPECT_TRUE(Messages().empty());
    }
    std::printf("[ kills    ] seed %u: of 100 runs, %d killed before the log existed, %d with the "
                "log still empty, %d with frames recorded (all whole), %d finished first\n",
                seed, beforeTheFile, empty, withFrames, finished);
    EXPECT_GT(withFrames, 0);
}

} // namespace
