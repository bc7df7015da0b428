// Message boxes as Qt boxes: the program's text, caption, icon and buttons.
#pragma once

#include <QMessageBox>

#include "platform/host.h"

namespace qthost {

// A box for the request, not yet shown; owned by `parent` when given.
QMessageBox* MakeMessageBox(const win::MessageBoxRequest& request, QWidget* parent);
// The program's answer (IDOK, IDYES, ...) for a box's button; 0 for none.
int MessageBoxAnswer(QMessageBox::StandardButton button);

} // namespace qthost
