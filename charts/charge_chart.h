// A chart of charge curves against elapsed time, the charge modes as coloured
// bands with their names along their tops. It draws what it is given (points
// already thinned, bands already found) as plain values, so the host layer
// needs no telemetry types. GUI thread only.
#pragma once

#include <QtCharts/QChart>
#include <QtCharts/QValueAxis>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QAreaSeries;
class QGraphicsSimpleTextItem;
class QLineSeries;

struct ChartCurve {
    std::string label;
    std::string unit; // curves of one unit share an axis
    std::uint32_t rgb;
};

// What a charge mode code looks like: the name on its band and its colour.
struct ChartMode {
    std::string name;
    std::uint32_t rgb;
};
using ChartModeStyle = ChartMode (*)(unsigned code);

class ChargeChart : public QChart {
  public:
    ChargeChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle);
    ~ChargeChart() override;

    // The charge modes shown, as bands: first and end time in seconds.
    struct Band {
        unsigned code;
        double start;
        double end;
    };
    // Shows the span from `from` to `to` seconds, the points (seconds, value)
    // of each curve, already thinned (missing curves are empty), and the
    // bands. The time axis is in s, min or h, whichever suits the span.
    void Show(double from, double to, std::vector<QList<QPointF>> curves, std::vector<Band> bands);

    const std::vector<Band>& Bands() const { return bands_; }
    // Seconds per unit of the time axis: 1, 60 or 3600.
    double SecondsPerUnit() const { return secondsPerUnit_; }
    QValueAxis* TimeAxis() const { return timeAxis_; }
    // The name on each band, as shown (shortened where the band is narrow;
    // bands too narrow for any have none).
    std::vector<QString> BandLabels() const;

  private:
    struct Axis {
        std::string unit;
        QValueAxis* axis;
    };
    QValueAxis* AxisFor(const std::string& unit) const;
    void ReAddSeries();
    void PlaceBandLabels();
    void ShowBandName(unsigned code, bool hovered);

    std::vector<ChartCurve> curves_;
    ChartModeStyle modeStyle_;

    QValueAxis* timeAxis_;
    QValueAxis* bandAxis_;
    std::vector<Axis> valueAxes_;
    std::vector<QLineSeries*> curveSeries_;
    std::map<unsigned, QAreaSeries*> bandSeries_;
    std::vector<Band> bands_;
    std::vector<QGraphicsSimpleTextItem*> bandLabels_;
    double secondsPerUnit_ = 60;
};

// Shows prepared chart data of any record with `from` and `to` (seconds),
// `curves` (per curve, points with `seconds` and `value`) and `runs` (with
// `code`, `start` and `end`), such as the core's ChargeChartData.
template <typename Data> void ShowChartData(ChargeChart& chart, const Data& data) {
    std::vector<QList<QPointF>> curves;
    curves.reserve(data.curves.size());
    for (const auto& curve : data.curves) {
        QList<QPointF>& points = curves.emplace_back();
        points.reserve(static_cast<qsizetype>(curve.size()));
        for (const auto& p : curve) {
            points.append(QPointF(p.seconds, p.value));
        }
    }
    std::vector<ChargeChart::Band> bands;
    bands.reserve(data.runs.size());
    for (const auto& run : data.runs) {
        bands.push_back({run.code, run.start, run.end});
    }
    chart.Show(data.from, data.to, std::move(curves), std::move(bands));
}

// Draws the chart at `size` into `path`: PNG or SVG by its extension (any
// case). False with a message naming the file and the reason when the
// extension is neither or the file cannot be written.
bool SaveChargeChart(ChargeChart& chart, QSize size, const QString& path, QString& error);
