#include "qt_host/surface_painter.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "platform/resource.h"

namespace qthost {

namespace {

constexpr int kCellWidth = win::Surface::kCellWidth;
constexpr int kCellHeight = win::Surface::kCellHeight;

// The pixel size of `family` whose whole-pixel advance and height are the
// cell's; the nearest advance when none is.
QFont FixedFont(bool& exact) {
    QFont best;
    int bestDistance = 1 << 30;
    exact = false;
    for (int px = 6; px <= 32; ++px) {
        QFont f("DejaVu Sans Mono");
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(px);
        const QFontMetrics m(f);
        const int distance = std::abs(m.horizontalAdvance('M') - kCellWidth) * 100 +
                             std::abs(m.height() - kCellHeight);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = f;
        }
    }
    exact = bestDistance == 0;
    // Glyph advances are fractional: spacing makes every cell exactly 8 px.
    const qreal advance = QFontMetricsF(best).horizontalAdvance('M');
    best.setLetterSpacing(QFont::AbsoluteSpacing, kCellWidth - advance);
    return best;
}

// A sans face of the fixed font's line height.
QFont SystemFont() {
    QFont best("DejaVu Sans");
    best.setStyleHint(QFont::SansSerif);
    for (int px = 6; px <= 32; ++px) {
        QFont f("DejaVu Sans");
        f.setStyleHint(QFont::SansSerif);
        f.setPixelSize(px);
        if (QFontMetrics(f).height() > kCellHeight) {
            break;
        }
        best = f;
    }
    return best;
}

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

void PaintText(QPainter& painter, const win::DrawOp& op, QColor background) {
    const SurfaceFonts& fonts = Fonts();
    const bool fixed = op.font == win::Font::Fixed;
    const QString text = Latin1(op.text);
    const QFont& font = fixed ? fonts.fixed : fonts.system;
    const int width = fixed ? kCellWidth * static_cast<int>(op.text.size())
                            : QFontMetrics(font).horizontalAdvance(text);
    painter.fillRect(op.x, op.y, width, kCellHeight, background);
    painter.setFont(font);
    painter.drawText(op.x, op.y + (fixed ? fonts.fixedAscent : fonts.systemAscent), text);
}

// The line from (x, y) to (x2, y2), its end point left out.
void PaintLine(QPainter& painter, const win::DrawOp& op) {
    const int dx = op.x2 - op.x;
    const int dy = op.y2 - op.y;
    if (dx == 0 && dy == 0) {
        return;
    }
    if (dx == 0 || dy == 0) {
        painter.drawLine(op.x, op.y, op.x2 - Sign(dx), op.y2 - Sign(dy));
    } else {
        painter.drawLine(op.x, op.y, op.x2, op.y2);
    }
}

void PaintBitmap(QPainter& painter, const win::DrawOp& op) {
    if (op.bitmap == nullptr) {
        return;
    }
    painter.drawImage(QPoint(op.x, op.y), BitmapImage(*op.bitmap),
                      QRect(op.srcX, op.srcY, op.x2, op.y2));
}

} // namespace

const SurfaceFonts& Fonts() {
    static const SurfaceFonts fonts = [] {
        SurfaceFonts f;
        f.fixed = FixedFont(f.fixedExact);
        f.system = SystemFont();
        f.fixedAscent = QFontMetrics(f.fixed).ascent();
        f.systemAscent = QFontMetrics(f.system).ascent();
        return f;
    }();
    return fonts;
}

QColor WindowColour() {
    return QColor(0xFF, 0xFF, 0xFF);
}

QColor TextColour() {
    return QColor(0, 0, 0);
}

QImage BitmapImage(const win::BitmapResource& bitmap) {
    QImage image(bitmap.width, bitmap.height, QImage::Format_RGB32);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const int index = win::BitmapPixel(bitmap, x, y);
            image.setPixel(x, y, 0xFF000000u | (index < 0 ? 0u : win::kPalette16[index]));
        }
    }
    return image;
}

QImage IconImage(const win::BitmapResource& icon, int size) {
    const QImage image = BitmapImage(icon);
    const bool whole = size % icon.width == 0 && size % icon.height == 0;
    return image.scaled(size, size, Qt::IgnoreAspectRatio,
                        whole ? Qt::FastTransformation : Qt::SmoothTransformation);
}

void PaintOps(QImage& image, std::span<const win::DrawOp> ops, QColor background) {
    if (ops.empty()) {
        return;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(TextColour(), 0));
    for (const win::DrawOp& op : ops) {
        switch (op.kind) {
        case win::DrawOp::Kind::Text:
            PaintText(painter, op, background);
            break;
        case win::DrawOp::Kind::Line:
            PaintLine(painter, op);
            break;
        case win::DrawOp::Kind::Bitmap:
            PaintBitmap(painter, op);
            break;
        }
    }
}

SurfaceCanvas::SurfaceCanvas(QColor background, QSize size)
    : background_(background), image_(size, QImage::Format_RGB32) {
    image_.fill(background_);
}

bool SurfaceCanvas::Update(const win::Surface& surface) {
    bool changed = false;
    if (surface.Erasures() != erasuresSeen_) {
        erasuresSeen_ = surface.Erasures();
        image_.fill(background_);
        // What the surface still holds was all drawn since the erasure.
        opsPainted_ = surface.OpsLogged() - surface.Ops().size();
        changed = true;
    }
    const auto& ops = surface.Ops();
    const std::uint64_t fresh =
        std::min<std::uint64_t>(surface.OpsLogged() - opsPainted_, ops.size());
    if (fresh > 0) {
        PaintOps(image_, std::span(ops).last(static_cast<std::size_t>(fresh)), background_);
        changed = true;
    }
    opsPainted_ = surface.OpsLogged();
    return changed;
}

void SurfaceCanvas::Grow(QSize size) {
    const QSize grown = image_.size().expandedTo(size);
    if (grown == image_.size()) {
        return;
    }
    QImage bigger(grown, QImage::Format_RGB32);
    bigger.fill(background_);
    QPainter(&bigger).drawImage(0, 0, image_);
    image_ = std::move(bigger);
}

QImage RenderSurface(const win::Surface& surface, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(WindowColour());
    PaintOps(image, surface.Ops(), WindowColour());
    return image;
}

struct OffscreenGui::App {
    int argc = 1;
    char name[8] = "evtool";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
};

OffscreenGui::OffscreenGui() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new App;
    app_->app = std::make_unique<QGuiApplication>(app_->argc, app_->argv);
}

OffscreenGui::~OffscreenGui() {
    delete app_;
}

} // namespace qthost
