/*
 * Runs the program from start to end: EVMain sets up module, class, records and window, hands
 * control to RunMessageLoop, and takes the window down once the loop returns. Commands and
 * painting are dispatched as they come out of the queue, while comm notifications wait in the
 * shared table until a drain pass is over.
 */
#include "shell/ev_main.h"

#include "log/log_state.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "serial/lock_on.h"
#include "shell/comm_notify.h"
#include "shell/main_window.h"

namespace {
win::HWND mainWindow = nullptr;
}

win::HWND MainWindow() {
    // The stored handle outlives a window destroyed while the loop runs, so it is checked on each
    // call.
    return win::IsWindow(mainWindow) ? mainWindow : nullptr;
}

int RunMessageLoop(win::HWND hwnd, win::HACCEL accelerators) {
    win::MSG msg;
    for (;;) {
        bool quit = false;
        int exitCode = 0;
        while (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            if (msg.message == win::WM_QUIT) {
                // The drain goes on after a quit message, so what is queued behind it is still
                // dispatched. The return below comes before the flush, so notifications saved in
                // this pass are not.
                quit = true;
                exitCode = static_cast<int>(msg.wParam);
            } else if (msg.message == win::WM_COMMNOTIFY) {
                StoreCommNotify(msg);
            } else if (!win::TranslateAccelerator(hwnd, accelerators, &msg)) {
                win::TranslateMessage(&msg);
                win::DispatchMessage(&msg);
            }
        }
        if (quit) {
            return exitCode;
        }
        FlushCommNotify();
        win::WaitMessage();
    }
}

int EVMain(win::HINSTANCE instance, win::HINSTANCE prevInstance, const char*, int,
           const ProgramHooks& hooks) {
    win::SetModuleInstance(instance);
    if (prevInstance == nullptr && !RegisterEVWndClass(instance)) {
        return 0;
    }
    // Records first, so that window creation finds them at their start values.
    StartProgramRecords(hooks);
    mainWindow = CreateMainWindow(instance);
    if (mainWindow == nullptr) {
        return 0;
    }
    // Always maximized, whatever show command the program was started with.
    win::ShowWindow(mainWindow, win::SW_SHOWMAXIMIZED);
    win::UpdateWindow(mainWindow);

    ResetCommNotifyTable();
    fShowCounters = 1;
    logStatistics = {};
    win::HACCEL accelerators = win::LoadAccelerators(instance, IDR_ACCELERATORS);

    const int exitCode = RunMessageLoop(mainWindow, accelerators);
    // The program has ended: its window goes, and whatever it still had queued.
    win::DestroyWindow(mainWindow);
    mainWindow = nullptr;
    // Has to follow DestroyWindow, whose WM_DESTROY makes Close post another quit message. Left in
    // the queue, it could end a later RunMessageLoop at once.
    win::ResetMessageQueue();
    return exitCode;
}
