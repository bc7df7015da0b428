// What the pages' tests look at: texts at pixel positions in a draw list or on
// a window's surface, small frames, and a main window to draw on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/receive_session.h"
#include "pages/draw_list.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "telemetry/telemetry_frame.h"
#include "tests/telemetry/frame_fixtures.h"
#include "window_record/ev_info.h"

namespace pagetest {

// The last text drawn at (x, y), or nothing.
inline std::optional<std::string> TextAt(const DrawList& list, int x, int y) {
    std::optional<std::string> found;
    for (const auto& op : list.Ops()) {
        if (!op.isLine && op.x == x && op.y == y) {
            found = std::string(list.TextOf(op));
        }
    }
    return found;
}

inline std::optional<std::string> TextAt(const std::vector<win::DrawOp>& ops, int x, int y) {
    std::optional<std::string> found;
    for (const auto& op : ops) {
        if (op.kind == win::DrawOp::Kind::Text && op.x == x && op.y == y) {
            found = op.text;
        }
    }
    return found;
}

// Every text of a list in drawing order, as "x,y:text".
inline std::vector<std::string> Texts(const DrawList& list) {
    std::vector<std::string> out;
    for (const auto& op : list.Ops()) {
        if (!op.isLine) {
            out.push_back(std::to_string(op.x) + "," + std::to_string(op.y) + ":" +
                          std::string(list.TextOf(op)));
        }
    }
    return out;
}

// One row of a code-to-text table.
struct CodeRow {
    unsigned code;
    const char* text;
};

// Every code up to `last` gives its row's text, or `otherwise` when no row
// names it: a row moved to another code shows as two wrong codes.
inline void ExpectCodeTable(const char* name, const std::function<std::string(unsigned)>& textOf,
                            const std::vector<CodeRow>& rows, const std::string& otherwise,
                            unsigned last = 255) {
    for (unsigned code = 0; code <= last; ++code) {
        std::string expected = otherwise;
        for (const auto& row : rows) {
            if (row.code == code) {
                expected = row.text;
            }
        }
        EXPECT_EQ(textOf(code), expected) << name << " " << code;
    }
}

// A frame with a valid header, zeros elsewhere, and the bytes given.
using ::FrameBytes;
using ::frameWith;

inline std::vector<std::uint8_t> StreamOf(const std::vector<TelemetryFrame>& frames) {
    std::vector<std::uint8_t> s;
    for (const auto& f : frames) {
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

// The program's main window with its EVInfo and page menu, and a fresh
// program state; connected or reviewing as a case needs.
class MainWindow {
  public:
    explicit MainWindow(std::vector<std::uint8_t> stream = {}) : session_(std::move(stream)) {}

    win::HWND hwnd() const { return session_.Window(); }
    EVInfo& info() const { return *GetEVInfo(session_.Window()); }
    ReceiveSession& session() { return session_; }
    const std::vector<win::DrawOp>& ops() const { return hwnd()->surface.Ops(); }
    void ClearOps() { hwnd()->surface.ClearOps(); }

  private:
    ReceiveSession session_;
};

} // namespace pagetest
