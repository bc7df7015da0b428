// The desktop's Trends window: the charge curves of the last 30 minutes of
// elapsed charging time, and of the whole log while one is reviewed. A
// host-level window that Ctrl+T shows and hides; the program's menus know
// nothing of it. While hidden it costs only keeping its samples; while shown
// it redraws at most once a second.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charts/trends_chart.h"
#include "platform/resource.h"
#include "serial/receive_handler.h"
#include "telemetry/charge_history.h"
#include "telemetry/decoded_telemetry.h"

class TrendsWindow : public QObject {
  public:
    // The live history: at most this many samples, thinned as it fills.
    static constexpr std::size_t kHistorySamples = 4096;
    static constexpr int kRedrawMs = 1000;

    // One at a time: the accepted-frame tap reaches it through AcceptedFrame.
    TrendsWindow();
    ~TrendsWindow() override;
    TrendsWindow(const TrendsWindow&) = delete;
    TrendsWindow& operator=(const TrendsWindow&) = delete;

    // The tap for ProgramHooks::acceptedFrame.
    static void AcceptedFrame(win::HWND hwnd, const TelemetryFrame& frame,
                              std::uint64_t streamOffset);

    // The host's word that a dialog opened or closed: the review dialog (107)
    // shows its log whole while it runs.
    void DialogChanged(const win::DialogTemplate& dialog, bool opened);

    void Show();
    // Hides it and gives the keyboard back to the main window.
    void Hide();
    TrendsChart& Chart() { return *chart_; }
    bool Reviewing() const { return reviewing_; }
    const ChargeHistory& History() const { return history_; }
    // Times the chart was drawn from the live history.
    std::uint64_t LiveRedraws() const { return liveRedraws_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void DrawLive();
    void ShowLog(const std::string& path);
    QWidget* ProgramWindow() const;

    std::unique_ptr<TrendsChart> chart_;
    ChargeHistory history_;
    std::vector<ChargeSample> samples_; // reused for each redraw
    std::uint64_t drawnVersion_ = ~std::uint64_t{0};
    std::uint64_t liveRedraws_ = 0;
    QTimer redraw_;
    QPointer<QWidget> followed_; // the main window it closes with
    bool reviewing_ = false;
};
