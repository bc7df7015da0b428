// The Trends window's view of a charge chart: the last 30 minutes of
// elapsed charging time, live, or a whole log under review. GUI thread only.
#pragma once

#include <QtCharts/QChartView>

#include <vector>

#include "charts/charge_chart.h"

class TrendsChart : public QChartView {
  public:
    static constexpr double kLiveWindowSeconds = 30 * 60;

    TrendsChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle,
                QWidget* parent = nullptr);

    // Titles the chart for what it shows: live trends or a whole log.
    void SetLive(bool live);
    ChargeChart& Chart() { return *chart_; }

  private:
    ChargeChart* chart_ = nullptr;
};
