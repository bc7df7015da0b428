/*
 * Records each drawing call twice: as an operation in a log for a host to replay, and as
 * characters in a coarse grid that can be read back as text. The public drawing calls go through
 * Log, and text and lines then reach the grid through Put, which drops cells outside it. Erase
 * clears both records, while the running counters only go up, so a host can compare them with its
 * last values.
 */
#include "platform/surface.h"

#include <algorithm>

namespace win {

namespace {
// Rounds down for negative a too (b must be positive): FloorDiv(-1, 8) is -(8 / 8) = -1. Plain
// division gives 0 and would draw something just off the edge into the first cell.
int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
} // namespace

Surface::Surface() {
    Erase();
}

void Surface::Erase() {
    ops_.clear();
    // The constructor erases too, so a new surface starts at 1.
    ++erasures_;
    for (auto& row : grid_) {
        row.fill(' ');
    }
}

void Surface::Log(DrawOp op) {
    if (ops_.size() >= kMaxOps) {
        // Dropping 32768 operations at once keeps the costly shift of the vector rare. Positions
        // in Ops() change here, but opsLogged_ does not go back.
        ops_.erase(ops_.begin(), ops_.begin() + static_cast<std::ptrdiff_t>(kMaxOps / 2));
    }
    ops_.push_back(std::move(op));
    ++opsLogged_;
}

void Surface::Put(int col, int row, char c) {
    if (col >= 0 && col < kCols && row >= 0 && row < kRows) {
        grid_[row][col] = c;
    }
}

void Surface::Bitmap(int x, int y, int width, int height, const BitmapResource* bitmap, int srcX,
                     int srcY) {
    // Only the log gets the picture; the character grid stays as it was.
    DrawOp op;
    op.kind = DrawOp::Kind::Bitmap;
    op.x = x;
    op.y = y;
    op.x2 = width;
    op.y2 = height;
    op.bitmap = bitmap;
    op.srcX = srcX;
    op.srcY = srcY;
    Log(std::move(op));
}

void Surface::FieldText(int x, int y, Font font, std::string_view text, int left, int top,
                        int right, int bottom) {
    DrawOp op{DrawOp::Kind::Text, x, y, 0, 0, font, std::string(text)};
    op.fieldLeft = left;
    op.fieldTop = top;
    op.fieldRight = right;
    op.fieldBottom = bottom;
    Log(std::move(op));
    PutText(x, y, text);
}

void Surface::Text(int x, int y, Font font, std::string_view text) {
    Log({DrawOp::Kind::Text, x, y, 0, 0, font, std::string(text)});
    PutText(x, y, text);
}

void Surface::PutText(int x, int y, std::string_view text) {
    const int row = FloorDiv(y, kCellHeight);
    const int col = FloorDiv(x, kCellWidth);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A NUL from a frame's text keeps its place as a blank, as the desktop shows it.
        const char shown = c == 0 ? ' ' : ((c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?');
        // Text that starts left of the grid still shows its tail: at x = -16 the column is -2, so
        // the third character lands in column 0.
        Put(col + static_cast<int>(i), row, shown);
    }
}

void Surface::Line(int x1, int y1, int x2, int y2) {
    Log({DrawOp::Kind::Line, x1, y1, x2, y2, Font::System, {}});
    // The grid shows only level and upright lines; a slanted one is in the log alone. Both end
    // cells count: x from 0 to 20 fills columns 0 to 2.
    if (y1 == y2) {
        const int row = FloorDiv(y1, kCellHeight);
        for (int c = FloorDiv(std::min(x1, x2), kCellWidth);
             c <= FloorDiv(std::max(x1, x2), kCellWidth); ++c) {
            Put(c, row, '-');
        }
    } else if (x1 == x2) {
        const int col = FloorDiv(x1, kCellWidth);
        for (int r = FloorDiv(std::min(y1, y2), kCellHeight);
             r <= FloorDiv(std::max(y1, y2), kCellHeight); ++r) {
            Put(col, r, '|');
        }
    }
}

char Surface::At(int col, int row) const {
    if (col < 0 || col >= kCols || row < 0 || row >= kRows) {
        return ' ';
    }
    return grid_[row][col];
}

std::string Surface::Row(int row) const {
    if (row < 0 || row >= kRows) {
        return {};
    }
    std::string s(grid_[row].begin(), grid_[row].end());
    // In a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string Surface::GridText() const {
    std::string out;
    for (int r = 0; r < kRows; ++r) {
        out += Row(r);
        out += '\n';
    }
    return out;
}

} // namespace win
