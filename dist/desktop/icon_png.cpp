// Writes EV's icon (resource 400) as DIR/NxN/apps/NAME.png at every size a
// desktop theme keeps, from the same picture the window shows.
#include <QDir>
#include <QImage>
#include <cstdio>

#include "qt_host/surface_painter.h"
#include "resources/resource_tables.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: ev_icon_png DIR NAME\n", stderr);
        return 2;
    }
    const win::BitmapResource* icon = nullptr;
    for (const win::BitmapResource& candidate : resources::Icons()) {
        if (candidate.id == IDI_EV_ICON) {
            icon = &candidate;
        }
    }
    if (icon == nullptr) {
        std::fputs("ev_icon_png: no icon 400\n", stderr);
        return 1;
    }
    for (int size : qthost::kIconSizes) {
        // %2 stands twice and one arg call fills both, so a size of 48 gives DIR/48x48/apps.
        const QString dir = QString("%1/%2x%2/apps").arg(argv[1]).arg(size);
        // Passing both texts in one call keeps a '%1' inside the directory name from being
        // replaced.
        const QString file = QString("%1/%2.png").arg(dir, argv[2]);
        // mkpath also succeeds when the directory exists, so a second run overwrites. The first
        // failure ends the program, and sizes already written stay.
        if (!QDir().mkpath(dir) || !qthost::IconImage(*icon, size).save(file, "PNG")) {
            std::fprintf(stderr, "ev_icon_png: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
