#include "charts/trends_chart.h"

TrendsChart::TrendsChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle, QWidget* parent)
    : QChartView(parent), curves_(std::move(curves)), modeStyle_(modeStyle) {
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(640, 360);
    Replace(kLiveWindowSeconds);
}

void TrendsChart::Replace(double windowSeconds) {
    QChart* old = chart();
    chart_ = new ChargeChart(curves_, modeStyle_, windowSeconds);
    chart_->setTitle(windowSeconds > 0 ? "Last 30 minutes" : "Whole log");
    setChart(chart_); // the view owns the chart from here
    delete old;
}

void TrendsChart::AppendLive(double seconds, std::span<const double> values, unsigned modeCode) {
    chart_->Append(seconds, values, modeCode);
}

void TrendsChart::ShowWhole(std::span<const double> seconds, std::span<const double> values,
                            std::span<const unsigned> modeCodes) {
    Replace(0);
    const std::size_t stride = curves_.size();
    for (std::size_t i = 0; i < seconds.size() && i < modeCodes.size(); ++i) {
        const std::size_t at = i * stride;
        const std::span<const double> row =
            at + stride <= values.size() ? values.subspan(at, stride) : std::span<const double>{};
        chart_->Append(seconds[i], row, modeCodes[i]);
    }
    chart_->Refresh();
}

void TrendsChart::ResumeLive() {
    Replace(kLiveWindowSeconds);
}
