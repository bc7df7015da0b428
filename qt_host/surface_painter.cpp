/*
 * Paints a surface's logged text, lines and bitmaps into a QImage, with two fonts fitted to the
 * character cell. A canvas compares the surface's counters with those it saw last, and hands only
 * the new operations to its OpPainter. That painter remembers what it put where, skips what still
 * shows unchanged, and returns the region it touched. RenderSurface paints everything held in one
 * go instead. Fonts and text layouts are built on first use and kept for the life of the process,
 * so a GUI application must exist before anything is measured or painted.
 */
#include "qt_host/surface_painter.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "platform/resource.h"
#include "qt_host/runtime_dir.h"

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
        // One pixel of width weighs as much as 100 of height, since a wrong advance adds up along
        // a line: a size 3 pixels too tall scores 3 and beats one that is 1 pixel too wide, which
        // scores 100. On a tie the smaller size stays.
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
    // An advance of 7.8 in a cell of 8, for example, gets a spacing of 0.2; a wider glyph gets a
    // negative one.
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
        // Sizes are tried upwards, so the last one that fitted is the largest. If not even the
        // first fits, the font keeps its default size.
        if (QFontMetrics(f).height() > kCellHeight) {
            break;
        }
        best = f;
    }
    return best;
}

// A frame's texts are bytes: a NUL shows as a blank, keeping its place.
QString Latin1(const std::string& text) {
    // The length is passed explicitly, or the text would end at its first NUL.
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QChar(0), QChar(' '));
    return s;
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Each (font, text) laid out once: a page redraws the same few hundred texts.
class TextLayouts {
  public:
    // The reference holds until a later call for the same font empties the cache, so use it before
    // asking for another layout. Mere insertions do not move the stored layouts.
    const QStaticText& Of(bool fixed, const std::string& text) {
        auto& cache = fixed ? fixed_ : system_;
        auto it = cache.find(text);
        if (it != cache.end()) {
            return it->second;
        }
        if (cache.size() >= kMaxTexts) {
            cache.clear(); // live values seldom repeat beyond this
        }
        QStaticText layout(Latin1(text));
        layout.setTextFormat(Qt::PlainText);
        layout.setPerformanceHint(QStaticText::AggressiveCaching);
        // Prepared with the font that PaintText sets; with a different one Qt would have to lay
        // the text out again when drawing.
        layout.prepare(QTransform(), fixed ? Fonts().fixed : Fonts().system);
        return cache.emplace(text, std::move(layout)).first->second;
    }

  private:
    static constexpr std::size_t kMaxTexts = 4096;
    std::unordered_map<std::string, QStaticText> fixed_;
    std::unordered_map<std::string, QStaticText> system_;
};

TextLayouts& Layouts() {
    static TextLayouts layouts;
    return layouts;
}

// Where a layout's top goes so that its baseline lies at the font's whole-pixel ascent.
qreal TopOffset(bool fixed) {
    // drawStaticText is given the top of the text, not its baseline. If an ascent of 11.6 is
    // rounded to 12, an offset of 0.4 puts the baseline 12 pixels below the operation's y.
    static const qreal fixedTop = Fonts().fixedAscent - QFontMetricsF(Fonts().fixed).ascent();
    static const qreal systemTop = Fonts().systemAscent - QFontMetricsF(Fonts().system).ascent();
    return fixed ? fixedTop : systemTop;
}

// Fixed text takes one cell per byte, so 5 bytes cover 40 pixels. System text is rounded up, so
// that the background also reaches under the last part of a pixel.
int TextWidth(const win::DrawOp& op, const QStaticText& layout) {
    return op.font == win::Font::Fixed ? kCellWidth * static_cast<int>(op.text.size())
                                       : static_cast<int>(std::ceil(layout.size().width()));
}

// The pixels an operation covers.
QRect OpRect(const win::DrawOp& op) {
    switch (op.kind) {
    case win::DrawOp::Kind::Text:
        if (op.HasField()) {
            // A field's right and bottom edges lie outside it, while QRect's corner points lie
            // inside: left 10 and right 50 cover pixels 10 to 49.
            return QRect(QPoint(op.fieldLeft, op.fieldTop),
                         QPoint(op.fieldRight - 1, op.fieldBottom - 1));
        }
        return QRect(op.x, op.y, TextWidth(op, Layouts().Of(op.font == win::Font::Fixed, op.text)),
                     kCellHeight);
    case win::DrawOp::Kind::Line:
        // A line may run right to left or upwards, so its corners are sorted first.
        return QRect(QPoint(std::min(op.x, op.x2), std::min(op.y, op.y2)),
                     QPoint(std::max(op.x, op.x2), std::max(op.y, op.y2)));
    case win::DrawOp::Kind::Bitmap:
        // For a bitmap x2 and y2 are its width and height, not a second point.
        return QRect(op.x, op.y, op.x2, op.y2);
    }
    return {};
}

