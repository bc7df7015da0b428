#include "charts/charge_chart.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgGenerator>
#include <QtWidgets/QGraphicsLayout>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSimpleTextItem>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kStretches = 1000;
constexpr double kHoursAbove = 3 * 3600; // a longer span is shown in hours
constexpr int kRefreshMs = 200;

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

ChargeChart::ChargeChart(std::vector<ChartCurve> curves, ChartModeStyle modeStyle,
                         double windowSeconds)
    : curves_(std::move(curves)), modeStyle_(modeStyle), window_(windowSeconds),
      values_(curves_.size()), timeAxis_(new QValueAxis), bandAxis_(new QValueAxis) {
    setBackgroundRoundness(0);
    legend()->setAlignment(Qt::AlignBottom);
    timeAxis_->setLabelFormat("%g");
    timeAxis_->setTickType(QValueAxis::TicksDynamic);
    timeAxis_->setTickAnchor(0);
    addAxis(timeAxis_, Qt::AlignBottom);
    bandAxis_->setRange(0, 1);
    bandAxis_->setVisible(false);
    addAxis(bandAxis_, Qt::AlignRight);

    // Units in order of first use, alternately left and right of the plot.
    for (const ChartCurve& curve : curves_) {
        if (AxisFor(curve.unit) != nullptr) {
            continue;
        }
        auto* axis = new QValueAxis;
        axis->setTitleText(QString::fromStdString(curve.unit));
        axis->setLabelFormat("%g");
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

    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshMs);
    QObject::connect(&refresh_, &QTimer::timeout, this, [this] { Refresh(); });
    QObject::connect(this, &QChart::plotAreaChanged, this, [this] { PlaceBandLabels(); });
    Refresh();
}

ChargeChart::~ChargeChart() = default;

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

void ChargeChart::Append(double seconds, std::span<const double> values, unsigned modeCode) {
    if (!seconds_.empty()) {
        seconds = std::max(seconds, seconds_.back());
    }
    seconds_.push_back(seconds);
    modes_.push_back(modeCode);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i].push_back(i < values.size() ? values[i] : 0.0);
    }
    if (window_ > 0) {
        while (seconds_.front() < seconds - window_) {
            seconds_.pop_front();
            modes_.pop_front();
            for (auto& v : values_) {
                v.pop_front();
            }
        }
    }
    if (!refresh_.isActive()) {
        refresh_.start();
    }
}

void ChargeChart::Clear() {
    seconds_.clear();
    modes_.clear();
    for (auto& v : values_) {
        v.clear();
    }
    Refresh();
}

