#include "app/trends_window.h"

#include "resources/resources.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <vector>

#include "log/log_frame_reader.h"
#include "log/log_state.h"
#include "shell/ev_main.h"
#include "telemetry/charge_curve.h"
#include "telemetry/charge_mode.h"
#include "telemetry/decode_frame.h"
#include "window_record/ev_info.h"

namespace {

TrendsWindow* current = nullptr;

ChartMode ModeStyle(unsigned code) {
    return {ChargeModeName(code), ChargeModeColour(code)};
}

std::vector<ChartCurve> DefaultCurves() {
    std::vector<ChartCurve> curves;
    for (std::size_t i = 0; i < kDefaultChargeCurveCount; ++i) {
        const ChargeCurveField& field = kChargeCurveFields[i];
        curves.push_back({field.label, field.unit, field.rgb});
    }
    return curves;
}

constexpr char kTitle[] = "EV Trends";

// Every frame of a log (the records after its header), through the reader
// evtool plot uses. What could not be read is said in `error`; the frames
// read before it are kept.
std::vector<ChargeSample> ReadLogSamples(const std::string& path, std::string& error) {
    LogFrameReader reader(path);
    ChargeCurveBuilder builder;
    builder.Reserve(static_cast<std::size_t>(reader.Frames()));
    reader.ForEach([&](std::uint64_t, const TelemetryFrame& frame) {
        builder.Add(frame);
        return true;
    });
    error = reader.Error();
    return builder.Finish();
}

} // namespace

TrendsWindow::TrendsWindow() : chart_(std::make_unique<TrendsChart>(DefaultCurves(), ModeStyle)) {
    chart_->setWindowTitle(kTitle);
    chart_->resize(900, 500);
    current = this;
    qApp->installEventFilter(this);
}

TrendsWindow::~TrendsWindow() {
    qApp->removeEventFilter(this);
    current = nullptr;
}

void TrendsWindow::AcceptedFrame(win::HWND, const TelemetryFrame&, std::uint64_t) {
    if (current != nullptr) {
        current->Append(decodedTelemetry); // the frame just accepted, decoded
    }
}

void TrendsWindow::Show() {
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

bool TrendsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_T && key->modifiers() == Qt::ControlModifier) {
            Show();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TrendsWindow::Append(const DecodedTelemetry& decoded) {
    if (reviewing_) {
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const ChargeSample sample = MakeChargeSample(seconds, decoded);
    chart_->AppendLive(seconds, std::span(sample.values).first(kDefaultChargeCurveCount),
                       sample.chargeMode);
}

void TrendsWindow::DialogChanged(const win::DialogTemplate& dialog, bool opened) {
    if (dialog.id != IDD_REVIEW) {
        return;
    }
    // The review has set fReviewing and named its log by the time it opens.
    const win::HWND main = MainWindow();
    const EVInfo* info = main != nullptr ? GetEVInfo(main) : nullptr;
    const bool now = opened && info != nullptr && info->fReviewing != 0 && logPath[0] != '\0';
    if (now == reviewing_) {
        return;
    }
    reviewing_ = now;
    if (now) {
        ShowLog(logPath);
    } else {
        chart_->setWindowTitle(kTitle);
        chart_->ResumeLive();
    }
}

void TrendsWindow::ShowLog(const std::string& path) {
    std::string error;
    const std::vector<ChargeSample> samples = ReadLogSamples(path, error);
    // Said where the user looks, and where a log of the session keeps it.
    if (!error.empty()) {
        std::fprintf(stderr, "EV: %s: %s\n", kTitle, error.c_str());
    }
    chart_->setWindowTitle(
        QString::fromUtf8(error.empty() ? kTitle : (std::string(kTitle) + " - " + error).c_str()));
    std::vector<double> seconds;
    std::vector<double> values;
    std::vector<unsigned> modes;
    for (const ChargeSample& s : samples) {
        seconds.push_back(s.seconds);
        values.insert(values.end(), s.values.begin(), s.values.begin() + kDefaultChargeCurveCount);
        modes.push_back(s.chargeMode);
    }
    chart_->ShowWhole(seconds, values, modes);
}
