// New EV Log, Open Existing Log and Close EV Log as a user meets them: menus,
// titles, questions, and what happens to the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "log/log_file.h"
#include "platform/message_box.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "tests/log/log_test_support.h"
#include "window_record/ev_info.h"

namespace {

// The order here fixes the columns of each expected MenuRow below, so an item added or moved has
// to change there too. Menu() indexes this array by the row's size, and both must stay at six.
constexpr win::UINT kLogItems[] = {IDM_NEW_LOG,    IDM_OPEN_LOG, IDM_CLOSE_LOG,
                                   IDM_REVIEW_LOG, 127,          IDM_CONNECT};

// Grayed state of 119, 120, 121, 114, 127, 256.
using MenuRow = std::array<bool, 6>;

class LogCommandsTest : public LogTest {
  protected:
    // True means grayed, so the row at start, {false, false, true, true, true, false}, reads as
    // New, Open and Connect enabled and the other three grayed.
    MenuRow Menu() const {
        MenuRow row{};
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = Grayed(kLogItems[i]);
        }
        return row;
    }
};

TEST_F(LogCommandsTest, MenusAndTitleFollowTheLog) {
    const std::string path = dir_.File("menus.ev");
    WriteFileBytes(path, LogBytes({ModeFrame(1, 1)}));
    EXPECT_EQ(Menu(), (MenuRow{false, false, true, true, true, false})) << "at start";

    OpenLog(path);
    // An opened log is for reading: New, Open and Connect are grayed, while Close, Review and 127
    // come alive.
    EXPECT_EQ(Menu(), (MenuRow{true, true, false, false, false, true})) << "opened";
    EXPECT_TRUE(Grayed(IDM_DISCONNECT));
    EXPECT_EQ(Main()->title, std::string(kApp) + " - menus.ev");

    Command(IDM_CLOSE_LOG);
    EXPECT_EQ(Menu(), (MenuRow{false, false, true, true, true, false})) << "closed";
    EXPECT_EQ(Main()->title, kApp);

    NewLog(dir_.File("new.ev"));
    // A started log differs from an opened one: Review and 127 stay grayed, and Connect stays
    // enabled so that frames can be received into it.
    EXPECT_EQ(Menu(), (MenuRow{true, true, false, true, true, false})) << "started";
    EXPECT_EQ(Main()->title, std::string(kApp) + " - new.ev");

    // Closed while connected: Connect and Open Existing Log stay as they were.
    GetEVInfo(Main())->fConnected = 1;
    // No port is opened here. The flag and the grayed Connect item are set by hand to give the
    // state of a live connection, which Close EV Log must then leave alone.
    win::EnableMenuItem(win::GetMenu(Main()), IDM_CONNECT, win::MF_GRAYED);
    Command(IDM_CLOSE_LOG);
    // Only New and Close change against the row for a started log: New is enabled again and Close
    // is grayed.
    EXPECT_EQ(Menu(), (MenuRow{false, true, true, true, true, true})) << "closed while connected";
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LogCommandsTest, ChoosersOfferTheLogFilterFromTheStartDirectory) {
    NewLog(dir_.File("filter.ev"));
    ASSERT_FALSE(Host().shown.empty());
    const auto& chooser = Host().shown.front();
    ASSERT_EQ(chooser.kind, win::ShownModal::Kind::OpenFile);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(chooser.file.filters,
              (Pairs{{"EV Logs (*.EV*)", "*.ev*"}, {"All Files (*.*)", "*.*"}}));
    // Filter indexes count from 1 in the Win32 dialogs, so this preselects the "*.ev*" pair and
    // not "All Files".
    EXPECT_EQ(chooser.file.filterIndex, 1);
    EXPECT_EQ(chooser.file.flags, win::OFN_CREATEPROMPT);
    char cwd[256];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chooser.file.initialDir, cwd);
    EXPECT_EQ(chooser.owner, Main());
}

