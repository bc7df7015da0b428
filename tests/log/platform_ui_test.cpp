// The platform pieces the log stands on: the modal loop under message boxes
// and dialogs, dialog templates, menu 300, and the file calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/comm.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/modal_loop.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "tests/log/log_test_support.h"

namespace {

// Messages seen by RecordingProc, in order of arrival. The window procedure is a plain function
// with no object behind it, so it leaves them here for the test to read.
std::vector<win::UINT> received;

win::LRESULT RecordingProc(win::HWND, win::UINT message, win::WPARAM, win::LPARAM) {
    received.push_back(message);
    return 0;
}

class PlatformUiTest : public LogTest {
  protected:
    // Makes a window whose messages land in received. The list is cleared last, after creation and
    // the first paint, so the indexes a test checks count from its own messages.
    win::HWND Recorder() {
        win::WNDCLASS wc;
        wc.lpszClassName = "Recorder";
        wc.lpfnWndProc = RecordingProc;
        win::RegisterClass(wc);
        win::HWND hwnd = win::CreateWindow("Recorder", "owner");
        win::UpdateWindow(hwnd); // its first paint, out of the way
        received.clear();
        return hwnd;
    }
};

TEST_F(PlatformUiTest, MessageBoxKeepsDispatchingAndTellsTheOwnerWhenIdle) {
    win::HWND owner = Recorder();
    received.clear();
    // Both messages are queued before the box opens and nothing here pumps the queue, so they can
    // reach the owner only through the box's own loop. The idle message comes third because the
    // loop has to empty the queue first.
    win::PostMessage(owner, win::WM_COMMNOTIFY, 0, win::CN_RECEIVE);
    win::PostMessage(owner, win::WM_USER, 0, 0);
    // IDNO differs from the unscripted answer, IDCANCEL, so getting it back shows that the script
    // was used.
    Host().messageBoxAnswers.push_back(win::IDNO);
    const int answer =
        win::MessageBox(owner, "text", "caption", win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
    EXPECT_EQ(answer, win::IDNO);
    // Fatal on failure, since the next lines index the first three entries; further messages may
    // follow them.
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0], win::WM_COMMNOTIFY) << "frames go on arriving under the box";
    EXPECT_EQ(received[1], win::WM_USER);
    EXPECT_EQ(received[2], win::WM_ENTERIDLE);
    EXPECT_TRUE(win::IsWindowEnabled(owner)) << "enabled again afterwards";
    const auto box = Host().MessageBoxes().back();
    EXPECT_EQ(box.caption, "caption");
    EXPECT_EQ(box.type, win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
    // Unscripted boxes take the safe button.
    EXPECT_EQ(win::MessageBox(owner, "t", "c", win::MB_YESNOCANCEL), win::IDCANCEL);
    // An MB_OK box has no cancel button, so the unscripted answer is its one button.
    EXPECT_EQ(win::MessageBox(owner, "t", "c", win::MB_OK | win::MB_ICONEXCLAMATION), win::IDOK);
    win::DestroyWindow(owner);
}

// Its result shows what the dialog was given: it ends with 40 plus the creation parameter, so 2
// gives 42 and 5 gives 45. Other commands write their id into the position field, where a script
// can read it.
win::BOOL CountingProc(win::HWND dlg, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (message == win::WM_INITDIALOG) {
        win::SetProp(dlg, 1, static_cast<std::uintptr_t>(lParam));
        return win::TRUE;
    }
    if (message == win::WM_COMMAND) {
        const int id = win::LOWORD(static_cast<win::LPARAM>(wParam));
        if (id == win::IDCANCEL || id == IDC_REVIEW_EXIT) {
            win::EndDialog(dlg, 40 + static_cast<int>(win::GetProp(dlg, 1)));
            return win::TRUE;
        }
        win::SetDlgItemText(dlg, IDC_REVIEW_POSITION, std::to_string(id).c_str());
    }
    return win::FALSE;
}

TEST_F(PlatformUiTest, DialogsComeFromTheirTemplatesAndEndThroughEndDialog) {
    const win::DialogTemplate* tmpl = win::FindDialogTemplate(EVResources(), IDD_REVIEW);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(tmpl->items.size(), 12u);
    std::string seen;
    // The first step sends Next and then runs its callback; by then CountingProc has written the
    // command's id, 1001, into the position field. The second step sends Exit with no callback,
    // which ends the dialog with 40 + 2.
    Host().dialogScripts.push_back({{IDC_REVIEW_NEXT,
                                     [&](win::HWND dlg) {
                                         seen = win::DlgItemText(dlg, IDC_REVIEW_POSITION);
                                         EXPECT_EQ(win::DlgItemText(dlg, IDC_REVIEW_NEXT), "&Next");
                                         EXPECT_FALSE(win::IsWindowEnabled(Main()));
                                     }},
                                    {IDC_REVIEW_EXIT, {}}});
    EXPECT_EQ(win::DialogBoxParam(EVResources(), IDD_REVIEW, Main(), CountingProc, 2), 42);
    EXPECT_EQ(seen, "1001");
    EXPECT_TRUE(win::IsWindowEnabled(Main()));
    // Without a script the dialog is cancelled; without a template it fails.
    EXPECT_EQ(win::DialogBoxParam(EVResources(), IDD_REVIEW, Main(), CountingProc, 5), 45);
    // CountingProc would have made this 40, so -1 shows that no dialog ran.
    EXPECT_EQ(win::DialogBoxParam(EVResources(), 999, Main(), CountingProc, 0), -1);
}

TEST_F(PlatformUiTest, MainMenuResourceGivesEachItemItsTextAndStartState) {
    // Loaded from the resource rather than taken from the window, so these are the states before
    // the program changes them.
    win::HMENU menu = win::LoadMenu(EVResources(), IDR_MAIN_MENU);
    ASSERT_NE(menu, nullptr);
    struct Item {
        win::UINT id;
        const char* text;
        int state;
    };
    const Item items[] = {
        {119, "&New EV Log", 0},
        {120, "&Open Existing Log", 0},
        {121, "&Close EV Log", win::MF_GRAYED},
        {111, "E&xit", 0},
        {126, "&Lock / UnLock Counter", win::MF_CHECKED},
        {256, "&Connect", 0},
        {114, "&Review Log", win::MF_GRAYED},
        {259, "&Settings...", 0},
        {127, "&Active Log Stats", win::MF_GRAYED},
        {105, "&Overall Charging", win::MF_CHECKED},
        {261, "&About...", 0},
    };
    for (const Item& item : items) {
        char text[64];
        EXPECT_GT(win::GetMenuString(menu, item.id, text, sizeof text, win::MF_BYCOMMAND), 0);
        EXPECT_STREQ(text, item.text);
        // The whole state is compared, so 0 demands an item that is neither grayed nor checked.
        EXPECT_EQ(win::GetMenuState(menu, item.id, win::MF_BYCOMMAND), item.state) << item.text;
    }
    EXPECT_EQ(menu->entries.size(), 6u) << "File, View, Action, Settings..., Display, Help";
}

TEST_F(PlatformUiTest, CreateLeavesAnEmptyFileWhateverWasThere) {
    const std::string path = dir_.File("made.bin");
    // An existing empty file and one of 3 bytes must both come out empty; the second shows that
    // _lcreat cuts old contents.
    for (const Bytes& before : {Bytes{}, Bytes{1, 2, 3}}) {
        WriteFileBytes(path, before);
        const win::HFILE f = win::_lcreat(path.c_str(), win::ATTR_NORMAL);
        ASSERT_NE(f, win::HFILE_ERROR) << before.size();
        // Seeking to the end returns the file's length.
        EXPECT_EQ(win::_llseek(f, 0, win::FILE_END), 0) << before.size();
        EXPECT_EQ(win::_lclose(f), 0);
        EXPECT_TRUE(ReadFileBytes(path).empty()) << before.size();
    }
    const std::string fresh = dir_.File("fresh.bin");
    const win::HFILE f = win::_lcreatnew(fresh.c_str(), win::ATTR_NORMAL);
    ASSERT_NE(f, win::HFILE_ERROR);
    EXPECT_EQ(win::_lclose(f), 0);
    EXPECT_TRUE(ReadFileBytes(fresh).empty());
}

TEST_F(PlatformUiTest, FileCallsUse64BitOffsetsAndNeverCutOnCreateNew) {
    const std::string path = dir_.File("big.bin");
    WriteFileBytes(path, Bytes{1, 2, 3});
    // The refusal must also leave the 3 bytes in place, which the size check confirms.
    EXPECT_EQ(win::_lcreatnew(path.c_str(), win::ATTR_NORMAL), win::HFILE_ERROR);
    EXPECT_EQ(ReadFileBytes(path).size(), 3u);

    const win::HFILE f = win::_lopen(path.c_str(), win::OF_READWRITE | win::OF_SHARE_EXCLUSIVE);
    ASSERT_NE(f, win::HFILE_ERROR);
    EXPECT_EQ(win::_lopen(path.c_str(), win::OF_READ | win::OF_SHARE_DENY_WRITE), win::HFILE_ERROR)
        << "held exclusively";
    // The sum is 5368709127; cut to 32 bits it would be 1073741831, so a narrowed offset fails the
    // next check.
    const std::int64_t far = (std::int64_t{5} << 30) + 7; // beyond 32 bits
    EXPECT_EQ(win::_llseek(f, far, win::FILE_BEGIN), far);
    const std::uint8_t byte = 0x42;
    EXPECT_EQ(win::_lwrite(f, &byte, 1), 1u);
    EXPECT_EQ(win::_llseek(f, 0, win::FILE_END), far + 1);
    EXPECT_EQ(win::_llseek(f, 3, win::FILE_BEGIN), 3);
    // Writing no bytes cuts the file at the current position, so the seek to 3 has to come first;
    // the length falls from far + 1 to 3.
    EXPECT_EQ(win::_lwrite(f, &byte, 0), 0u) << "a write of 0 bytes sets the length";
    EXPECT_EQ(win::_llseek(f, 0, win::FILE_END), 3);
    EXPECT_EQ(win::_lclose(f), 0);
}

} // namespace
