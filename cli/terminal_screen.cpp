/*
 * Keeps a copy of what the terminal shows and produces the bytes that turn it into the wanted
 * picture. Resize, SetPage and Scroll change size, page and offset and clamp the offset again;
 * Wanted maps a screen cell to the status line or the scrolled page. Draw compares the two cell by
 * cell and updates the copy as it writes, so its output must reach the terminal in full and in
 * order. Resize must come before the first Draw.
 */
#include "cli/terminal_screen.h"

#include <algorithm>

namespace {

// Cells a run of changes may skip and still be written through: a cursor
// move costs about as many bytes.
constexpr int kJoinGap = 6;

// One byte is one cell. Bytes from 0x80 become two UTF-8 bytes: 0xE9 goes out as C3 A9.
void PutCell(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        out += '.';
    } else if (byte < 0x80) {
        out += c;
    } else {
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
    }
}

// Terminal positions count from 1 and name the row first: column 0, row 2 becomes "3;1".
void MoveTo(std::string& out, int col, int row) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

} // namespace

void TerminalScreen::Resize(int cols, int rows) {
    cols_ = std::max(cols, 1);
    rows_ = std::max(rows, 1);
    shown_.clear();
    Clamp();
}

void TerminalScreen::SetPage(std::vector<std::string> page, int pageCols) {
    page_ = std::move(page);
    pageCols_ = pageCols;
    Clamp();
}

void TerminalScreen::Scroll(int dx, int dy) {
    scrollX_ += dx;
    scrollY_ += dy;
    Clamp();
}

bool TerminalScreen::PageFits() const {
    return cols_ >= pageCols_ && rows_ - 1 >= static_cast<int>(page_.size());
}

void TerminalScreen::Clamp() {
    scrollX_ = std::clamp(scrollX_, 0, std::max(0, pageCols_ - cols_));
    // The status line takes one row: 30 page rows on an 11-row terminal leave 10 visible and a
    // largest offset of 20.
    scrollY_ = std::clamp(scrollY_, 0, std::max(0, static_cast<int>(page_.size()) - (rows_ - 1)));
}

char TerminalScreen::Wanted(int col, int row) const {
    if (row == 0) {
        return col < static_cast<int>(status_.size()) ? status_[static_cast<std::size_t>(col)]
                                                      : ' ';
    }
    const int pageRow = row - 1 + scrollY_;
    const int pageCol = col + scrollX_;
    if (pageRow >= static_cast<int>(page_.size())) {
        return ' ';
    }
    const std::string& line = page_[static_cast<std::size_t>(pageRow)];
    return pageCol < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(pageCol)] : ' ';
}

std::string TerminalScreen::Draw() {
    std::string out;
    if (shown_.empty()) {
        out += "\x1b[m\x1b[H\x1b[2J";
        // Matches the screen just cleared, so blank page cells need no output.
        shown_.assign(static_cast<std::size_t>(rows_),
                      std::string(static_cast<std::size_t>(cols_), ' '));
        // The status line is in reverse video across the whole width: written whole.
        shown_[0].assign(static_cast<std::size_t>(cols_), '\0');
    }
    for (int row = 0; row < rows_; ++row) {
        std::string& shown = shown_[static_cast<std::size_t>(row)];
        int col = 0;
        while (col < cols_) {
            if (shown[static_cast<std::size_t>(col)] == Wanted(col, row)) {
                ++col;
                continue;
            }
            // A run of changed cells, joined over short unchanged gaps.
            int end = col + 1;
            // Changes in columns 3 and 8 have four equal cells between them and go out as one run.
            // With changes in 3 and 12, the seventh equal cell ends the run.
            for (int gap = 0; end < cols_ && gap <= kJoinGap; ++end) {
                gap = shown[static_cast<std::size_t>(end)] == Wanted(end, row) ? gap + 1 : 0;
            }
            // Drops the equal cells at the run's end. It stops at col at the latest, which is
            // known to differ, so each run writes at least one cell.
            while (shown[static_cast<std::size_t>(end - 1)] == Wanted(end - 1, row)) {
                --end;
            }
            MoveTo(out, col, row);
            if (row == 0) {
                out += "\x1b[7m";
            }
            for (int c = col; c < end; ++c) {
                const char wanted = Wanted(c, row);
                PutCell(out, wanted);
                shown[static_cast<std::size_t>(c)] = wanted;
            }
            if (row == 0) {
                out += "\x1b[m";
            }
            col = end;
        }
    }
    return out;
}
