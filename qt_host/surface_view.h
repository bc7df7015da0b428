// A widget that shows one window's surface, scaled by a whole factor: the
// screen's device pixel ratio (rounded down) times the user's zoom. Shows the
// caret when the window owns it. Program's thread only.
#pragma once

#include <QWidget>

#include "platform/win_types.h"
#include "qt_host/surface_painter.h"

namespace qthost {

class SurfaceView : public QWidget {
  public:
    SurfaceView(win::HWND hwnd, QColor background, QWidget* parent = nullptr);

    // The layer drew on the window or erased it.
    void SurfaceChanged();
    // The caret was created, moved, shown, hidden or destroyed.
    void CaretChanged();

    static constexpr int kMaxZoom = 4;
    // Sets the zoom, kept within 1 to kMaxZoom.
    void SetZoom(int zoom);
    int Zoom() const { return zoom_; }
    // Device pixels per surface pixel.
    int Scale() const;

    const SurfaceCanvas& Canvas() const { return canvas_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    // Widget (logical) pixels per surface pixel.
    qreal Factor() const;
    void GrowCanvas();

    win::HWND hwnd_;
    SurfaceCanvas canvas_;
    int zoom_ = 1;
};

} // namespace qthost
