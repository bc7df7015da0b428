// The charge chart in-process: bands from the modes, curves over bands, the
// live window of the Trends view, and thinning that keeps the peaks.
#include <gtest/gtest.h>

#include <QtCharts/QAreaSeries>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>

#include <cmath>
#include <limits>
#include <vector>

#include "charts/charge_chart.h"
#include "charts/trends_chart.h"

namespace {

const std::vector<ChartCurve> kCurves = {
    {"Volts", "V", 0x0000ff}, {"Amps", "A", 0xff0000}, {"More volts", "V", 0x00ff00}};

ChartMode Style(unsigned code) {
    return {" Mode " + std::to_string(code) + " ", 0x808080};
}

struct Row {
    double seconds;
    unsigned mode;
};

void AppendRows(ChargeChart& chart, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        const double values[] = {r.seconds, -r.seconds, 2 * r.seconds};
        chart.Append(r.seconds, values, r.mode);
    }
    chart.Refresh();
}

std::vector<QLineSeries*> Curves(QChart& chart) {
    std::vector<QLineSeries*> curves;
    for (QAbstractSeries* s : chart.series()) {
        if (s->type() == QAbstractSeries::SeriesTypeLine) {
            curves.push_back(static_cast<QLineSeries*>(s));
        }
    }
    return curves;
}

TEST(ChargeChart, EachRunOfAModeIsABandUntilTheNextBegins) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<ChargeChart::Band> bands;
    } cases[] = {
        {"one mode", {{0, 1}, {10, 1}, {20, 1}}, {{1, 0, 20}}},
        {"modes in turn",
         {{0, 0}, {10, 0}, {20, 1}, {30, 1}, {40, 2}},
         {{0, 0, 20}, {1, 20, 40}, {2, 40, 40}}},
        {"a mode again",
         {{0, 1}, {10, 2}, {20, 1}, {30, 1}},
         {{1, 0, 10}, {2, 10, 20}, {1, 20, 30}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        ChargeChart chart(kCurves, Style);
        AppendRows(chart, c.rows);
        const auto& bands = chart.Bands();
        ASSERT_EQ(bands.size(), c.bands.size()) << c.name;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].code, c.bands[i].code) << c.name << " band " << i;
            EXPECT_EQ(bands[i].start, c.bands[i].start) << c.name << " band " << i;
            EXPECT_EQ(bands[i].end, c.bands[i].end) << c.name << " band " << i;
        }
    }
}

TEST(ChargeChart, CurvesLieOverTheBandsAndShareAnAxisPerUnit) {
    ChargeChart chart(kCurves, Style);
    // A mode first seen after the curves are there still goes under them.
    AppendRows(chart, {{0, 1}, {60, 1}});
    AppendRows(chart, {{120, 4}, {180, 254}});
    bool curveSeen = false;
    int bands = 0;
    for (QAbstractSeries* s : chart.series()) {
        if (s->type() == QAbstractSeries::SeriesTypeArea) {
            EXPECT_FALSE(curveSeen) << "a band drawn over a curve";
            ++bands;
            for (QLegendMarker* m : chart.legend()->markers(s)) {
                EXPECT_FALSE(m->isVisible()) << "the legend is for the curves";
            }
        } else {
            curveSeen = true;
        }
    }
    EXPECT_EQ(bands, 3);
    const auto curves = Curves(chart);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0]->attachedAxes(), curves[2]->attachedAxes());
    EXPECT_NE(curves[0]->attachedAxes(), curves[1]->attachedAxes());
}

TEST(ChargeChart, TheLiveWindowKeepsTheLastThirtyMinutes) {
    TrendsChart view(kCurves, Style);
    ChargeChart& chart = view.Chart();
    // Two hours at a frame every 10 s, mode 1 for the first hour, then 2.
    for (int i = 0; i <= 720; ++i) {
        const double t = i * 10.0;
        const double values[] = {t, 1, 2};
        view.AppendLive(t, values, i < 360 ? 1 : 2);
    }
    chart.Refresh();
    EXPECT_EQ(chart.SampleCount(), 181u);
    const auto curves = Curves(chart);
    ASSERT_FALSE(curves.empty());
    EXPECT_EQ(curves[0]->at(0).x(), 5400.0 / 60);
    EXPECT_EQ(curves[0]->at(curves[0]->count() - 1).x(), 7200.0 / 60);
    // The mode that fell out of the window has no band left.
    ASSERT_EQ(chart.Bands().size(), 1u);
    EXPECT_EQ(chart.Bands()[0].code, 2u);
    int areas = 0;
    for (QAbstractSeries* s : chart.series()) {
        areas += s->type() == QAbstractSeries::SeriesTypeArea ? 1 : 0;
    }
    EXPECT_EQ(areas, 1);

    // A reviewed log replaces the live view with every frame it holds.
    const std::vector<double> seconds = {0, 4000, 9000};
    const std::vector<double> values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<unsigned> modes = {1, 2, 4};
    view.ShowWhole(seconds, values, modes);
    EXPECT_EQ(view.Chart().SampleCount(), 3u);
    EXPECT_EQ(Curves(view.Chart())[1]->at(2).y(), 8.0);
    view.ResumeLive();
    EXPECT_EQ(view.Chart().SampleCount(), 0u);
}

TEST(ChargeChart, ALongSeriesIsThinnedWithoutLosingItsPeaksOrGaps) {
    ChargeChart chart(kCurves, Style);
    constexpr int kSamples = 100000;
    for (int i = 0; i < kSamples; ++i) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double volts = i == 51234 ? 900 : (i == 70001 ? -50 : 300);
        const double values[] = {volts, i < 10 ? nan : 1.0, 0};
        chart.Append(i * 4.0, values, 1);
    }
    chart.Refresh();
    const auto curves = Curves(chart);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_LE(curves[0]->count(), 2100);
    double high = 0;
    double low = 0;
    for (const QPointF& p : curves[0]->points()) {
        high = std::max(high, p.y());
        low = std::min(low, p.y());
    }
    EXPECT_EQ(high, 900.0);
    EXPECT_EQ(low, -50.0);
    for (const QPointF& p : curves[1]->points()) {
        ASSERT_FALSE(std::isnan(p.y()));
    }
}

} // namespace
