// File choosers as Qt file dialogs: the program's filters ("EV Logs (*.EV*)",
// "All Files (*.*)"), starting folder, name and title, and the chooser's own
// prompts before it takes a name (create a missing file, replace one); a No
// goes back to the chooser. Program's thread only.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/host.h"

namespace qthost {

class FileChooser : public QObject {
  public:
    // Opens the chooser at once; `answered` is called when it has its answer.
    FileChooser(const win::FileChooserRequest& request, QWidget* parent,
                std::function<void()> answered);
    ~FileChooser() override;

    bool Answered() const { return answered_; }
    const win::FileChooserAnswer& Answer() const { return answer_; }
    QFileDialog* Dialog() const { return dialog_; }
    // The prompt on show, or nullptr.
    QMessageBox* Prompt() const { return prompt_; }

  private:
    void Chosen(const QString& path);
    void Finish(bool chosen, const QString& path);

    win::FileChooserRequest request_;
    QPointer<QFileDialog> dialog_;
    QPointer<QMessageBox> prompt_;
    std::function<void()> onAnswer_;
    bool answered_ = false;
    win::FileChooserAnswer answer_;
};

} // namespace qthost
