#include "charts/trends_chart.h"

TrendsChart::TrendsChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle, QWidget* parent)
    : QChartView(parent), chart_(new ChargeChart(std::move(curves), modeStyle)) {
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(640, 360);
    setChart(chart_); // the view owns the chart from here
    SetLive(true);
}

void TrendsChart::SetLive(bool live) {
    chart_->setTitle(live ? "Last 30 minutes" : "Whole log");
}
