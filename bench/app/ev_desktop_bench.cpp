// The shipped EV on a display (run it under xvfb-run -a) beside EV --headless,
// both connected to the simulated controller in the same run: the processor
// each takes while receiving, at the line rate and faster, and the desktop's
// resident memory after a minute and after a long run. The desktop program is
// connected as a user does it, with Shift+Page Up sent to its window.
//
// EV_BENCH_STRETCH_S (default 30) is each measured stretch; EV_BENCH_RSS_MIN
// (default 10) how long the memory run lasts, in minutes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/process_cpu.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// Resident memory in KB.
long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// The top-level window whose WM_NAME begins with `title`, or 0.
xcb_window_t FindWindow(xcb_connection_t* c, xcb_window_t root, const std::string& title) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree == nullptr) {
        return 0;
    }
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
            nullptr);
        if (name != nullptr) {
            const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                                   static_cast<std::size_t>(xcb_get_property_value_length(name)));
            if (text.rfind(title, 0) == 0) {
                found = children[i];
            }
            std::free(name);
        }
    }
    std::free(tree);
    return found;
}

// A key pressed and let go on the window, with the shift state given (the
// server's default keymap: Prior is keycode 112, Shift_L 50).
void SendKey(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, std::uint8_t keycode,
             std::uint16_t state) {
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = keycode;
        e.time = XCB_CURRENT_TIME;
        e.root = root;
        e.event = window;
        e.child = XCB_NONE;
        e.same_screen = 1;
        e.state = state;
        xcb_send_event(c, 1, window, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&e));
    }
    xcb_flush(c);
}

// Starts the desktop EV on `source` and connects it; 0 when it shows no window.
pid_t StartDesktop(xcb_connection_t* c, xcb_window_t root, const std::string& source) {
    const pid_t pid = Spawn({EV_PATH, "--port", "COM1=" + source});
    xcb_window_t window = 0;
    for (int i = 0; i < 300 && window == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window = FindWindow(c, root, "EV Charge Controller Monitor");
    }
    if (window == 0) {
        Stop(pid);
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    SendKey(c, root, window, 112, XCB_MOD_MASK_SHIFT); // Shift+Page Up: Connect
    return pid;
}

pid_t StartHeadless(const std::string& source, const std::string& script) {
    std::ofstream(script) << "menu Connect\nwait ms 36000000\n";
    return Spawn({EV_PATH, "--headless", "--port", "COM1=" + source, "--script", script});
}

struct Display {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    bool Open() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            return false;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        return true;
    }
    ~Display() {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
    }
};

// CPU of the desktop EV and of EV --headless over the same stretch, both
// receiving from the simulator at `speed` times the line rate.
void ReceivingCpu(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    const auto stretch = std::chrono::seconds(EnvInt("EV_BENCH_STRETCH_S", 30));
    for (auto _ : state) {
        Display display;
        if (!display.Open()) {
            state.SkipWithError("no display: run under xvfb-run -a");
            return;
        }
        const std::string source = "sim:speed=" + std::to_string(speed);
        const std::string script = "/tmp/ev_desktop_bench_" + std::to_string(getpid()) + ".txt";
        const pid_t headless = StartHeadless(source, script);
        const pid_t desktop = StartDesktop(display.c, display.root, source);
        if (desktop == 0 || headless <= 0) {
            Stop(headless);
            state.SkipWithError("EV did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3)); // past start-up and connecting
        const double d0 = benchsupport::ProcessCpuSeconds(desktop);
        const double h0 = benchsupport::ProcessCpuSeconds(headless);
        const auto begin = Clock::now();
        std::this_thread::sleep_for(stretch);
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const double desktopCpu = (benchsupport::ProcessCpuSeconds(desktop) - d0) / wall;
        const double headlessCpu = (benchsupport::ProcessCpuSeconds(headless) - h0) / wall;
        Stop(desktop);
        Stop(headless);
        std::remove(script.c_str());
        state.SetIterationTime(wall);
        state.counters["desktop_cpu_percent"] = 100 * desktopCpu;
        state.counters["headless_cpu_percent"] = 100 * headlessCpu;
        state.counters["desktop_over_headless"] = headlessCpu > 0 ? desktopCpu / headlessCpu : -1.0;
    }
}
BENCHMARK(ReceivingCpu)->Arg(1)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The desktop's resident memory after one minute and after the whole run at
// speed 50, Trends never opened.
void ResidentMemory(benchmark::State& state) {
    const int minutes = EnvInt("EV_BENCH_RSS_MIN", 10);
    for (auto _ : state) {
        Display display;
        if (!display.Open()) {
            state.SkipWithError("no display: run under xvfb-run -a");
            return;
        }
        const pid_t desktop = StartDesktop(display.c, display.root, "sim:speed=50");
        if (desktop == 0) {
            state.SkipWithError("EV did not start");
            return;
        }
        const auto begin = Clock::now();
        std::this_thread::sleep_until(begin + std::chrono::minutes(1));
        const long afterOne = RssKb(desktop);
        std::this_thread::sleep_until(begin + std::chrono::minutes(minutes));
        const long afterAll = RssKb(desktop);
        Stop(desktop);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        state.counters["rss_1min_kb"] = static_cast<double>(afterOne);
        state.counters["rss_end_kb"] = static_cast<double>(afterAll);
        state.counters["growth_kb"] = static_cast<double>(afterAll - afterOne);
        state.counters["minutes"] = minutes;
    }
}
BENCHMARK(ResidentMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