void ChargeChart::Refresh() {
    refresh_.stop();
    const std::size_t n = seconds_.size();
    const double first = n ? seconds_.front() : 0;
    const double last = n ? seconds_.back() : 0;
    // A live window keeps its width from the start, so the curves run in from the left.
    double from = first;
    double to = std::max(last, first + (window_ > 0 ? window_ : 60));
    if (window_ > 0 && last - first >= window_) {
        from = last - window_;
    }
    secondsPerUnit_ = to - from > kHoursAbove ? 3600 : 60;
    timeAxis_->setTitleText(secondsPerUnit_ == 3600 ? "Elapsed time (h)" : "Elapsed time (min)");
    timeAxis_->setRange(from / secondsPerUnit_, to / secondsPerUnit_);
    timeAxis_->setTickInterval(NiceStep((to - from) / secondsPerUnit_ / 8));

    // The curves, thinned to the lowest and highest value of each stretch;
    // a value that is no number (nothing measured yet) is left out.
    const double stretch = (to - from) / kStretches;
    for (std::size_t c = 0; c < curveSeries_.size(); ++c) {
        QList<QPointF> points;
        const auto& v = values_[c];
        const auto point = [&](std::size_t i) {
            return QPointF(seconds_[i] / secondsPerUnit_, v[i]);
        };
        if (n <= 2 * kStretches) {
            points.reserve(static_cast<qsizetype>(n));
            for (std::size_t i = 0; i < n; ++i) {
                if (!std::isnan(v[i])) {
                    points.append(point(i));
                }
            }
        } else {
            std::size_t i = 0;
            while (i < n) {
                const double end =
                    from + stretch * (std::floor((seconds_[i] - from) / stretch) + 1);
                std::size_t low = n;
                std::size_t high = n;
                for (; i < n && seconds_[i] < end; ++i) {
                    if (!std::isnan(v[i])) {
                        low = low == n || v[i] < v[low] ? i : low;
                        high = high == n || v[i] > v[high] ? i : high;
                    }
                }
                if (low == n) {
                    continue;
                }
                points.append(point(std::min(low, high)));
                if (high != low) {
                    points.append(point(std::max(low, high)));
                }
            }
        }
        curveSeries_[c]->replace(points);
    }

    // Each axis spans the values of its curves, with a little room.
    for (const Axis& a : valueAxes_) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (std::size_t c = 0; c < curves_.size(); ++c) {
            if (curves_[c].unit == a.unit) {
                for (const double x : values_[c]) {
                    if (!std::isnan(x)) {
                        low = std::min(low, x);
                        high = std::max(high, x);
                    }
                }
            }
        }
        if (!(low <= high)) {
            low = 0;
            high = 1;
        }
        const double room = high > low ? (high - low) * 0.05 : 1;
        a.axis->setRange(low - room, high + room);
        a.axis->applyNiceNumbers();
    }

    // The modes as runs: a run lasts until the next begins.
    bands_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (bands_.empty() || bands_.back().code != modes_[i]) {
            if (!bands_.empty()) {
                bands_.back().end = seconds_[i];
            }
            bands_.push_back({modes_[i], seconds_[i], seconds_[i]});
        }
    }
    if (!bands_.empty()) {
        bands_.back().end = last;
    }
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
            found = bandSeries_.emplace(code, area).first;
            changed = true;
        }
        found->second->upperSeries()->replace(outline);
    }
    if (changed) {
        ReAddSeries();
        // The bands carry their names; the legend is for the curves.
        for (auto& [code, area] : bandSeries_) {
            for (QLegendMarker* marker : legend()->markers(area)) {
                marker->setVisible(false);
            }
        }
    }
    PlaceBandLabels();
}

// Each band carries its mode's name at the top of the plot, across it where
// it is wide enough, else upright; a band too narrow even for that has none.
void ChargeChart::PlaceBandLabels() {
    for (QGraphicsSimpleTextItem* label : bandLabels_) {
        delete label;
    }
    bandLabels_.clear();
    const QRectF area = plotArea();
    if (area.isEmpty()) {
        return;
    }
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetricsF metrics(font);
    const double from = timeAxis_->min();
    const double to = timeAxis_->max();
    double freeFrom = area.left(); // labels never overlap
    for (const Band& band : bands_) {
        const double a = std::max(band.start / secondsPerUnit_, from);
        const double b = std::min(band.end / secondsPerUnit_, to);
        if (b <= a) {
            continue;
        }
        const double left = area.left() + (a - from) / (to - from) * area.width();
        const double right = area.left() + (b - from) / (to - from) * area.width();
        const QString name = Trimmed(modeStyle_(band.code).name);
        const double width = metrics.horizontalAdvance(name);
        const double height = metrics.height();
        const bool across = right - left >= width + 6;
        const double needed = across ? width : height;
        const double x = left + (right - left - needed) / 2;
        if (right - left < height + 2 || x < freeFrom) {
            continue;
        }
        auto* label = new QGraphicsSimpleTextItem(name, this);
        label->setFont(font);
        label->setBrush(QColor(0x40, 0x40, 0x40));
        label->setZValue(100);
        if (across) {
            label->setPos(x, area.top() + 3);
        } else {
            label->setRotation(90);
            label->setPos(x + height, area.top() + 3);
        }
        bandLabels_.push_back(label);
        freeFrom = x + needed + 2;
    }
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
    chart.Refresh();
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
