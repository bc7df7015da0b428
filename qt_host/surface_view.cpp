/*
 * Shows a window's surface in a widget. A change is first painted into the canvas, which keeps one
 * image pixel per surface pixel; then the matching widget area is asked for again, and paintEvent
 * copies it from the canvas at the current factor. The caret goes over that copy and stays out of
 * the canvas.
 */
#include "qt_host/surface_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/caret.h"
#include "platform/window.h"

namespace qthost {

SurfaceView::SurfaceView(win::HWND hwnd, QColor background, QWidget* parent)
    : QWidget(parent), hwnd_(hwnd), canvas_(background) {
    // Qt clears nothing before a paint with this set, so paintEvent has to cover the whole asked
    // area itself, which its background fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_.Update(hwnd_->surface);
}

void SurfaceView::SurfaceChanged() {
    const QRegion changed = canvas_.Update(hwnd_->surface);
    if (changed.isEmpty()) {
        return;
    }
    // Only what changed is shown again, in widget pixels (a pixel more round
    // each for fractional scales).
    const qreal f = Factor();
    QRegion widget;
    for (const QRect& r : changed) {
        // With a factor of 0.67, left 10 gives 6 - 1 = 5 and width 8 gives 6 + 2 = 8: pixels 5 to
        // 12 cover the true span from 6.67 to 12.
        widget += QRect(static_cast<int>(std::floor(r.left() * f)) - 1,
                        static_cast<int>(std::floor(r.top() * f)) - 1,
                        static_cast<int>(std::ceil(r.width() * f)) + 2,
                        static_cast<int>(std::ceil(r.height() * f)) + 2);
    }
    update(widget);
}

void SurfaceView::CaretChanged() {
    update();
}

int SurfaceView::Scale() const {
    // Kept at 1 or more, since Factor is a divisor elsewhere. A ratio of 1.5 at zoom 2 gives 1 * 2
    // = 2 device pixels, and so a factor of 1.33.
    const int dense = std::max(1, static_cast<int>(std::floor(devicePixelRatioF())));
    return dense * zoom_;
}

qreal SurfaceView::Factor() const {
    return Scale() / devicePixelRatioF();
}

void SurfaceView::SetZoom(int zoom) {
    zoom_ = std::clamp(zoom, 1, kMaxZoom);
    // After zoom_ is set, because the size needed follows from the new factor: 900 widget pixels
    // show 450 surface columns at factor 2 but 900 at factor 1.
    GrowCanvas();
    updateGeometry();
    update();
}

QSize SurfaceView::sizeHint() const {
    const qreal f = Factor();
    return QSize(static_cast<int>(std::ceil(kPageSize.width() * f)),
                 static_cast<int>(std::ceil(kPageSize.height() * f)));
}

void SurfaceView::GrowCanvas() {
    const qreal f = Factor();
    canvas_.Grow(
        QSize(static_cast<int>(std::ceil(width() / f)), static_cast<int>(std::ceil(height() / f))));
}

void SurfaceView::resizeEvent(QResizeEvent*) {
    GrowCanvas();
}

void SurfaceView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), canvas_.Background());
    const qreal f = Factor();
    painter.scale(f, f);
    // Whole-factor scaling without smoothing keeps every pixel sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Only the part asked for: a changed value repaints its field, not the page.
    const QRect asked = event->rect();
    const QRect source = QRect(QPoint(static_cast<int>(std::floor(asked.left() / f)),
                                      static_cast<int>(std::floor(asked.top() / f))),
                               QPoint(static_cast<int>(std::ceil((asked.right() + 1) / f)),
                                      static_cast<int>(std::ceil((asked.bottom() + 1) / f))))
                             .intersected(canvas_.Image().rect());
    painter.drawImage(source.topLeft(), canvas_.Image(), source);
    const win::CaretState caret = win::GetCaretState();
    if (caret.owner == hwnd_ && caret.visible) {
        // XOR with white inverts the pixels below, so the caret shows on light and dark alike. The
        // painter is still scaled, so its place is in surface pixels.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(caret.x, caret.y, caret.width, caret.height, Qt::white);
    }
}

} // namespace qthost