// Opaque text unless `transparent`: its width of background, then its ink.
void PaintText(QPainter& painter, const win::DrawOp& op, QColor background, bool transparent) {
    const bool fixed = op.font == win::Font::Fixed;
    const QStaticText& layout = Layouts().Of(fixed, op.text);
    if (!transparent) {
        painter.fillRect(op.x, op.y, TextWidth(op, layout), kCellHeight, background);
    }
    painter.setFont(fixed ? Fonts().fixed : Fonts().system);
    painter.drawStaticText(QPointF(op.x, op.y + TopOffset(fixed)), layout);
}

// The line from (x, y) to (x2, y2), its end point left out.
void PaintLine(QPainter& painter, const win::DrawOp& op) {
    const int dx = op.x2 - op.x;
    const int dy = op.y2 - op.y;
    // Without this the branch below would still draw one pixel for a line of no length.
    if (dx == 0 && dy == 0) {
        return;
    }
    if (dx == 0 || dy == 0) {
        // Qt draws the end point too, so the end is moved back one pixel: 10 to 20 paints 10 to
        // 19, and 20 to 10 paints 20 down to 11.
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

void PaintPlain(QPainter& painter, const win::DrawOp& op, QColor background) {
    switch (op.kind) {
    case win::DrawOp::Kind::Text:
        PaintText(painter, op, background, false);
        break;
    case win::DrawOp::Kind::Line:
        PaintLine(painter, op);
        break;
    case win::DrawOp::Kind::Bitmap:
        PaintBitmap(painter, op);
        break;
    }
}

// Decides whether a repaint can be skipped, so a new DrawOp field that affects the look must be
// compared here too. Texts are compared by content, bitmaps by address.
bool SameOp(const win::DrawOp& a, const win::DrawOp& b) {
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.x2 == b.x2 && a.y2 == b.y2 &&
           a.font == b.font && a.text == b.text && a.bitmap == b.bitmap && a.srcX == b.srcX &&
           a.srcY == b.srcY && a.fieldLeft == b.fieldLeft && a.fieldRight == b.fieldRight &&
           a.fieldTop == b.fieldTop && a.fieldBottom == b.fieldBottom;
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
            // The top byte makes the pixel opaque. A negative index, which has no palette entry,
            // becomes black.
            image.setPixel(x, y, 0xFF000000u | (index < 0 ? 0u : win::kPalette16[index]));
        }
    }
    return image;
}

QImage IconImage(const win::BitmapResource& icon, int size) {
    const QImage image = BitmapImage(icon);
    // Whole multiples keep hard pixel edges: 32 to 64 only doubles each pixel, while 32 to 48 or
    // to 16 is smoothed. The icon's width and height must not be zero.
    const bool whole = size % icon.width == 0 && size % icon.height == 0;
    return image.scaled(size, size, Qt::IgnoreAspectRatio,
                        whole ? Qt::FastTransformation : Qt::SmoothTransformation);
}

OpPainter::OpPainter(QColor background) : background_(background) {}

// Must go with each wipe of the image, or Paint would skip operations that no longer show.
void OpPainter::Reset() {
    shown_.clear();
}

QRegion OpPainter::Paint(QImage& image, std::span<const win::DrawOp> ops) {
    QRegion changed;
    if (ops.empty()) {
        return changed;
    }
    QPainter painter(&image);
    // Without antialiasing ink stays on whole pixels, and the zero pen width draws lines one pixel
    // wide.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(TextColour(), 0));
    for (const win::DrawOp& op : ops) {
        // The text itself is not part of the place: "13" drawn where "12" stood finds the old
        // entry, differs from it and replaces it. Lines and bitmaps also count their x2 and y2, so
        // two lines from one start with different ends are kept apart.
        const Place place{static_cast<int>(op.kind),
                          op.x,
                          op.y,
                          op.kind == win::DrawOp::Kind::Text ? 0 : op.x2,
                          op.kind == win::DrawOp::Kind::Text ? 0 : op.y2,
                          static_cast<int>(op.font),
                          op.HasField()};
        const auto it = shown_.find(place);
        if (it != shown_.end() && it->second.intact && SameOp(it->second.op, op)) {
            continue;
        }
        changed += PaintOne(painter, op, place);
    }
    return changed;
}

