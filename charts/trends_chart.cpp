#include "charts/trends_chart.h"

TrendsChart::TrendsChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle, QWidget* parent)
    : QChartView(parent), chart_(new ChargeChart(std::move(curves), modeStyle)) {
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(640, 360);
    // The view owns the chart from here; the empty one it made for itself it lets go.
    QChart* own = chart();
    setChart(chart_);
    delete own;
    SetLive(true);
}

void TrendsChart::SetLive(bool live) {
    chart_->setTitle(live ? "Last 30 minutes" : "Whole log");
}
