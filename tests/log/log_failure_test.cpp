// Every failure of the log that can be produced for real: the messages in
// their order, the state afterwards, and files that hold whole records only.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/log_file.h"
#include "platform/message_box.h"
#include "serial/lock_on.h"
#include "tests/log/log_test_support.h"

namespace {

using Lines = std::vector<std::string>;

struct ChildResult {
    int status = -1; // exit code, or -1 when it did not exit
    Lines lines;
};

// Runs `body` in a forked child (for process-wide limits and mounts); the
// lines it returns come back through a pipe. Exit code 77 means "cannot here".
ChildResult RunInChild(const std::function<int(Lines&)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Lines lines;
        const int code = body(lines);
        std::string out;
        for (const auto& l : lines) {
            out += l;
            out += '\x1e';
        }
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string in;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        in.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\x1e') {
            r.lines.push_back(in.substr(start, i - start));
            start = i + 1;
        }
    }
    return r;
}

std::vector<TelemetryFrame> Frames(std::uint32_t count) {
    std::vector<TelemetryFrame> frames;
    for (std::uint32_t n = 1; n <= count; ++n) {
        frames.push_back(ModeFrame(n, 1));
    }
    return frames;
}

class LogFailureTest : public LogTest {
  protected:
    void ExpectWholeRecords(const std::string& path) {
        EXPECT_EQ(ReadFileBytes(path).size() % kLogRecordSize, 0u) << path;
    }
};

// A full disk for real: a 64 KiB tmpfs in a private mount namespace, filled
// before the log starts, so that the header's first write fails.
TEST_F(LogFailureTest, HeaderWriteToAFullDiskClosesTheLogOnce) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string path = dir_.File("full.ev");
    const ChildResult r = RunInChild([&](Lines& lines) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            return 77;
        }
        WriteFileBytes(dir_.File("filler"), Bytes(64 * 1024, 0));
        SetUp();
        NewLog(path);
        lines.push_back(logPath[0] != '\0' ? "started" : "not started");
        Offer(Frames(3));
        lines.push_back(logPath[0] == '\0' ? "closed" : "named");
        for (const auto& m : Messages()) {
            lines.push_back(m);
        }
        lines.push_back("recordCount " + std::to_string(logStatistics.recordCount));
        lines.push_back("choosers " + std::to_string(FileChoosersShown()));
        lines.push_back(Grayed(IDM_NEW_LOG) ? "new grayed" : "new enabled");
        lines.push_back(Main()->title);
        TearDown();
        return 0;
    });
    if (r.status == 77) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.lines,
              (Lines{"started", "closed", "FileWrite Routine | Error writing data to the file.!",
                     "OutPut Data Manager | First Record Save Unsuccessful!\n"
                     "File Log Closed.",
                     "recordCount 0", "choosers 1", "new enabled", kApp}));
}

// Frames that arrive while the write failure's messages are up are shown and
// counted, never written: the log is closed before the first message, so
// one failure gives its three messages once and no box opens inside another.
TEST_F(LogFailureTest, FramesUnderTheWriteFailureMessagesOpenNoFurtherBoxes) {
    const std::string path = dir_.File("limit.ev");
    const std::size_t limit = 4 * kLogRecordSize;
    const ChildResult r = RunInChild([&](Lines& lines) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) {
            return 77;
        }
        Bytes stream;
        for (const auto& f : Frames(40)) {
            stream.insert(stream.end(), f.begin(), f.end());
        }
        session_.reset();
        // A frame at every 20th look at the queue, a line's trickle: frames
        // keep arriving while a box is up for 200 looks.
        session_ = std::make_unique<ReceiveSession>(
            stream, [n = 0]() mutable { return ++n % 20 == 0 ? kLogRecordSize : 0; });
        Host().boxLooksBeforeAnswer = 200;
        NewLog(path);
        if (!session_->Connect()) {
            return 78;
        }
        session_->Run();
        lines = Messages();
        lines.push_back("accepted " + std::to_string(dwLockedOn));
        lines.push_back("recordCount " + std::to_string(logStatistics.recordCount));
        lines.push_back(logPath[0] == '\0' ? "closed" : "named");
        TearDown();
        return 0;
    });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, (Lines{"FileWrite Routine | Error writing data to the file.!",
                              std::string(kApp) + " | Could not write file limit.ev",
                              "OutPut Data Manager | File Buffer Flush Failed!\n"
                              "File Log Closed.",
                              "accepted 40", "recordCount 3", "closed"}));
    EXPECT_EQ(ReadFileBytes(path).size(), limit);
}