// A field leaves the other entries' intact marks alone, because the labels under it have just been
// redrawn. The same label logged again is then skipped and does not wipe out the value; a plain
// operation, in contrast, unmarks whatever it touches.
QRect OpPainter::PaintOne(QPainter& painter, const win::DrawOp& op, const Place& place) {
    const QRect rect = OpRect(op);
    if (op.HasField()) {
        // The field anew: the background, the ink of the labels and rules
        // that reach into it, then the value over them.
        painter.save();
        // Keeps a value longer than its field, and the labels redrawn here, from spilling outside
        // it.
        painter.setClipRect(rect);
        painter.fillRect(rect, background_);
        for (const auto& [other, shown] : shown_) {
            // Other fields are left out, as this would bring back old values.
            if (!other.field && shown.rect.intersects(rect)) {
                PaintPlain(painter, shown.op, background_);
            }
        }
        PaintText(painter, op, background_, true);
        painter.restore();
    } else {
        PaintPlain(painter, op, background_);
        // Whatever lay under it no longer shows as it was painted.
        for (auto& [other, shown] : shown_) {
            if (shown.rect.intersects(rect)) {
                shown.intact = false;
            }
        }
    }
    // Stored after the loop above, which would otherwise unmark an earlier entry for this same
    // place and leave it so.
    shown_[place] = Shown{op, rect, true};
    return rect;
}

// The painter is a fresh one, so nothing already in the image is taken as shown; only repeats
// within ops can be skipped.
void PaintOps(QImage& image, std::span<const win::DrawOp> ops, QColor background) {
    OpPainter(background).Paint(image, ops);
}

SurfaceCanvas::SurfaceCanvas(QColor background, QSize size)
    : background_(background), image_(size, QImage::Format_RGB32), painter_(background) {
    // A new QImage's pixels are uninitialised until filled.
    image_.fill(background_);
}

// The erasure check comes first, as it wipes the image and resets the count that the fresh
// operations are worked out from.
QRegion SurfaceCanvas::Update(const win::Surface& surface) {
    QRegion changed;
    if (surface.Erasures() != erasuresSeen_) {
        erasuresSeen_ = surface.Erasures();
        image_.fill(background_);
        painter_.Reset();
        // What the surface still holds was all drawn since the erasure.
        opsPainted_ = surface.OpsLogged() - surface.Ops().size();
        changed += image_.rect();
    }
    const auto& ops = surface.Ops();
    // The newest operations are at the end of the list. With 130 logged and 120 painted, the last
    // 10 are fresh; if the surface holds only 4, those 4 are painted.
    const std::uint64_t fresh =
        std::min<std::uint64_t>(surface.OpsLogged() - opsPainted_, ops.size());
    if (fresh > 0) {
        changed += painter_.Paint(image_, std::span(ops).last(static_cast<std::size_t>(fresh)));
    }
    opsPainted_ = surface.OpsLogged();
    return changed;
}

void SurfaceCanvas::Grow(QSize size) {
    // Each side takes the larger value, so the image never shrinks: 640 by 400 asked to hold 600
    // by 480 becomes 640 by 480.
    const QSize grown = image_.size().expandedTo(size);
    if (grown == image_.size()) {
        return;
    }
    QImage bigger(grown, QImage::Format_RGB32);
    bigger.fill(background_);
    // The temporary painter ends with this statement, before the image it paints on is moved.
    QPainter(&bigger).drawImage(0, 0, image_);
    image_ = std::move(bigger);
}

QImage RenderSurface(const win::Surface& surface, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(WindowColour());
    PaintOps(image, surface.Ops(), WindowColour());
    return image;
}

// QGuiApplication keeps references to argc and argv, so they must live as long as it does. Members
// are destroyed in reverse order, which takes the application down first.
struct OffscreenGui::App {
    int argc = 1;
    char name[8] = "evtool";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
};

OffscreenGui::OffscreenGui() {
    // A process can have only one application object, so an existing one is left in use.
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    // Qt reads both settings while the application is constructed, so they are made before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EnsureRuntimeDir();
    app_ = new App;
    app_->app = std::make_unique<QGuiApplication>(app_->argc, app_->argv);
}

OffscreenGui::~OffscreenGui() {
    delete app_;
}

} // namespace qthost
