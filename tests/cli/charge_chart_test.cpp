// The charge chart in-process: curves over bands, one axis per unit with the
// grid of the first only, the time unit chosen for the span, and the band
// names along the tops of their bands.
#include <gtest/gtest.h>

#include <QtCharts/QAreaSeries>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtWidgets/QGraphicsLayout>
#include <QtWidgets/QGraphicsScene>

#include <map>
#include <vector>

#include "charts/charge_chart.h"

namespace {

const std::vector<ChartCurve> kCurves = {
    {"Volts", "V", 0x0000ff}, {"Amps", "A", 0xff0000}, {"More volts", "V", 0x00ff00}};

ChartMode Style(unsigned code) {
    switch (code) {
    case 1:
        return {"Constant Current ", 0x808080};
    case 4:
        return {"Constant Voltage ", 0x808080};
    default:
        return {" Mode " + std::to_string(code) + " ", 0x808080};
    }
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

QList<QPointF> Line(double from, double to) {
    return {QPointF(from, 1), QPointF(to, 2)};
}

TEST(ChargeChart, CurvesLieOverTheBandsAndShareAnAxisPerUnit) {
    ChargeChart chart(kCurves, Style);
    chart.Show(0, 60, {Line(0, 60), Line(0, 60), Line(0, 60)}, {{1, 0, 60}});
    // A mode first seen after the curves are there still goes under them.
    chart.Show(0, 180, {Line(0, 180), Line(0, 180), Line(0, 180)},
               {{1, 0, 120}, {4, 120, 180}, {254, 180, 180}});
    bool curveSeen = false;
    int bands = 0;
    for (QAbstractSeries* s : chart.series()) {
        if (s->type() == QAbstractSeries::SeriesTypeArea) {
            EXPECT_FALSE(curveSeen) << "a band drawn over a curve";
            ++bands;
        } else {
            curveSeen = true;
        }
    }
    EXPECT_EQ(bands, 3);
    const auto curves = Curves(chart);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0]->attachedAxes(), curves[2]->attachedAxes());
    EXPECT_NE(curves[0]->attachedAxes(), curves[1]->attachedAxes());
    // One grid: the first value axis draws it, the other value axes none.
    int grids = 0;
    for (QAbstractAxis* axis : chart.axes(Qt::Vertical)) {
        grids += axis->isVisible() && axis->isGridLineVisible() ? 1 : 0;
    }
    EXPECT_EQ(grids, 1);
}

TEST(ChargeChart, TheTimeAxisTakesOneUnitChosenForTheSpan) {
    struct Case {
        double from, to;
        double secondsPerUnit;
        const char* title;
    } cases[] = {
        {0, 90, 1, "Elapsed charging time (s)"},
        {0, 40 * 60, 60, "Elapsed charging time (min)"},
        {3600, 3600 + 30 * 60, 60, "Elapsed charging time (min)"},
        {0, 5 * 3600, 3600, "Elapsed charging time (h)"},
    };
    for (const Case& c : cases) {
        ChargeChart chart(kCurves, Style);
        chart.Show(c.from, c.to, {Line(c.from, c.to)}, {{1, c.from, c.to}});
        EXPECT_EQ(chart.SecondsPerUnit(), c.secondsPerUnit) << c.title;
        EXPECT_EQ(chart.TimeAxis()->titleText().toStdString(), c.title);
        EXPECT_DOUBLE_EQ(chart.TimeAxis()->min(), c.from / c.secondsPerUnit);
        EXPECT_DOUBLE_EQ(chart.TimeAxis()->max(), c.to / c.secondsPerUnit);
        // The points are in the axis's unit too.
        EXPECT_DOUBLE_EQ(Curves(chart)[0]->at(1).x(), c.to / c.secondsPerUnit) << c.title;
    }
}

TEST(ChargeChart, BandNamesRunAlongTheTopShortenedOrLeftOutWhereNarrow) {
    ChargeChart chart(kCurves, Style);
    QGraphicsScene scene;
    scene.addItem(&chart);
    chart.setGeometry(QRectF(0, 0, 900, 500));
    // A wide band, a narrow one, and one a sliver wide.
    chart.Show(0, 1000, {Line(0, 1000)},
               {{1, 0, 700}, {4, 700, 760}, {254, 760, 999}, {255, 999, 1000}});
    chart.layout()->activate();
    const std::vector<QString> labels = chart.BandLabels();
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0].toStdString(), "Constant Current");
    EXPECT_TRUE(labels[1].endsWith(QChar(0x2026))) << labels[1].toStdString();
    EXPECT_EQ(labels.size(), 3u) << "the sliver has no name";
    // A picture has no pointer: the legend names the modes no band names whole.
    std::map<std::string, bool> inLegend;
    for (QLegendMarker* m : chart.legend()->markers()) {
        inLegend[m->label().toStdString()] = m->isVisible();
    }
    EXPECT_FALSE(inLegend["Constant Current"]);
    EXPECT_TRUE(inLegend["Constant Voltage"]);
    EXPECT_TRUE(inLegend["Mode 255"]);
    EXPECT_TRUE(inLegend["Volts"]);
    scene.removeItem(&chart);
}

} // namespace
