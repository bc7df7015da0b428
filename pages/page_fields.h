// The fields of a page's values. A value drawn in the proportional font is
// narrower or wider than the same number of blanks, so padding cannot cover
// an old value: instead each value owns its field, from its x to where the
// next item on its row begins (a word of a label, another value, a rule), or
// the layout's right edge, and is drawn opaque and clipped to it.
#pragma once

#include "pages/draw_list.h"

// Gives every proportional-font text of `values` its field, from the items of
// `labels` and of `values` itself that share its row. Texts in the fixed font
// cover their cells exactly and keep no field.
void AssignFields(DrawList& values, const DrawList& labels);
