// The desktop host's painter: a window's surface drawn into an image at its
// pixel positions, the same for the window and for offscreen pictures. Needs
// a QGuiApplication for its fonts.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <compare>
#include <cstdint>
#include <map>
#include <span>

#include "platform/surface.h"

class QPainter;

namespace win {
struct BitmapResource;
}

namespace qthost {

// The two stock fonts. `fixed` advances exactly 8 px per character and its
// line is 15 px: the pixel size is picked at start-up by its QFontMetrics.
struct SurfaceFonts {
    QFont fixed;
    QFont system;
    int fixedAscent = 0;
    int systemAscent = 0;
    // False when no pixel size of the face gave those metrics; the nearest is
    // used then, spaced to 8 px.
    bool fixedExact = false;
};
const SurfaceFonts& Fonts();

// The window colour text is drawn opaque on, and the text and line colour.
QColor WindowColour();
QColor TextColour();

// What a page needs: 80 columns of 8 px, 30 rows of 15 px.
constexpr QSize kPageSize{640, 450};

// A 16-colour picture as an image.
QImage BitmapImage(const win::BitmapResource& bitmap);

// The sizes a desktop theme keeps a program's icon at (hicolor's NxN folders).
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// An icon picture at size x size: whole multiples keep its pixels square and
// sharp; other sizes are smoothed.
QImage IconImage(const win::BitmapResource& icon, int size);

// Paints draw operations onto an image, one surface pixel per image pixel,
// and remembers what it painted where, so that the next operations cost only
// what they change: text opaque on the background, lines without their end
// point; a text with a field clears the field, keeps the ink of labels and
// rules beside it, and is clipped to it. Each (font, text) is laid out once.
class OpPainter {
  public:
    explicit OpPainter(QColor background = WindowColour());

    // Paints `ops` in order; returns the area whose pixels may have changed.
    // An operation that repeats what is already shown at its place is skipped.
    QRegion Paint(QImage& image, std::span<const win::DrawOp> ops);
    // Forgets what was painted (the image was cleared).
    void Reset();

  private:
    struct Place {
        int kind, x, y, x2, y2, font;
        bool field;
        auto operator<=>(const Place&) const = default;
    };
    struct Shown {
        win::DrawOp op;
        QRect rect;
        bool intact = true; // nothing painted over it since
    };
    QRect PaintOne(QPainter& painter, const win::DrawOp& op, const Place& place);

    QColor background_;
    std::map<Place, Shown> shown_;
};

// Paints the operations in order onto `image` with a painter of their own.
void PaintOps(QImage& image, std::span<const win::DrawOp> ops, QColor background);

// An image of one surface kept up to date: each Update paints what was drawn
// since the one before, starting afresh after an erasure.
class SurfaceCanvas {
  public:
    explicit SurfaceCanvas(QColor background = WindowColour(), QSize size = kPageSize);

    // Returns the area that changed (empty when nothing did).
    QRegion Update(const win::Surface& surface);
    // Grows the picture to at least `size`, keeping what it shows.
    void Grow(QSize size);
    const QImage& Image() const { return image_; }
    QColor Background() const { return background_; }

  private:
    QColor background_;
    QImage image_;
    OpPainter painter_;
    std::uint64_t opsPainted_ = 0;
    unsigned erasuresSeen_ = 0;
};

// The surface as the window shows it: every operation it still holds.
QImage RenderSurface(const win::Surface& surface, QSize size = kPageSize);

// Gives the process a QGuiApplication on the offscreen platform unless it has
// one, for painting without a display (evtool).
class OffscreenGui {
  public:
    OffscreenGui();
    ~OffscreenGui();
    OffscreenGui(const OffscreenGui&) = delete;
    OffscreenGui& operator=(const OffscreenGui&) = delete;

  private:
    struct App;
    App* app_ = nullptr;
};

} // namespace qthost
