// The layer's services for the shell: window lifetime, keys and
// accelerators, combo boxes, the caret, and looks at an empty queue that sleep
// instead of spinning.
#include <gtest/gtest.h>

#include <vector>

#include "platform/caret.h"
#include "platform/dialogs.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace {

// Counts what the layer tells it and how often it is asked to wait.
class RecordingHost : public win::Host {
  public:
    // Returns at once instead of sleeping, so the tests count waits rather than measure time. The
    // result tells the layer whether input can still come; false is what leads to the quit message
    // in the last test.
    bool WaitForEvents(int) override {
        ++waits;
        return moreInput;
    }
    // The handle is stored only to be compared later, so it may belong to a window that is already
    // destroyed.
    void WindowChanged(win::HWND hwnd, win::WindowChange change) override {
        changes.push_back({hwnd, change});
    }
    // Looks through everything recorded since the fixture was made or the list was cleared,
    // without regard to order or repeats.
    bool Saw(win::HWND hwnd, win::WindowChange change) const {
        for (const auto& c : changes) {
            if (c.first == hwnd && c.second == change) {
                return true;
            }
        }
        return false;
    }
    int waits = 0;
    bool moreInput = true;
    std::vector<std::pair<win::HWND, win::WindowChange>> changes;
};

// At file scope because the window procedure is a plain function and has no access to the fixture.
// SetUp clears it, and the accelerator test clears it again before each case.
std::vector<win::UINT> commands;

// Keeps the low word of wParam, which carries the command id, and ignores other messages.
win::LRESULT RecordCommands(win::HWND, win::UINT message, win::WPARAM wParam, win::LPARAM) {
    if (message == win::WM_COMMAND) {
        commands.push_back(win::LOWORD(static_cast<win::LPARAM>(wParam)));
    }
    return 0;
}

// Gives each test a recording host, fresh global state of the layer and a registered window class
// "T".
class WindowServices : public ::testing::Test {
  protected:
    void SetUp() override {
        win::SetHost(&host_);
        // Windows, key states, caret and cursor are global to the process, so leftovers of an
        // earlier test must be dropped before this one looks at them.
        win::ResetWindows();
        win::ResetKeyStates();
        win::ResetCaretAndCursor();
        commands.clear();
        win::WNDCLASS wc;
        wc.lpszClassName = "T";
        wc.lpfnWndProc = RecordCommands;
        win::RegisterClass(wc);
    }
    void TearDown() override {
        win::ResetWindows();
        win::ResetKeyStates();
        // Done last, because ResetWindows may still report to the host, and necessary because
        // host_ dies with the fixture while the layer would keep its address.
        win::SetHost(nullptr);
    }
    RecordingHost host_;
};

TEST_F(WindowServices, ADestroyedWindowIsFreedWithItsChildrenAndTheHostIsTold) {
    win::HWND parent = win::CreateWindow("T", "parent");
    win::HWND child = win::CreateWindow("T", "child", parent);
    ASSERT_TRUE(win::IsWindow(child));
    EXPECT_TRUE(host_.Saw(parent, win::WindowChange::Created));
    // Only the parent is destroyed here; the child has to go with it, and the host must hear of
    // both.
    win::DestroyWindow(parent);
    EXPECT_FALSE(win::IsWindow(parent));
    EXPECT_FALSE(win::IsWindow(child));
    EXPECT_TRUE(win::AllWindows().empty());
    EXPECT_TRUE(host_.Saw(child, win::WindowChange::Destroyed));
    EXPECT_TRUE(host_.Saw(parent, win::WindowChange::Destroyed));
}

TEST_F(WindowServices, AcceleratorsMatchKeyAndShiftAndSkipGrayedItems) {
    // The ids 256 and 257 are also those of the menu items below, which is how an accelerator
    // finds out that its item is grayed.
    constexpr win::AcceleratorEntry entries[] = {
        {win::FVIRTKEY | win::FSHIFT, win::VK_PRIOR, 256},
        {win::FVIRTKEY | win::FSHIFT, win::VK_NEXT, 257},
    };
    const win::AcceleratorResource table{200, entries};
    win::HWND hwnd = win::CreateWindow("T", "main");
    win::HMENU menu = win::CreateMenu();
    win::AppendMenu(menu, win::MF_STRING, 256, "&Connect");
    win::AppendMenu(menu, win::MF_GRAYED, 257, "&Disconnect");
    win::SetMenu(hwnd, menu);

    // The return value and the commands sent are checked apart, because they differ for the grayed
    // item: the key is consumed (1) but no command goes out. With Ctrl held as well, the Shift
    // entry does not match, and the key is left untranslated (0).
    const struct {
        const char* name;
        win::UINT message;
        win::UINT key;
        bool shift;
        bool ctrl;
        int translated;
        std::vector<win::UINT> sent;
    } cases[] = {
        {"Shift+Page Up", win::WM_KEYDOWN, win::VK_PRIOR, true, false, 1, {256}},
        {"Page Up alone", win::WM_KEYDOWN, win::VK_PRIOR, false, false, 0, {}},
        {"Ctrl+Shift+Page Up", win::WM_KEYDOWN, win::VK_PRIOR, true, true, 0, {}},
        {"key release", win::WM_KEYUP, win::VK_PRIOR, true, false, 0, {}},
        {"Shift+Page Down on a grayed item", win::WM_KEYDOWN, win::VK_NEXT, true, false, 1, {}},
    };
    for (const auto& c : cases) {
        commands.clear();
        // Both keys are set in every case, so a modifier held in one row does not leak into the
        // next.
        win::SetKeyState(win::VK_SHIFT, c.shift);
        win::SetKeyState(win::VK_CONTROL, c.ctrl);
        const win::MSG msg{hwnd, c.message, c.key, 0, 0, {}};
        EXPECT_EQ(win::TranslateAccelerator(hwnd, &table, &msg), c.translated) << c.name;
        EXPECT_EQ(commands, c.sent) << c.name;
    }
}