// RLIMIT_FSIZE reached by an append: the tail of the failed write is cut and
// the header's count equals the frames in the file.
TEST_F(LogFailureTest, FileSizeLimitReachedMidRecording) {
    for (const std::size_t limit : {4 * kLogRecordSize + 100, 4 * kLogRecordSize}) {
        SCOPED_TRACE(limit);
        const std::string path = dir_.File("limit" + std::to_string(limit) + ".ev");
        const ChildResult r = RunInChild([&](Lines& lines) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) {
                return 77;
            }
            SetUp();
            NewLog(path);
            Offer(Frames(8));
            lines = Messages();
            lines.push_back("recordCount " + std::to_string(logStatistics.recordCount));
            lines.push_back(logPath[0] == '\0' ? "closed" : "named");
            lines.push_back("choosers " + std::to_string(FileChoosersShown()));
            TearDown();
            return 0;
        });
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.lines, (Lines{"FileWrite Routine | Error writing data to the file.!",
                                  std::string(kApp) + " | Could not write file " +
                                      path.substr(path.rfind('/') + 1),
                                  "OutPut Data Manager | File Buffer Flush Failed!\n"
                                  "File Log Closed.",
                                  "recordCount 3", "closed", "choosers 1"}));
        const Bytes log = ReadFileBytes(path);
        ASSERT_EQ(log.size(), 4 * kLogRecordSize);
        LogRecord header{};
        std::copy(log.begin(), log.begin() + kLogRecordSize, header.begin());
        EXPECT_EQ(HeaderField(header, kHeaderCountOffset), 3u);
        for (std::uint32_t r1 = 1; r1 <= 3; ++r1) {
            EXPECT_EQ(SerialOf(log.data() + r1 * kLogRecordSize), r1 + 1);
        }
    }
}

TEST_F(LogFailureTest, ReadOnlyFileIsNeitherCutNorStartedButCanBeOpened) {
    const std::string path = dir_.File("ro.ev");
    const Bytes old = LogBytes({ModeFrame(1, 1), ModeFrame(2, 1)});
    WriteFileBytes(path, old);
    const ChildResult r = RunInChild([&](Lines& lines) {
        // A private mount namespace: the read-only bind goes with the child.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir_.Path().c_str(), dir_.Path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) != 0) {
            return 77;
        }
        SetUp();
        NewLog(path, {win::IDYES});
        lines = Messages();
        lines.push_back(logPath[0] == '\0' ? "not named" : "named");
        lines.push_back(Grayed(IDM_CLOSE_LOG) ? "close grayed" : "close enabled");
        OpenLog(path);
        lines.push_back(Grayed(IDM_REVIEW_LOG) ? "review grayed" : "review enabled");
        TearDown();
        return 0;
    });
    if (r.status == 77) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, (Lines{"File Create Command | File Open Failed!", "not named",
                              "close grayed", "review enabled"}));
    EXPECT_EQ(ReadFileBytes(path), old);
}

TEST_F(LogFailureTest, NamesThatDoNotExist) {
    const std::string path = dir_.File("no-such-folder/log.ev");
    OpenLog(path);
    EXPECT_EQ(Messages(), Lines{"File Create Command | File Open Failed!"});
    EXPECT_EQ(logPath[0], '\0');
    EXPECT_FALSE(Grayed(IDM_OPEN_LOG));

    NewLog(path);
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(logPath[0], '\0');
    EXPECT_TRUE(Grayed(IDM_CLOSE_LOG)) << "no started log without a file";
    EXPECT_EQ(FileChoosersShown(), 2);
}

