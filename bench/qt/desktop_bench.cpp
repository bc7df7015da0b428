// The desktop program under a display (run it with xvfb-run): the time from
// creating the main window to its first painted picture, and the CPU EV uses
// while connected, to the simulated controller (receiving at line rate) and
// to a pseudo-terminal nobody writes to (idle). Not a test: figures only.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <memory>

#include "platform/comm.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "qt_host/qt_host.h"
#include "resources/resources.h"
#include "shell/ev_main.h"
#include "shell/main_window.h"
#include "sim/simulator_byte_source.h"
#include "sources/byte_source_factory.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, all threads included, since it started. Only the
// difference of two readings is useful: 1.25 s user and 0.5 s system read as 1.75.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sees the main window's first paint.
class PaintWatch : public QObject {
  public:
    bool painted = false;
    QWidget* view = nullptr;
    // Installed on the application, so it is offered events for other objects too and has to
    // compare with view. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == view && event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

void BM_StartupToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        win::ResetWindows();
        qthost::QtHost host;
        win::SetHost(&host);
        PaintWatch watch;
        qApp->installEventFilter(&watch);
        // The clock starts after the host and the filter are in place, so their construction is
        // not counted.
        const auto start = Clock::now();
        win::SetModuleInstance(EVResources());
        StartProgramRecords();
        RegisterEVWndClass(EVResources());
        win::HWND hwnd = CreateMainWindow(EVResources());
        win::ShowWindow(hwnd, win::SW_SHOWMAXIMIZED);
        win::UpdateWindow(hwnd);
        watch.view = host.MainWindowOf(hwnd)->View();
        // The filter runs inside event delivery, so painted can only change while events are being
        // handled; the loop keeps pumping until it does.
        while (!watch.painted) {
            host.WaitForEvents(50);
            host.PumpEvents();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        qApp->removeEventFilter(&watch);
        win::DestroyWindow(hwnd);
        win::ResetWindows();
        // host is a local of this iteration, so the pointer to it is cleared before it is
        // destroyed.
        win::SetHost(nullptr);
    }
}
BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// EV's own entry and loop with COM1 on `source`: Connect after half a second,
// then `seconds` of running, then the window is closed.
void RunConnected(benchmark::State& state, std::shared_ptr<win::ByteSource> source) {
    // The benchmark's Arg, 10 for both registrations below.
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        win::ResetWindows();
        win::ResetComm();
        win::MapCommPort("COM1", source);
        qthost::QtHost host;
        win::SetHost(&host);
        double cpu0 = 0;
        Clock::time_point wall0;
        double cpu = 0;
        double wall = 0;
        // Both timers are armed before EVMain and fire from the event loop it runs. Their lambdas
        // hold references to the locals above, which stay alive until EVMain has returned.
        QTimer::singleShot(500, [&] {
            // The window is looked up when the timer fires, as it does not exist yet when the
            // timer is set. The command is only queued, so the work of connecting falls after the
            // first CPU reading and is counted.
            win::PostMessage(MainWindow(), win::WM_COMMAND, IDM_CONNECT, 0);
            cpu0 = CpuSeconds();
            wall0 = Clock::now();
        });
        QTimer::singleShot(500 + seconds * 1000, [&] {
            // Read before the close is posted, which keeps shutdown out of the figure.
            cpu = CpuSeconds() - cpu0;
            wall = std::chrono::duration<double>(Clock::now() - wall0).count();
            win::PostMessage(MainWindow(), win::WM_CLOSE, 0, 0);
        });
        EVMain(EVResources(), nullptr, "", win::SW_SHOWMAXIMIZED);
        win::ResetComm();
        win::SetHost(nullptr);
        state.SetIterationTime(wall);
        // Share of one core: 0.5 s of CPU over 10 s is 5 percent, and several busy threads could
        // exceed 100.
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }
}

void BM_ConnectedReceivingFromTheSimulator(benchmark::State& state) {
    RunConnected(state, std::make_shared<sim::SimulatorByteSource>(sim::SimulatorOptions{}));
}
BENCHMARK(BM_ConnectedReceivingFromTheSimulator)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The master end stays open, and unwritten, until the run is over; closing it earlier would hang
// up the terminal instead of leaving it idle.
void BM_ConnectedIdleOnAPty(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::string error;
    auto source = win::MakeByteSource(name, error);
    if (source == nullptr) {
        state.SkipWithError(error.c_str());
    } else {
        RunConnected(state, source);
    }
    close(slave);
    close(master);
}
BENCHMARK(BM_ConnectedIdleOnAPty)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

// The QApplication has to exist before any benchmark runs, since they use qApp, widgets and
// timers. It also takes Qt's own options out of argv before the benchmark library parses the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
