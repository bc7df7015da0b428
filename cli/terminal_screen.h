// What evtool watch shows on a terminal: a status line on the top row in
// reverse video, and below it a page of text rows seen through the terminal's
// size at a scroll offset. Writing is by difference: after the first picture
// only the cells that changed go out, as cursor moves and their characters
// (a frame costs bytes on a slow link).
#pragma once

#include <string>
#include <vector>

class TerminalScreen {
  public:
    // The terminal's size in cells; a new size forgets what is shown, so the
    // next Draw clears the screen and writes it all.
    void Resize(int cols, int rows);
    int Cols() const { return cols_; }
    int Rows() const { return rows_; }

    // Page rows (any length) under the status line. The offset is kept within
    // the page; a page that fits is never scrolled.
    void SetPage(std::vector<std::string> page, int pageCols);
    void SetStatus(std::string status) { status_ = std::move(status); }
    // Moves the view by (dx, dy) cells within the page.
    void Scroll(int dx, int dy);
    int ScrollX() const { return scrollX_; }
    int ScrollY() const { return scrollY_; }
    // Whether the whole page fits below the status line.
    bool PageFits() const;

    // The bytes that bring the terminal from what it shows to the picture
    // now: empty when nothing changed. Characters outside printable ASCII go
    // out as their Latin-1 characters in UTF-8, control bytes as '.'.
    std::string Draw();

  private:
    void Clamp();
    char Wanted(int col, int row) const;

    int cols_ = 0;
    int rows_ = 0;
    std::vector<std::string> page_;
    int pageCols_ = 0;
    std::string status_;
    int scrollX_ = 0;
    int scrollY_ = 0;
    std::vector<std::string> shown_; // rows_ strings of cols_ cells; empty: unknown
};