TEST_F(LogFailureTest, AReadAtTheEndSucceedsAndOneByteShortFails) {
    const std::string path = dir_.File("end.ev");
    WriteFileBytes(path, LogBytes({ModeFrame(1, 1), ModeFrame(2, 1)}));
    OpenLog(path);
    EXPECT_EQ(FileReadRoutine(Main(), logPath, 2 * kLogRecordSize, win::FILE_BEGIN), 1);
    EXPECT_EQ(SerialOf(reviewFrame.data()), 2u);
    EXPECT_EQ(FileReadRoutine(Main(), logPath, 2 * kLogRecordSize + 1, win::FILE_BEGIN), 0);
    EXPECT_EQ(Messages(), Lines{"FileRead Routine | Read Error: End of File encountered."});
    EXPECT_EQ(logPath[0], '\0');
    EXPECT_FALSE(Grayed(IDM_OPEN_LOG));
    EXPECT_EQ(FileChoosersShown(), 1);
    ExpectWholeRecords(path);
}

TEST_F(LogFailureTest, HeaderLoadWithoutALogOrWithTheFileGone) {
    EXPECT_EQ(ReadRecord1InPut(Main()), 0);
    EXPECT_EQ(Messages(), Lines{"Read Record 1 InPut | No File Selected at this time."});
    EXPECT_EQ(FileChoosersShown(), 0) << "no Close EV Log without a log";

    const std::string path = dir_.File("gone.ev");
    WriteFileBytes(path, LogBytes({ModeFrame(1, 1)}));
    OpenLog(path);
    const LogStatistics before = logStatistics;
    Command(IDM_CLOSE_LOG);
    OpenLog(path);
    ::unlink(path.c_str());
    // The opened log's handle is read-only: the header load opens the name again.
    EXPECT_EQ(ReadRecord1InPut(Main()), 0);
    EXPECT_EQ(Messages().back(), std::string(kApp) + " | Unable to open the file at this time.");
    EXPECT_EQ(logPath[0], '\0');
    EXPECT_EQ(logStatistics.recordCount, before.recordCount);
    // The log is closed as Close EV Log closes it: the menus are those of no
    // log, not a dead end with Close asking for a file and the rest grayed.
    for (const win::UINT id : {IDM_NEW_LOG, IDM_OPEN_LOG, IDM_CONNECT}) {
        EXPECT_FALSE(Grayed(id)) << id;
    }
    for (const win::UINT id : {IDM_CLOSE_LOG, IDM_REVIEW_LOG}) {
        EXPECT_TRUE(Grayed(id)) << id;
    }
    EXPECT_EQ(Main()->title, kApp);
}

// What is no regular file is no log: a FIFO is refused without waiting in
// its open (no writer ever comes), a device too; and a log is never written
// through a symbolic link, whose target stays as it was.
TEST_F(LogFailureTest, FifosDevicesAndSymbolicLinksAreRefused) {
    const std::string fifo = dir_.File("fifo.ev");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = dir_.File("target.ev");
    const Bytes kept = LogBytes({ModeFrame(1, 1), ModeFrame(2, 1)});
    WriteFileBytes(target, kept);
    const std::string link = dir_.File("link.ev");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const struct {
        const char* name;
        std::string path;
        bool open; // Open Existing Log, else New EV Log
    } cases[] = {
        {"open a FIFO", fifo, true},
        {"new on a FIFO", fifo, false},
        {"new on a device", "/dev/full", false},
        {"open a device", "/dev/zero", true},
        {"new through a link", link, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.open) {
            OpenLog(c.path);
        } else {
            NewLog(c.path, {win::IDYES});
            Offer(Frames(3));
        }
        EXPECT_EQ(Messages(), Lines{"File Create Command | File Open Failed!"});
        EXPECT_EQ(logPath[0], '\0');
        EXPECT_TRUE(Grayed(IDM_CLOSE_LOG));
    }
    EXPECT_EQ(ReadFileBytes(target), kept);
    // Opening a log through a link only reads it, which is safe.
    SetUp();
    OpenLog(link);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(Grayed(IDM_REVIEW_LOG));
}

} // namespace
