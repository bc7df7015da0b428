// evtool plot: the charge curves of a log, drawn offscreen into PNG or SVG.
#include <QtCore/QString>
#include <QtWidgets/QApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "charts/charge_chart.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/receive_session.h"
#include "log/log_file.h"
#include "log/log_frame_reader.h"
#include "log/log_state.h"
#include "platform/files.h"
#include "qt_host/runtime_dir.h"
#include "telemetry/charge_chart_data.h"
#include "telemetry/charge_curve.h"
#include "telemetry/charge_mode.h"
#include "telemetry/decode_frame.h"
#include "telemetry/decoded_telemetry.h"

namespace {

constexpr char kHelp[] =
    "usage: evtool plot LOG.EV -o FILE.png|FILE.svg [--fields NAME,...] [--size WxH]\n"
    "\n"
    "Draws the charge curves of a log against elapsed time, with the charge\n"
    "modes as coloured bands and their names, into a PNG or an SVG file (by the\n"
    "extension of FILE). A log's frames carry no time of their own: the time is\n"
    "the controller's elapsed charging time, and a frame where that clock stands\n"
    "still or starts over (the power-up delay, a new session) is put one frame\n"
    "spacing after the one before.\n"
    "\n"
    "  -o FILE          the image to write (overwritten)\n"
    "  --fields NAMES   the curves, by JSON name, comma-separated; default\n"
    "                   filteredVoltage,filteredCurrent,filteredTemperature1,\n"
    "                   filteredTemperature2,stateOfCharge; also rawVoltage,\n"
    "                   rawCurrent, rawTemperature1, rawTemperature2\n"
    "  --size WxH       the image in pixels, 200x150 to 8000x8000 (default 1200x600)\n"
    "\n"
    "Exit status: 0 the image was written; 1 the log could not be read or holds\n"
    "no frames, or the image could not be written; 2 a usage error (an unknown\n"
    "option or curve, FILE neither .png nor .svg).\n";

struct LoggedCurve {
    std::vector<ChargeSample> samples;
    std::string title;
};

// Up to this many samples per pixel column are drawn as they are; a longer
// log is thinned to the first, lowest, highest and last of each column.
constexpr std::size_t kKeptSamplesPerColumn = 4;

// Every frame of the log, its header through the log's own primitives, decoded
// in order.
bool ReadLoggedCurve(const std::string& path, std::size_t columns, LoggedCurve& curve) {
    // The monitor's own message says only "Unable to open"; a user of a
    // command line wants the reason.
    // Without waiting: a FIFO would block the open until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "evtool plot: cannot open '%s': %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "evtool plot: cannot open '%s': %s\n", path.c_str(),
                     statted && S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    // An empty file is a log stopped before its first record.
    if (st.st_size == 0) {
        std::fprintf(stderr, "evtool plot: %s holds no frames\n", path.c_str());
        return false;
    }
    ReceiveSession session({});
    if (path.size() >= sizeof logPath) {
        std::fprintf(stderr, "evtool plot: the name is longer than %zu characters\n",
                     sizeof logPath - 1);
        return false;
    }
    std::strcpy(logPath, path.c_str());
    const std::string name = std::filesystem::path(path).filename().string();
    std::snprintf(logTitle, sizeof logTitle, "%s", name.c_str());
    if (ReadRecord1InPut(session.Window()) == 0) {
        for (const auto& box : session.Host().MessageBoxes()) {
            std::string text = box.text;
            std::replace(text.begin(), text.end(), '\n', ' ');
            std::fprintf(stderr, "evtool plot: %s: %s\n", box.caption.c_str(), text.c_str());
        }
        return false;
    }
    // Read twice, nothing kept: the clock's steps first, then each frame with
    // its time, thinned to what the picture's columns can show.
    LogFrameReader reader(logFile, path);
    if (reader.Frames() == 0) {
        std::fprintf(stderr, "evtool plot: %s holds no frames\n", path.c_str());
        return false;
    }
    ElapsedClock clock;
    DecodedTelemetry decoded;
    bool read = reader.ForEach([&](std::uint64_t, const TelemetryFrame& frame) {
        DecodeFrame(frame, decoded);
        clock.Learn(ChargingClock(decoded));
        return true;
    });
    std::optional<ChargeCurveThinner> thinner;
    if (reader.Frames() > kKeptSamplesPerColumn * columns) {
        thinner.emplace(columns, clock.Total());
    }
    decoded = DecodedTelemetry{};
    read = read && reader.ForEach([&](std::uint64_t, const TelemetryFrame& frame) {
        DecodeFrame(frame, decoded);
        const ChargeSample sample = MakeChargeSample(clock.Next(ChargingClock(decoded)), decoded);
        if (thinner) {
            thinner->Add(sample);
        } else {
            curve.samples.push_back(sample);
        }
        return true;
    });
    if (!read) {
        std::fprintf(stderr, "evtool plot: %s\n", reader.Error().c_str());
        return false;
    }
    if (thinner) {
        curve.samples = thinner->Finish();
    }
    const std::string program(logStatistics.loggedProgramName);
    const std::string revision(logStatistics.loggedRevisionDate);
    curve.title = name;
    if (program.find_first_not_of(' ') != std::string::npos) {
        curve.title +=
            "  \u2014  " + program.substr(program.find_first_not_of(' ')) + " " + revision;
    }
    return true;
}

ChartMode ModeStyle(unsigned code) {
    return {ChargeModeName(code), ChargeModeColour(code)};
}

// Plotting never shows a window: without a platform named by the user, the
// offscreen one, so that no display is needed or touched.
void ChooseOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// Qt's notes on the environment (no runtime folder, fonts looked up) are not
// the user's business; what fails is told as evtool's own message.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "evtool plot: %s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

int RunPlot(const Args& args) {
    if (WantsHelp(args)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    PlotOptions options;
    std::string message;
    if (ParsePlotOptions(args, options, message) != 0) {
        return UsageError("plot", message);
    }
    LoggedCurve logged;
    if (!ReadLoggedCurve(options.log, static_cast<std::size_t>(options.width), logged)) {
        return 1;
    }

    ChooseOffscreenPlatform();
    qthost::EnsureRuntimeDir();
    qInstallMessageHandler(QtMessage);
    int argc = 1;
    char program[] = "evtool";
    char* argv[] = {program, nullptr};
    QApplication app(argc, argv);

    std::vector<ChartCurve> curves;
    for (const std::size_t i : options.curves) {
        const ChargeCurveField& field = kChargeCurveFields[i];
        curves.push_back({field.label, field.unit, field.rgb});
    }
    ChargeChart chart(curves, ModeStyle);
    chart.setTitle(QString::fromStdString(logged.title));
    ShowChartData(chart, PrepareChargeChart(logged.samples, options.curves, 0));
    QString error;
    if (!SaveChargeChart(chart, QSize(options.width, options.height),
                         QString::fromStdString(options.image), error)) {
        std::fprintf(stderr, "evtool plot: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