// The question depends on the file having contents, not on its existing: an empty file is taken
// without asking. Only Yes cuts a file that holds data; No and Cancel both leave its bytes and the
// menus as they were.
TEST_F(LogCommandsTest, NewLogOnAnExistingFile) {
    const Bytes old = LogBytes({ModeFrame(1, 1), ModeFrame(2, 2)});
    struct Case {
        const char* name;
        Bytes contents;
        int answer;       // to "Already Exists", 0 when no question is expected
        bool started;     // log-started state entered
        std::size_t size; // file length afterwards
    };
    const Case cases[] = {
        {"empty file: no question", {}, 0, true, 0},
        {"answered Yes: cut to 0", old, win::IDYES, true, 0},
        {"answered No: untouched", old, win::IDNO, false, old.size()},
        {"answered Cancel: untouched", old, win::IDCANCEL, false, old.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh session, since the checks below expect no log named beforehand
        // and count this case's message boxes alone.
        SetUp();
        const std::string path = dir_.File("existing.ev");
        WriteFileBytes(path, c.contents);
        NewLog(path, {c.answer});
        const auto boxes = Messages();
        if (c.answer == 0) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], "Open New Data Log | " + path +
                                    " Already Exists!\n\nDelete Previously Logged Data?");
            EXPECT_EQ(Host().MessageBoxes()[0].type, win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
        }
        // Starting a log writes nothing by itself, so after Yes, or on an empty file, the length
        // is 0 until the first frame is offered.
        EXPECT_EQ(ReadFileBytes(path).size(), c.size);
        EXPECT_EQ(logPath[0] != '\0', c.started);
        EXPECT_EQ(!Grayed(IDM_CLOSE_LOG), c.started);
        if (c.started) {
            // The first frame brings the header and the second the first data record, so two
            // frames make a file of two record sizes.
            Offer({ModeFrame(1, 1), ModeFrame(2, 1)});
            EXPECT_EQ(ReadFileBytes(path).size(), 2 * kLogRecordSize);
        }
    }
}

TEST_F(LogCommandsTest, OpenExistingLogRejectsFilesWithoutAWholeHeader) {
    for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{255}}) {
        SCOPED_TRACE(size);
        SetUp();
        const std::string path = dir_.File("short.ev");
        WriteFileBytes(path, Bytes(size, 0x41));
        OpenLog(path);
        EXPECT_EQ(Messages(), std::vector<std::string>{
                                  "File Read Routine | File does not contain enough data."});
        EXPECT_EQ(logPath[0], '\0');
        EXPECT_FALSE(Grayed(IDM_OPEN_LOG));
        EXPECT_TRUE(Grayed(IDM_REVIEW_LOG));
        EXPECT_EQ(ReadFileBytes(path).size(), size);
        // The one chooser is Open Existing Log's own. Close EV Log with no log named asks for a
        // file name, so closing again after the failed read has cleared the name would show a
        // second one.
        EXPECT_EQ(FileChoosersShown(), 1) << "no second Close EV Log";
    }
}

TEST_F(LogCommandsTest, OpenExistingLogOnAMissingNameCreatesItOnlyWhenConfirmed) {
    const std::string path = dir_.File("missing.ev");
    // The last value declines the create prompt: the name is chosen, but the file must not come
    // into being.
    Host().fileAnswers.push_back({path, true, false});
    Command(IDM_OPEN_LOG);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "prompt declined: nothing created";
    EXPECT_TRUE(Messages().empty());

    OpenLog(path);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    // Confirming creates the file before its header is read. The read then fails on 0 bytes, which
    // leaves an empty file on disk and no log named.
    EXPECT_EQ(ReadFileBytes(path).size(), 0u);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"File Read Routine | File does not contain enough data."});
    EXPECT_EQ(logPath[0], '\0');
}

// A name that cannot be opened for writing is never cut, and no started log
// is shown for it.
TEST_F(LogCommandsTest, NewLogOnAFileInUseLeavesItWhole) {
    const std::string path = dir_.File("in-use.ev");
    const Bytes old = LogBytes({ModeFrame(1, 1)});
    WriteFileBytes(path, old);
    const int holder = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, not to the process, so this lock also
    // conflicts with a second open made by the same test process. It has to be held until the
    // checks are done.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0); // another recorder has it
    const std::string title = Main()->title;
    NewLog(path);
    // The file holds data, yet "Already Exists" is not asked: the open fails first, so the user is
    // never offered a deletion that could not be carried out.
    EXPECT_EQ(Messages(), std::vector<std::string>{"File Create Command | File Open Failed!"});
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(logPath[0], '\0');
    EXPECT_FALSE(Grayed(IDM_NEW_LOG));
    EXPECT_TRUE(Grayed(IDM_CLOSE_LOG));
    EXPECT_EQ(Main()->title, title) << "no log named: the title stays";
    ::close(holder);
}

