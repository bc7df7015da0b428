/*
 * Runs a Qt file dialog without blocking and turns its outcome into one answer. An accepted name
 * goes through Chosen, which may ask a question first; a No reopens the same dialog, so the round
 * repeats until a name stands or the user cancels. Both ways end in Finish, which stores the
 * answer and then calls back.
 */
#include "qt_host/file_chooser.h"

#include <QFileInfo>

#include "platform/file_dialogs.h"

namespace qthost {

namespace {

// A filter as Qt shows it: the description, with the pattern in parentheses
// unless the description shows it already.
QString NameFilter(const std::pair<std::string, std::string>& filter) {
    QString text = QString::fromLatin1(filter.first.c_str());
    // Qt reads the patterns from inside the parentheses: "EV Logs" with "*.EV*" becomes "EV Logs
    // (*.EV*)".
    if (!text.contains('(')) {
        text += QStringLiteral(" (") + QString::fromLatin1(filter.second.c_str()) + ')';
    }
    return text;
}

} // namespace

FileChooser::FileChooser(const win::FileChooserRequest& request, QWidget* parent,
                         std::function<void()> answered)
    : request_(request), onAnswer_(std::move(answered)) {
    const QString title = request.title.empty()
                              ? (request.save ? QStringLiteral("Save As") : QStringLiteral("Open"))
                              : QString::fromLatin1(request.title.c_str());
    dialog_ = new QFileDialog(parent, title, QString::fromLatin1(request.initialDir.c_str()));
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    dialog_->setOption(QFileDialog::DontConfirmOverwrite); // our own prompt asks
    dialog_->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the user enter a name that does not exist, which Chosen can then ask about.
    dialog_->setFileMode(!request.save && (request.flags & win::OFN_FILEMUSTEXIST)
                             ? QFileDialog::ExistingFile
                             : QFileDialog::AnyFile);
    QStringList filters;
    for (const auto& f : request.filters) {
        filters << NameFilter(f);
    }
    if (!filters.isEmpty()) {
        dialog_->setNameFilters(filters);
        // The index counts from 1 and is forced into range: of three filters, 0 selects the first
        // and 9 the last. The list must not be empty here, or the bounds would cross.
        const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size()));
        dialog_->selectNameFilter(filters[index - 1]);
    }
    if (!request.initialName.empty()) {
        dialog_->selectFile(QString::fromLatin1(request.initialName.c_str()));
    }
    connect(dialog_, &QFileDialog::finished, this, [this](int result) {
        const QStringList files = dialog_->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            Finish(false, {});
        } else {
            Chosen(files.first());
        }
    });
    dialog_->open();
}

FileChooser::~FileChooser() {
    // The pointers turn null when a Qt parent has already deleted the dialogs, and deleting null
    // does nothing.
    delete prompt_;
    delete dialog_;
}

void FileChooser::Chosen(const QString& path) {
    const char* question = win::FileChooserPrompt(request_.flags, QFileInfo::exists(path));
    if (question == nullptr) {
        Finish(true, path);
        return;
    }
    // The chooser is hidden once it has finished, so the prompt belongs to the chooser's parent.
    prompt_ =
        new QMessageBox(QMessageBox::Warning, dialog_->windowTitle(), QString::fromLatin1(question),
                        QMessageBox::Yes | QMessageBox::No, dialog_->parentWidget());
    prompt_->setInformativeText(path);
    connect(prompt_, &QMessageBox::finished, this, [this, path] {
        const bool yes = prompt_->standardButton(prompt_->clickedButton()) == QMessageBox::Yes;
        // Deferred, because the prompt is still emitting the signal handled here.
        prompt_->deleteLater();
        if (yes) {
            Finish(true, path);
        } else {
            dialog_->open(); // back to the chooser
        }
    });
    prompt_->open();
}

void FileChooser::Finish(bool chosen, const QString& path) {
    // The answer is complete before the callback runs, so the callback can read it. A cancelled
    // chooser leaves the path empty.
    answer_.chosen = chosen;
    answer_.path = chosen ? QFileInfo(path).absoluteFilePath().toStdString() : std::string();
    answered_ = true;
    dialog_->hide();
    if (onAnswer_) {
        onAnswer_();
    }
}

} // namespace qthost