TEST_F(WindowServices, TheCaretBelongsToOneWindowAndTheHostSeesEachChange) {
    win::HWND hwnd = win::CreateWindow("T", "main");
    // A width and height of 0 ask for the default size checked below. The new caret stays hidden
    // until ShowCaret.
    ASSERT_TRUE(win::CreateCaret(hwnd, 0, 0, 0));
    EXPECT_FALSE(win::GetCaretState().visible);
    win::ShowCaret(hwnd);
    const win::CaretState shown = win::GetCaretState();
    EXPECT_EQ(shown.owner, hwnd);
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.width, win::kDefaultCaretWidth);
    EXPECT_EQ(shown.height, win::kDefaultCaretHeight);
    EXPECT_TRUE(host_.Saw(hwnd, win::WindowChange::Caret));
    win::DestroyCaret();
    EXPECT_EQ(win::GetCaretState().owner, nullptr);
    // SetCursor returns the previous cursor, so the first call sees the arrow left by the reset in
    // SetUp and the second sees the wait cursor.
    EXPECT_EQ(win::SetCursor(win::IDC_WAIT), win::IDC_ARROW);
    EXPECT_EQ(win::SetCursor(win::IDC_ARROW), win::IDC_WAIT);
}

TEST_F(WindowServices, MenuStateChangesReachTheHost) {
    win::HWND hwnd = win::CreateWindow("T", "main");
    win::HMENU bar = win::CreateMenu();
    win::HMENU popup = win::CreateMenu();
    win::AppendMenu(popup, win::MF_STRING, 256, "&Connect");
    win::AppendMenu(bar, win::MF_POPUP, 0, "&Action", popup);
    win::SetMenu(hwnd, bar);
    // Building and attaching the menu may already have reported changes, so they are cleared to
    // leave only what EnableMenuItem causes.
    host_.changes.clear();
    // The item sits in the popup but the call names the bar, so the search must go down into
    // submenus and the change must still be reported for the window that owns the bar.
    win::EnableMenuItem(bar, 256, win::MF_GRAYED);
    EXPECT_TRUE(host_.Saw(hwnd, win::WindowChange::Menu));
}

// A loop that keeps looking at an empty queue (as the receive handler does)
// is put to sleep in the host from its second empty look on, until something
// happens; the first empty look after progress answers at once, so a drain
// pass still ends as soon as the queue is empty.
TEST_F(WindowServices, RepeatedEmptyLooksSleepInTheHost) {
    win::HWND hwnd = win::CreateWindow("T", "main");
    win::MSG msg;
    win::PostMessage(hwnd, win::WM_USER, 0, 0);
    ASSERT_TRUE(win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE));
    // Handling a message counts as progress, so the next empty look is a first one again and does
    // not wait.
    win::DispatchMessage(&msg);
    EXPECT_FALSE(win::PeekMessage(&msg, nullptr, 0, 0, win::PM_NOREMOVE));
    EXPECT_EQ(host_.waits, 0);
    EXPECT_FALSE(win::PeekMessage(&msg, nullptr, 0, 0, win::PM_NOREMOVE));
    EXPECT_FALSE(win::PeekMessage(&msg, nullptr, 0, 0, win::PM_NOREMOVE));
    // The second and third empty looks wait once each; the first added nothing.
    EXPECT_EQ(host_.waits, 2);
    win::NoteProgress(); // bytes were read
    EXPECT_FALSE(win::PeekMessage(&msg, nullptr, 0, 0, win::PM_NOREMOVE));
    // The count stays at 2 because NoteProgress made this look a first one again.
    EXPECT_EQ(host_.waits, 2);
}

TEST_F(WindowServices, WhenNoInputWillEverComeTheQuitMessageIsPosted) {
    host_.moreInput = false;
    win::MSG msg{};
    bool quit = false;
    // Two looks are enough: the first empty one may answer at once, and the second asks the host,
    // learns that nothing more will come and must itself return the quit message.
    for (int look = 0; look < 2 && !quit; ++look) {
        quit = win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE) && msg.message == win::WM_QUIT;
    }
    EXPECT_TRUE(quit);
}

} // namespace
