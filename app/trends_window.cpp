/*
 * Collects every accepted frame in a live history and draws it as charge curves, or draws a whole
 * log while one is reviewed. Samples arrive through the static AcceptedFrame, which finds the one
 * instance through a file-level pointer, whether or not the chart is visible. A timer that runs
 * only while the window is shown calls DrawLive, and DialogChanged switches between live and log.
 * An application-wide event filter handles the toggle key and passes other keys on to the main
 * window.
 */
#include "app/trends_window.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <vector>

#include "log/log_frame_reader.h"
#include "log/log_state.h"
#include "qt_host/main_window.h"
#include "resources/resources.h"
#include "shell/ev_main.h"
#include "telemetry/charge_chart_data.h"
#include "telemetry/charge_curve.h"
#include "telemetry/charge_mode.h"
#include "window_record/ev_info.h"

namespace {

// Null outside the window's lifetime; frames accepted then are not recorded.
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

// Has to name the same fields in the same order as DefaultCurves, so that each prepared series
// meets the label, unit and colour of its own curve.
std::vector<std::size_t> DefaultCurveIndices() {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < kDefaultChargeCurveCount; ++i) {
        indices.push_back(i);
    }
    return indices;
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
    // Fetched after the pass, so that it covers trouble met while reading frames as well as on
    // opening.
    error = reader.Error();
    return builder.Finish();
}

bool IsToggleKey(const QKeyEvent* key) {
    // The modifiers must be exactly Ctrl: Ctrl+Shift+T is left to the program.
    return key->key() == Qt::Key_T && key->modifiers() == Qt::ControlModifier;
}

} // namespace

TrendsWindow::TrendsWindow()
    : chart_(std::make_unique<TrendsChart>(DefaultCurves(), ModeStyle)),
      history_(kHistorySamples, TrendsChart::kLiveWindowSeconds) {
    chart_->setWindowTitle(kTitle);
    chart_->resize(900, 500);
    // Only the interval is set here; Show starts the timer and Hide stops it.
    redraw_.setInterval(kRedrawMs);
    QObject::connect(&redraw_, &QTimer::timeout, this, [this] { DrawLive(); });
    current = this;
    qApp->installEventFilter(this);
}

TrendsWindow::~TrendsWindow() {
    qApp->removeEventFilter(this);
    current = nullptr;
}

void TrendsWindow::AcceptedFrame(win::HWND, const TelemetryFrame&, std::uint64_t) {
    if (current != nullptr) {
        // The parameters are unused: the sample comes from the shared decodedTelemetry, which
        // holds this frame only until another is decoded.
        current->history_.Add(decodedTelemetry); // the frame just accepted, decoded
    }
}

QWidget* TrendsWindow::ProgramWindow() const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (dynamic_cast<qthost::MainWindow*>(w) != nullptr) {
            return w;
        }
    }
    return nullptr;
}

void TrendsWindow::Show() {
    // Must come before DrawLive, which does nothing while the chart is invisible.
    chart_->show();
    if (!reviewing_) {
        DrawLive();
    }
    redraw_.start();
    chart_->raise();
    chart_->activateWindow();
    // Connects once per main window, however often the chart is shown. followed_ is a QPointer and
    // turns null when that window is destroyed, so a later main window is followed in its turn.
    if (QWidget* main = ProgramWindow(); main != nullptr && main != followed_) {
        followed_ = main;
        QObject::connect(main, &QObject::destroyed, this, [this] { chart_->hide(); });
    }
}

void TrendsWindow::Hide() {
    redraw_.stop();
    chart_->hide();
    if (QWidget* main = ProgramWindow()) {
        main->raise();
        main->activateWindow();
    }
}

void TrendsWindow::DrawLive() {
    // An unchanged version means no new samples, so an idle program costs one comparison per timer
    // tick and no drawing.
    if (reviewing_ || !chart_->isVisible() || history_.Version() == drawnVersion_) {
        return;
    }
    drawnVersion_ = history_.Version();
    history_.CopyTo(samples_);
    ShowChartData(chart_->Chart(), PrepareChargeChart(samples_, DefaultCurveIndices(),
                                                      TrendsChart::kLiveWindowSeconds));
    ++liveRedraws_;
}

bool TrendsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool inTrends =
        widget != nullptr && (widget == chart_.get() || chart_->isAncestorOf(widget));
    if (event->type() == QEvent::KeyPress && IsToggleKey(key)) {
        // The filter also sees key events addressed to objects that are not widgets, for which
        // inTrends is false; the active-window test covers those. A chart that is open but not
        // active is brought to the front by the key, not hidden.
        if (inTrends || chart_->isActiveWindow()) {
            Hide();
        } else {
            Show();
        }
        return true;
    }
    if (!inTrends) {
        return QObject::eventFilter(watched, event);
    }
    if (key->key() == Qt::Key_Escape) {
        // Only the press hides the chart, but the release is swallowed too.
        if (event->type() == QEvent::KeyPress) {
            Hide();
        }
        return true;
    }
    // Zoom and page keys act on the program whichever of its windows has the focus.
    if (QWidget* main = ProgramWindow()) {
        // The copy passes through this same filter again, now with the main window as its target;
        // inTrends is then false, so it is not forwarded a second time.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       static_cast<quint16>(key->count()));
        QCoreApplication::sendEvent(main, &copy);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TrendsWindow::DialogChanged(const win::DialogTemplate& dialog, bool opened) {
    if (dialog.id != IDD_REVIEW) {
        return;
    }
    // The review has set fReviewing and named its log by the time it opens.
    const win::HWND main = MainWindow();
    const EVInfo* info = main != nullptr ? GetEVInfo(main) : nullptr;
    const bool now = opened && info != nullptr && info->fReviewing != 0 && logPath[0] != '\0';
    // Other openings and closings that leave the state as it was stop here, so the log is not read
    // again.
    if (now == reviewing_) {
        return;
    }
    reviewing_ = now;
    chart_->SetLive(!now);
    if (now) {
        ShowLog(logPath);
    } else {
        chart_->setWindowTitle(kTitle);
        // The live history was kept all along: it comes back as it stands.
        drawnVersion_ = ~std::uint64_t{0};
        // The all-ones version set above differs from the history's, which forces a redraw even
        // when no frame came during the review. If the chart is hidden this does nothing, and Show
        // draws it later.
        DrawLive();
    }
}

void TrendsWindow::ShowLog(const std::string& path) {
    std::string error;
    const std::vector<ChargeSample> samples = ReadLogSamples(path, error);
    // Said where the user looks, and where a log of the session keeps it.
    if (!error.empty()) {
        std::fprintf(stderr, "EV: %s: %s\n", kTitle, error.c_str());
    }
    // The joined string is a temporary; its c_str() stays valid until the full expression ends, by
    // which time fromUtf8 has copied it.
    chart_->setWindowTitle(
        QString::fromUtf8(error.empty() ? kTitle : (std::string(kTitle) + " - " + error).c_str()));
    // Passes 0 where the live drawing passes its window in seconds, for the log is shown whole.
    // After a read error the frames before it are still drawn.
    ShowChartData(chart_->Chart(), PrepareChargeChart(samples, DefaultCurveIndices(), 0));
}
