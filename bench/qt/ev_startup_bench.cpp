// The whole desktop program's start-up: from spawning `EV --port COM1=sim`
// to the first page painted on the X display (run it with xvfb-run, e.g.
// xvfb-run -a -s "-screen 0 1280x1024x24 -br" ev_startup_bench). The page is
// seen painted when the screen's top left shows the window colour with the
// labels' ink on it. Not a test: figures only.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// White window colour over most of the area and dark label text in it.
bool PagePainted(const QImage& image) {
    int white = 0;
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            white += (p & 0xFFFFFF) == 0xFFFFFF;
            ink += qGray(p) < 100;
        }
    }
    const int area = image.width() * image.height();
    return white > area / 2 && ink > area / 100;
}

// Below the menu bar, where the first labels stand (no window manager: the
// window is at the top left).
QImage Grab(QScreen* screen) {
    return screen->grabWindow(0, 0, 30, 400, 90).toImage();
}

pid_t SpawnEV() {
    std::vector<std::string> args = {EV_PATH, "--port", "COM1=sim"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, EV_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

void BM_ProcessStartToFirstPaintedWindow(benchmark::State& state) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (PagePainted(Grab(screen))) {
        state.SkipWithError("the screen already shows a page: run on an empty display");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        const pid_t pid = SpawnEV();
        if (pid < 0) {
            state.SkipWithError("cannot start EV");
            return;
        }
        bool painted = false;
        while (!painted && Clock::now() - start < std::chrono::seconds(10)) {
            painted = PagePainted(Grab(screen));
        }
        const auto end = Clock::now();
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!painted) {
            state.SkipWithError("no painted window within 10 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The next start begins on an empty screen again.
        while (PagePainted(Grab(screen))) {
            ::usleep(10000);
        }
    }
}
BENCHMARK(BM_ProcessStartToFirstPaintedWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fputs("ev_startup_bench: needs an X display; run it under xvfb-run\n", stderr);
        return 1;
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
