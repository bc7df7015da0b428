// A chart of charge curves against elapsed time, the charge modes as coloured
// bands with their names behind them. It takes plain values (labels, numbers,
// mode codes), so the host layer needs no telemetry types. GUI thread only.
#pragma once

#include <QtCharts/QChart>
#include <QtCharts/QValueAxis>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <cstdint>
#include <deque>
#include <map>
#include <span>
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
    // With `windowSeconds` above 0 only the samples of that last stretch of
    // time are kept and shown (live trends); with 0 every sample is.
    ChargeChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle, double windowSeconds = 0);
    ~ChargeChart() override;

    // One sample: its time in seconds (not before the last one's), a value per
    // curve (missing ones are 0, extra ones ignored) and its charge mode code.
    // The drawing follows within a fifth of a second, or at Refresh().
    void Append(double seconds, std::span<const double> values, unsigned modeCode);
    void Clear();
    // Redraws from the samples held now. Long series are thinned to the
    // lowest and highest value of each of about a thousand stretches of time,
    // so peaks stay visible.
    void Refresh();

    std::size_t SampleCount() const { return seconds_.size(); }
    // The charge modes shown, as bands: first and end time in seconds.
    struct Band {
        unsigned code;
        double start;
        double end;
    };
    const std::vector<Band>& Bands() const { return bands_; }

  private:
    struct Axis {
        std::string unit;
        QValueAxis* axis;
    };
    QValueAxis* AxisFor(const std::string& unit) const;
    void ReAddSeries();
    void PlaceBandLabels();

    std::vector<ChartCurve> curves_;
    ChartModeStyle modeStyle_;
    double window_;

    std::deque<double> seconds_;
    std::deque<unsigned> modes_;
    std::vector<std::deque<double>> values_; // per curve

    QValueAxis* timeAxis_;
    QValueAxis* bandAxis_;
    std::vector<Axis> valueAxes_;
    std::vector<QLineSeries*> curveSeries_;
    std::map<unsigned, QAreaSeries*> bandSeries_;
    std::vector<Band> bands_;
    std::vector<QGraphicsSimpleTextItem*> bandLabels_;
    double secondsPerUnit_ = 60;
    QTimer refresh_;
};

// Draws the chart at `size` into `path`: PNG or SVG by its extension (any
// case). False with a message naming the file and the reason when the
// extension is neither or the file cannot be written.
bool SaveChargeChart(ChargeChart& chart, QSize size, const QString& path, QString& error);
