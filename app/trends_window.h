// The desktop's Trends window: the charge curves of the last 30 minutes of
// accepted frames, and of the whole log while one is reviewed. A host-level
// window opened with Ctrl+T; the program's menus know nothing of it.
#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <string>

#include "charts/trends_chart.h"
#include "platform/resource.h"
#include "serial/receive_handler.h"
#include "telemetry/decoded_telemetry.h"

class TrendsWindow : public QObject {
  public:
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
    TrendsChart& Chart() { return *chart_; }
    bool Reviewing() const { return reviewing_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Append(const DecodedTelemetry& decoded);
    void ShowLog(const std::string& path);

    std::unique_ptr<TrendsChart> chart_;
    bool reviewing_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
