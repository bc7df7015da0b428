/*
 * Turns the program's message box requests into Qt boxes, and the buttons of those boxes back into
 * the program's answers. Masks split the request's type into a button set and an icon. The box is
 * only built here: the caller shows it and, once it is finished, looks the clicked button up
 * through the answer table.
 */
#include "qt_host/message_box.h"

#include "platform/message_box.h"
#include "qt_host/dialog_window.h"

namespace qthost {

namespace {

struct ButtonRow {
    QMessageBox::StandardButton button;
    int answer;
};

// Each button that Buttons can offer needs a row here, or a click on it would give 0 and count as
// no answer.
constexpr ButtonRow kButtons[] = {
    {QMessageBox::Ok, win::IDOK},         {QMessageBox::Cancel, win::IDCANCEL},
    {QMessageBox::Abort, win::IDABORT},   {QMessageBox::Retry, win::IDRETRY},
    {QMessageBox::Ignore, win::IDIGNORE}, {QMessageBox::Yes, win::IDYES},
    {QMessageBox::No, win::IDNO},
};

// MB_YESNO with MB_ICONQUESTION, say, is masked down to MB_YESNO and gives Yes and No; an unlisted
// set gives OK alone.
QMessageBox::StandardButtons Buttons(win::UINT type) {
    switch (type & win::MB_TYPEMASK) {
    case win::MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case win::MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case win::MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case win::MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case win::MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon Icon(win::UINT type) {
    switch (type & win::MB_ICONMASK) {
    case win::MB_ICONHAND:
        return QMessageBox::Critical;
    case win::MB_ICONQUESTION:
        return QMessageBox::Question;
    case win::MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case win::MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

QMessageBox* MakeMessageBox(const win::MessageBoxRequest& request, QWidget* parent) {
    auto* box =
        new QMessageBox(Icon(request.type), QString::fromLatin1(request.caption.c_str()),
                        QString::fromLatin1(request.text.c_str()), Buttons(request.type), parent);
    // Qt would otherwise guess the format, and text that looks like HTML would lose its tags.
    box->setTextFormat(Qt::PlainText);
    box->setWindowFlags(FixedDialogFlags(true));
    // At least as wide as its caption needs (the box sizes itself to its text).
    box->setMinimumWidth(CaptionWidth(box->windowTitle()));
    return box;
}

int MessageBoxAnswer(QMessageBox::StandardButton button) {
    for (const ButtonRow& row : kButtons) {
        if (row.button == button) {
            return row.answer;
        }
    }
    return 0;
}

} // namespace qthost
