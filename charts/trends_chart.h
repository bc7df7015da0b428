// The Trends window's view: the charge curves of the last 30 minutes of
// accepted frames, live, or of a whole log under review. GUI thread only.
#pragma once

#include <QtCharts/QChartView>

#include <span>
#include <vector>

#include "charts/charge_chart.h"

class TrendsChart : public QChartView {
  public:
    static constexpr double kLiveWindowSeconds = 30 * 60;

    TrendsChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle,
                QWidget* parent = nullptr);

    // Live: one accepted frame at `seconds` (any clock that does not go back).
    // Frames older than the last 30 minutes fall out.
    void AppendLive(double seconds, std::span<const double> values, unsigned modeCode);

    // A reviewed log: every frame at once, all kept, replacing what is shown.
    // `values` holds one value per curve for each frame, frame after frame.
    void ShowWhole(std::span<const double> seconds, std::span<const double> values,
                   std::span<const unsigned> modeCodes);
    // Back to live from an empty chart (a review ended).
    void ResumeLive();

    ChargeChart& Chart() { return *chart_; }

  private:
    void Replace(double windowSeconds);

    std::vector<ChartCurve> curves_;
    ChartModeStyle modeStyle_;
    ChargeChart* chart_ = nullptr;
};
