// The template of dialog 107, the log review: mode jumps, first and last record, stepping,
// and the record index on show.
#include "resources/resource_tables.h"
#include "resources/resources.h"

namespace resources {

using win::ControlKind;

namespace {
// Rows give id, kind, text, x, y, width, height and style, in dialog units. Buttons are 50 wide in
// columns at x 5, 65 and 125, which leaves a gap of 10, and the button rows step down by 20. The
// letters after & must stay distinct: F belongs to First Record, so Fault Mode answers to M. Exit
// is the default button, so Enter presses it.
constexpr win::DialogItemTemplate kReviewDialogItems[] = {
    {IDC_REVIEW_MODE1, ControlKind::PushButton, "Mode &1", 5, 5, 50, 14, 0},
    {IDC_REVIEW_MODE2, ControlKind::PushButton, "Mode &2", 65, 5, 50, 14, 0},
    {IDC_REVIEW_MODE3, ControlKind::PushButton, "Mode &3", 125, 5, 50, 14, 0},
    {IDC_REVIEW_MODE4, ControlKind::PushButton, "Mode &4", 5, 25, 50, 14, 0},
    {IDC_REVIEW_COMPLETION, ControlKind::PushButton, "&Completion", 65, 25, 50, 14, 0},
    {IDC_REVIEW_FAULT, ControlKind::PushButton, "Fault &Mode", 125, 25, 50, 14, 0},
    {IDC_REVIEW_FIRST, ControlKind::PushButton, "&First Record", 5, 45, 50, 14, 0},
    {IDC_REVIEW_LAST, ControlKind::PushButton, "&Last Record", 65, 45, 50, 14, 0},
    {IDC_REVIEW_PREVIOUS, ControlKind::PushButton, "&Previous", 5, 65, 50, 14, 0},
    {IDC_REVIEW_NEXT, ControlKind::PushButton, "&Next", 65, 65, 50, 14, 0},
    {IDC_REVIEW_EXIT, ControlKind::DefPushButton, "&Exit", 125, 46, 50, 14, 0},
    {IDC_REVIEW_POSITION, ControlKind::Static, "0", 125, 69, 50, 11, win::SS_CENTER},
};
} // namespace

// The span takes its length from the array, which has static storage, so the view stays valid for
// the whole run.
std::span<const win::DialogItemTemplate> ReviewDialogItems() {
    return kReviewDialogItems;
}

} // namespace resources
