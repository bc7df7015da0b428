#include "charts/charge_chart.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QCursor>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgGenerator>
#include <QtWidgets/QGraphicsLayout>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSimpleTextItem>
#include <QtWidgets/QToolTip>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

constexpr double kSecondsBelow = 2 * 60; // a shorter span is shown in seconds
constexpr double kHoursAbove = 3 * 3600; // a longer one in hours

QColor ColourOf(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                  static_cast<int>(rgb & 0xff));
}

// 1, 2 or 5 times a power of ten, at least `rough`.
double NiceStep(double rough) {
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= rough) {
            return m * power;
        }
    }
    return 10 * power;
}

QString Trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed();
}

} // namespace

ChargeChart::ChargeChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle)
    : curves_(std::move(curves)), modeStyle_(modeStyle), timeAxis_(new QValueAxis),
      bandAxis_(new QValueAxis) {
    setBackgroundRoundness(0);
    legend()->setAlignment(Qt::AlignRight);
    timeAxis_->setLabelFormat("%g");
    timeAxis_->setTickType(QValueAxis::TicksDynamic);
    timeAxis_->setTickAnchor(0);
    addAxis(timeAxis_, Qt::AlignBottom);
    bandAxis_->setRange(0, 1);
    bandAxis_->setVisible(false);
    addAxis(bandAxis_, Qt::AlignRight);

    // Units in order of first use, alternately left and right of the plot.
    // Only the first draws grid lines: the others' would cross them at odd heights.
    for (const ChartCurve& curve : curves_) {
        if (AxisFor(curve.unit) != nullptr) {
            continue;
        }
        auto* axis = new QValueAxis;
        axis->setTitleText(QString::fromStdString(curve.unit));
        axis->setLabelFormat("%g");
        axis->setGridLineVisible(valueAxes_.empty());
        addAxis(axis, valueAxes_.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        valueAxes_.push_back({curve.unit, axis});
    }
    for (const ChartCurve& curve : curves_) {
        auto* series = new QLineSeries;
        series->setName(QString::fromStdString(curve.label));
        QPen pen(ColourOf(curve.rgb));
        pen.setWidthF(1.6);
        series->setPen(pen);
        curveSeries_.push_back(series);
    }
    ReAddSeries();
    QObject::connect(this, &QChart::plotAreaChanged, this, [this] { PlaceBandLabels(); });
    Show(0, 60, {}, {});
}

ChargeChart::~ChargeChart() {
    QToolTip::hideText();
}

QValueAxis* ChargeChart::AxisFor(const std::string& unit) const {
    for (const Axis& a : valueAxes_) {
        if (a.unit == unit) {
            return a.axis;
        }
    }
    return nullptr;
}

// Series of the same kind are drawn in the order they were added: the bands
// go first so that every curve lies over them.
void ChargeChart::ReAddSeries() {
    for (QAbstractSeries* s : series()) {
        removeSeries(s);
    }
    for (auto& [code, area] : bandSeries_) {
        addSeries(area);
        area->attachAxis(timeAxis_);
        area->attachAxis(bandAxis_);
    }
    for (std::size_t i = 0; i < curveSeries_.size(); ++i) {
        addSeries(curveSeries_[i]);
        curveSeries_[i]->attachAxis(timeAxis_);
        curveSeries_[i]->attachAxis(AxisFor(curves_[i].unit));
    }
}

void ChargeChart::Show(double from, double to, std::vector<QList<QPointF>> curves,
                       std::vector<Band> bands) {
    if (!(to > from)) {
        to = from + 60;
    }
    const double span = to - from;
    secondsPerUnit_ = span < kSecondsBelow ? 1 : (span > kHoursAbove ? 3600 : 60);
    timeAxis_->setTitleText(secondsPerUnit_ == 1    ? "Elapsed charging time (s)"
                            : secondsPerUnit_ == 60 ? "Elapsed charging time (min)"
                                                    : "Elapsed charging time (h)");
    timeAxis_->setRange(from / secondsPerUnit_, to / secondsPerUnit_);
    timeAxis_->setTickInterval(NiceStep(span / secondsPerUnit_ / 8));

    // Each axis spans the values of its curves, with a little room; the
    // points keep every curve's lowest and highest value.
    std::map<std::string, std::pair<double, double>> ranges;
    for (std::size_t c = 0; c < curveSeries_.size(); ++c) {
        QList<QPointF> points = c < curves.size() ? std::move(curves[c]) : QList<QPointF>{};
        auto& [low, high] =
            ranges
                .try_emplace(curves_[c].unit, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity())
                .first->second;
        for (QPointF& p : points) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
            p.setX(p.x() / secondsPerUnit_);
        }
        curveSeries_[c]->replace(points);
    }
    for (const Axis& a : valueAxes_) {
        auto [low, high] = ranges[a.unit];
        if (!(low <= high)) {
            low = 0;
            high = 1;
        }
        const double room = high > low ? (high - low) * 0.05 : 1;
        a.axis->setRange(low - room, high + room);
        a.axis->applyNiceNumbers();
    }

    bands_ = std::move(bands);
    std::map<unsigned, QList<QPointF>> outlines;
    for (const Band& band : bands_) {
        const double a = band.start / secondsPerUnit_;
        const double b = band.end / secondsPerUnit_;
        outlines[band.code].append({QPointF(a, 0), QPointF(a, 1), QPointF(b, 1), QPointF(b, 0)});
    }
    bool changed = false;
    for (auto it = bandSeries_.begin(); it != bandSeries_.end();) {
        if (outlines.count(it->first) == 0) {
            removeSeries(it->second);
            delete it->second;
            it = bandSeries_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [code, outline] : outlines) {
        auto found = bandSeries_.find(code);
        if (found == bandSeries_.end()) {
            const ChartMode mode = modeStyle_(code);
            auto* upper = new QLineSeries;
            auto* area = new QAreaSeries(upper);
            upper->setParent(area);
            area->setName(Trimmed(mode.name));
            area->setBrush(ColourOf(mode.rgb));
            area->setPen(Qt::NoPen);
            // A band too narrow for its name tells it under the pointer.
            QObject::connect(
                area, &QAreaSeries::hovered, this,
                [this, code = code](const QPointF&, bool state) { ShowBandName(code, state); });
            found = bandSeries_.emplace(code, area).first;
            changed = true;
        }
        found->second->upperSeries()->replace(outline);
    }
    if (changed) {
        ReAddSeries();
    }
    PlaceBandLabels();
}

void ChargeChart::ShowBandName(unsigned code, bool hovered) {
    if (hovered) {
        QToolTip::showText(QCursor::pos(), Trimmed(modeStyle_(code).name));
    } else {
        QToolTip::hideText();
    }
}

std::vector<QString> ChargeChart::BandLabels() const {
    std::vector<QString> texts;
    for (const QGraphicsSimpleTextItem* label : bandLabels_) {
        texts.push_back(label->text());
    }
    return texts;
}

// Each band carries its mode's name across the top of the plot, shortened
// where the band is narrower; a band too narrow even for a few letters has
// none (the pointer resting on it shows the name).
void ChargeChart::PlaceBandLabels() {
    for (QGraphicsSimpleTextItem* label : bandLabels_) {
        delete label;
    }
    bandLabels_.clear();
    const QRectF area = plotArea();
    std::set<QString> named; // the modes' names shown whole on a band
    // The legend is for the curves, and for the modes that no band names
    // whole: a still picture has no pointer to rest on a band. (The legend
    // below takes height, never the width the names need.)
    const auto showInLegend = [&] {
        for (auto& [code, series] : bandSeries_) {
            for (QLegendMarker* marker : legend()->markers(series)) {
                const bool visible = named.count(Trimmed(modeStyle_(code).name)) == 0;
                if (marker->isVisible() != visible) {
                    marker->setVisible(visible);
                }
            }
        }
    };
    if (area.isEmpty()) {
        showInLegend();
        return;
    }
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetricsF metrics(font);
    const double from = timeAxis_->min();
    const double to = timeAxis_->max();
    const double shortest = metrics.horizontalAdvance(QStringLiteral("Mo…"));
    double freeFrom = area.left(); // labels never overlap
    for (const Band& band : bands_) {
        const double a = std::max(band.start / secondsPerUnit_, from);
        const double b = std::min(band.end / secondsPerUnit_, to);
        if (b <= a) {
            continue;
        }
        const double left =
            std::max(area.left() + (a - from) / (to - from) * area.width(), freeFrom);
        const double right = area.left() + (b - from) / (to - from) * area.width();
        const double room = right - left - 6;
        if (room < shortest) {
            continue;
        }
        const QString whole = Trimmed(modeStyle_(band.code).name);
        const QString name = metrics.elidedText(whole, Qt::ElideRight, room);
        if (name == whole) {
            named.insert(whole);
        }
        const double width = metrics.horizontalAdvance(name);
        auto* label = new QGraphicsSimpleTextItem(name, this);
        label->setFont(font);
        label->setBrush(QColor(0x40, 0x40, 0x40));
        label->setZValue(100);
        label->setPos(left + (right - left - width) / 2, area.top() + 3);
        bandLabels_.push_back(label);
        freeFrom = left + (right - left + width) / 2 + 2;
    }
    showInLegend();
}

bool SaveChargeChart(ChargeChart& chart, QSize size, const QString& path, QString& error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != "png" && suffix != "svg") {
        error = "'" + path + "' names neither a .png nor a .svg file";
        return false;
    }
    // Never through a final symbolic link: the image would land on its target.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = "cannot write '" + path + "': " +
                (errno == ELOOP ? QString("it is a symbolic link, and output is not written "
                                          "through one")
                                : QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QGraphicsScene scene;
    scene.addItem(&chart);
    chart.setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    // The legend's markers and the layout follow the series through posted events.
    QCoreApplication::sendPostedEvents();
    chart.layout()->activate();
    QCoreApplication::sendPostedEvents();
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    // Encoded in memory, then written here: a write that fails (a full disk,
    // a file-size limit) is told with its reason, never inside an encoder.
    QBuffer encoded;
    bool ok = encoded.open(QIODevice::WriteOnly);
    if (ok && suffix == "png") {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, rect, rect);
        painter.end();
        ok = image.save(&encoded, "PNG");
    } else if (ok) {
        QSvgGenerator svg;
        svg.setOutputDevice(&encoded);
        svg.setSize(size);
        svg.setViewBox(rect);
        svg.setTitle(chart.title());
        QPainter painter;
        ok = painter.begin(&svg);
        if (ok) {
            painter.setRenderHint(QPainter::Antialiasing);
            scene.render(&painter, rect, rect);
            ok = painter.end();
        }
    }
    scene.removeItem(&chart);
    if (!ok) {
        ::close(fd);
        error = "cannot write '" + path + "': drawing failed";
        return false;
    }
    const QByteArray& bytes = encoded.data();
    qsizetype done = 0;
    int failure = 0;
    while (done < bytes.size() && failure == 0) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        error = "cannot write '" + path + "': " + QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    return true;
}
