/*
 * Renders one page headlessly: a captured stream goes through the receive path with the page on
 * show, and what lands on the window's surface is printed as JSON lines, a text grid or a PNG.
 * RunRender selects and paints the page first and sets those operations and the title aside, then
 * connects and runs the session. During the run acceptedFrameTap calls KeepFrameOps, which hands
 * its result back through the file-level lastFrameOps and pngCanvas because the tap takes no
 * context. The page must therefore be painted before Connect, and the tap set before Run.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/draw_ops_json.h"
#include "cli/output.h"
#include "cli/receive_session.h"
#include "pages/page_dispatch.h"
#include "platform/file_byte_source.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#ifdef EV_HAVE_QT_PAINTER
#include <QtCore/QBuffer>

#include "qt_host/surface_painter.h"
#endif

namespace {

constexpr char kHelp[] =
    "usage: evtool render --page ID [--format json|text|png] [-o OUT] FILE\n"
    "\n"
    "Runs the monitor's receive path over a captured byte stream, as evtool\n"
    "decode does, with the main window connected and page ID on show, and\n"
    "prints what the page draws, one JSON line per operation:\n"
    "  {\"op\":\"text\",\"x\":..,\"y\":..,\"font\":\"fixed\"|\"system\",\"text\":\"..\"}\n"
    "  {\"op\":\"line\",\"from\":[x,y],\"to\":[x,y]}\n"
    "first what painting the page draws (its labels), then\n"
    "  {\"op\":\"title\",\"text\":\"..\"}\n"
    "then what its value updater draws for the last accepted frame. The\n"
    "Locked-On and UnLocked counters are left out.\n"
    "\n"
    "--format text prints the window as an 80 x 30 text grid instead (one\n"
    "character cell = 8 x 15 pixels of the fixed font), after the whole stream.\n"
    "--format png -o OUT writes the picture the desktop window shows after the\n"
    "whole stream to OUT, drawn by the desktop host's own painter.\n"
    "\n"
    "pages:\n";

// Replaced at each accepted frame, so after the run it holds the last frame's operations alone; it
// stays empty if no frame was accepted.
std::vector<win::DrawOp> lastFrameOps;
#ifdef EV_HAVE_QT_PAINTER
// The window's picture for --format png, painted before the operations go.
qthost::SurfaceCanvas* pngCanvas = nullptr;
#endif

// Does nothing unless a PNG was asked for, so callers need not test the format. It has to run
// before ClearOps, or the operations cleared would be missing from the picture.
void PaintPng(win::HWND hwnd) {
#ifdef EV_HAVE_QT_PAINTER
    if (pngCanvas != nullptr) {
        pngCanvas->Update(hwnd->surface);
    }
#else
    (void)hwnd;
#endif
}

// Keeps what the page's value updater drew for the frame just accepted.
void KeepFrameOps(win::HWND hwnd, const TelemetryFrame&, std::uint64_t) {
    // With three accepted frames the canvas is updated three times, while lastFrameOps ends up
    // with the third frame's operations only.
    PaintPng(hwnd);
    lastFrameOps = hwnd->surface.Ops();
    hwnd->surface.ClearOps();
}

bool PrintHelp() {
    std::string text = kHelp;
    for (const PageEntry& page : PageTable()) {
        std::string name;
        // Menu texts mark their keyboard mnemonic with '&', which is dropped here: "&File" would
        // be listed as "File".
        for (const char* c = MainMenuText(static_cast<win::UINT>(page.id)); *c != '\0'; ++c) {
            if (*c != '&') {
                name += *c;
            }
        }
        text += "  " + std::to_string(page.id) + "  " + name + "\n";
    }
    return PrintOut("render", text);
}

} // namespace

int RunRender(const Args& args) {
    if (WantsHelp(args)) {
        return PrintHelp() ? 0 : 1;
    }
    RenderOptions o;
    std::string message;
    if (ParseRenderOptions(args, o, message) != 0) {
        return UsageError("render", message);
    }
    const int page = o.page;
    const bool asText = o.asText;
    const bool asPng = o.asPng;
    const std::string& file = o.file;
    [[maybe_unused]] const std::string& output = o.output;
#ifdef EV_HAVE_QT_PAINTER
    // Declared before the canvas so that it is destroyed after it: the canvas never outlives the
    // GUI.
    std::optional<qthost::OffscreenGui> gui;
    std::optional<qthost::SurfaceCanvas> canvas;
    if (asPng) {
        gui.emplace();
        canvas.emplace();
        pngCanvas = &*canvas;
    }
#else
    if (asPng) {
        std::fprintf(stderr, "evtool render: this evtool was built without Qt: no png\n");
        return 1;
    }
#endif
    std::string error;
    const int fd = OpenInput(file, error);
    if (fd < 0) {
        std::fprintf(stderr, "evtool render: %s\n", error.c_str());
        return 1;
    }

    // The second argument is false only for descriptor 0, standard input.
    ReceiveSession session(std::make_shared<win::FileByteSource>(fd, fd != 0));
    win::HWND hwnd = session.Window();
    fShowCounters = 0;
    // The page is chosen from the menu and painted before the first frame.
    win::SendMessage(hwnd, win::WM_COMMAND, static_cast<win::WPARAM>(page), 0);
    win::UpdateWindow(hwnd);
    PaintPng(hwnd);
    // Copied, since the surface's own list is emptied just below and then refilled by the frames.
    const std::vector<win::DrawOp> paintOps = hwnd->surface.Ops();
    const std::string title = hwnd->title;
    hwnd->surface.ClearOps();

    if (!session.Connect()) {
        std::fprintf(stderr, "evtool render: cannot open the replay port\n");
        return 1;
    }
    lastFrameOps.clear();
    acceptedFrameTap = KeepFrameOps;
    session.Run();
    acceptedFrameTap = nullptr;

#ifdef EV_HAVE_QT_PAINTER
    if (asPng) {
        PaintPng(hwnd);
        pngCanvas = nullptr;
        std::string error;
        // Created only after the run, so an input that cannot be opened leaves an existing output
        // file untouched.
        const int fd = CreateOutput(output, error);
        if (fd < 0) {
            std::fprintf(stderr, "evtool render: %s\n", error.c_str());
            return 1;
        }
        // Encoded in memory, then written here: a failed write (a full disk, a
        // file-size limit) is told with its reason.
        QBuffer encoded;
        if (!encoded.open(QIODevice::WriteOnly) || !canvas->Image().save(&encoded, "PNG")) {
            ::close(fd);
            std::fprintf(stderr, "evtool render: cannot write %s: drawing failed\n",
                         output.c_str());
            return 1;
        }
        Output out(fd);
        // The length is passed explicitly because PNG data contains zero bytes.
        out.Append(std::string_view(encoded.data().constData(),
                                    static_cast<std::size_t>(encoded.data().size())));
        const bool written = out.Flush();
        // Closed even when the flush failed, and checked because some file systems report a write
        // error only at close.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            // errno is the reason only when close failed; after a failed flush, close may have
            // overwritten it, so the reason kept by the Output is used.
            std::fprintf(stderr, "evtool render: cannot write %s: %s\n", output.c_str(),
                         written ? std::strerror(errno) : out.Reason().c_str());
            return 1;
        }
        return 0;
    }
#endif
    std::string out;
    if (asText) {
        // Read from the surface after the run, so it shows the window's final state rather than a
        // list of operations.
        out = hwnd->surface.GridText();
    } else {
        for (const win::DrawOp& op : paintOps) {
            out += DrawOpJson(op) + '\n';
        }
        out += TitleJson(title) + '\n';
        for (const win::DrawOp& op : lastFrameOps) {
            out += DrawOpJson(op) + '\n';
        }
    }
    return PrintOut("render", out) ? 0 : 1;
}