// New EV Log while a log's changes are pending asks first: Cancel stops, No
// goes on to the chooser, Yes saves and stops when the save fails (an opened
// log is read only).
TEST_F(LogCommandsTest, PendingChangesAreAskedAboutBeforeANewLog) {
    const std::string question = "FileSave Routine | Save current changes in pending.ev?";
    struct Case {
        const char* name;
        int answer;
        std::vector<std::string> messages;
        int choosers; // Open Existing Log's included
        // Whether a log is still named afterwards. After No the chooser is cancelled, so the
        // opened log stays; after Yes the failed save closes it.
        bool named;
    };
    const Case cases[] = {
        {"Cancel", win::IDCANCEL, {question}, 1, true},
        {"No", win::IDNO, {question}, 2, true},
        {"Yes, save fails",
         win::IDYES,
         {question, "FileWrite Routine | Error writing data to the file.!",
          std::string(kApp) + " | Could not write file pending.ev"},
         1,
         false},
    };
    const std::string path = dir_.File("pending.ev");
    const Bytes log = LogBytes({ModeFrame(1, 1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteFileBytes(path, log);
        OpenLog(path);
        // Opening a log is enough to mark changes as pending; no frame has to arrive first.
        ASSERT_EQ(fLogPending, 1);
        Host().messageBoxAnswers.push_back(c.answer);
        // New EV Log is grayed while a log is open, but the command is sent directly and its
        // handler still has to ask.
        Command(IDM_NEW_LOG); // a chooser, if shown, is cancelled
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Host().MessageBoxes()[0].type, win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
        EXPECT_EQ(FileChoosersShown(), c.choosers);
        EXPECT_EQ(logPath[0] != '\0', c.named);
        // No answer may alter the file, not even Yes, whose write is refused.
        EXPECT_EQ(ReadFileBytes(path), log);
    }
}

TEST_F(LogCommandsTest, CancelledChoosersChangeNothing) {
    Host().fileAnswers.push_back({"", false});
    Command(IDM_NEW_LOG);
    Host().fileAnswers.push_back({"", false});
    Command(IDM_OPEN_LOG);
    EXPECT_EQ(logPath[0], '\0');
    EXPECT_FALSE(Grayed(IDM_NEW_LOG));
    EXPECT_TRUE(Grayed(IDM_CLOSE_LOG));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LogCommandsTest, CloseWithoutALogNamedAsksForAName) {
    Host().fileAnswers.push_back({"", false});
    Command(IDM_CLOSE_LOG);
    // Cancelling the name chooser is reported as a failed save, unlike cancelling New or Open,
    // which stays silent.
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"File Save - Failure | File Save UnSuccessful!"});
    Host().fileAnswers.push_back({dir_.File("discarded.ev")});
    Command(IDM_CLOSE_LOG);
    // Messages add up over the test, so a count still at 1 means that the second close, given a
    // name, reported nothing.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(logPath[0], '\0');
}

TEST_F(LogCommandsTest, SaveAsNamesAFileAndAppendsTheRecordBuffer) {
    const std::string path = dir_.File("saved.ev");
    // A pattern that no frame supplies shows that the saved bytes come from this buffer, and the
    // exact length below that no header is put before them.
    recordBuffer.fill(0x5A);
    Host().fileAnswers.push_back({path});
    EXPECT_EQ(Command(IDM_SAVE_LOG), 1); // no log named: 110 asks as 113 does
    EXPECT_EQ(Host().shown.front().kind, win::ShownModal::Kind::SaveFile);
    EXPECT_EQ(Host().shown.front().file.flags, win::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(ReadFileBytes(path), Bytes(kLogRecordSize, 0x5A));
    EXPECT_EQ(Main()->title, std::string(kApp) + " - saved.ev");
    // No answer is queued this time, so the chooser counts as cancelled and the command returns 0.
    EXPECT_EQ(Command(IDM_SAVE_LOG_AS), 0) << "cancelled";
}

// A plain TEST, because the main window has to be created while the empty resource module is set.
// Session, log state and window are therefore set up and destroyed by hand.
TEST(LogStartTest, WithoutTheFilterStringCreationGoesOnAndChoosersFailAsCancelled) {
    ReceiveSession session({});
    static const win::ResourceModule empty{};
    ResetLogRecords();
    win::SetModuleInstance(&empty);
    win::HWND main = win::CreateWindow("EVWndClass", kApp);
    // Reset before the first ASSERT, which would leave the test on failure with the empty module
    // still set for the tests that follow.
    win::SetModuleInstance(nullptr);
    // The missing filter string costs a message box but not the window: creation still succeeds.
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(session.Host().MessageBoxes().size(), 1u);
    const win::ShownModal box = session.Host().MessageBoxes()[0];
    EXPECT_EQ(box.caption, "File Creation - Initialization");
    EXPECT_EQ(box.text, "File Initialization Failed\n\nReason Unknown.");
    EXPECT_EQ(box.type, win::MB_OK | win::MB_ICONEXCLAMATION);
    // This answer would name a log if a chooser came up. The count of 1 below is the box from
    // creation, so the answer was never used.
    session.Host().fileAnswers.push_back({"/tmp/never.ev"});
    win::SendMessage(main, win::WM_COMMAND, IDM_NEW_LOG, 0);
    EXPECT_EQ(session.Host().shown.size(), 1u) << "no chooser appears";
    EXPECT_EQ(logPath[0], '\0');
    win::DestroyWindow(main);
}

} // namespace
