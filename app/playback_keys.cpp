/*
 * Steers a log played behind a COM port from the desktop's keyboard and shows its state in the
 * main window's title. MapLogPlayback makes the sources and maps them to their ports; PlaybackKeys
 * shares them, filters the application's events and acts on the first one that is open. A source
 * reports changes from another thread, so its callback only queues Changed, which refreshes the
 * titles and, while paused, notifies the program. The application object must exist before a
 * PlaybackKeys is made.
 */
#include "app/playback_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWidget>

#include "platform/comm.h"
#include "platform/messages.h"
#include "sources/source_form.h"
#include "qt_host/main_window.h"
#include "window_record/ev_info.h"

namespace {

// The program's main window a widget belongs to, if any.
qthost::MainWindow* MainWindowOf(QObject* object) {
    // An application-wide filter also sees objects that are not widgets; the isWidgetType test is
    // what makes the static_cast valid.
    auto* widget =
        object != nullptr && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
    // window() climbs to the top-level window, so a child of the main window counts as the main
    // window, while a widget in a separate window of another type gives null.
    return widget != nullptr ? dynamic_cast<qthost::MainWindow*>(widget->window()) : nullptr;
}

bool IsPlaybackKey(const QKeyEvent* key) {
    // Shift is left out of the mask on purpose of the match: on many keyboards '+' is typed with
    // it.
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false; // Ctrl+= and Ctrl+- zoom; the others are the program's
    }
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        return true;
    default:
        return false;
    }
}

} // namespace

std::vector<std::shared_ptr<win::LogPlaybackSource>> MapLogPlayback(const win::PortMap& map) {
    std::vector<std::shared_ptr<win::LogPlaybackSource>> playbacks;
    for (std::size_t i = 0; i < map.sources.size(); ++i) {
        std::string error;
        const auto form = win::ParseSource(map.sources[i], error);
        // Entries that do not parse and sources of other kinds are passed over; the error text is
        // dropped.
        if (!form || form->kind != win::SourceForm::Kind::Log) {
            continue;
        }
        auto source = std::make_shared<win::LogPlaybackSource>(form->path, form->speed);
        // The index counts from 0 and the ports from 1, so sources[2] is COM3. The port gets the
        // same object that goes into the list, so the keys act on the source the program reads.
        win::MapCommPort("COM" + std::to_string(i + 1), source);
        playbacks.push_back(std::move(source));
    }
    return playbacks;
}

PlaybackKeys::PlaybackKeys(std::vector<std::shared_ptr<win::LogPlaybackSource>> sources)
    : sources_(std::move(sources)) {
    for (const auto& source : sources_) {
        // Driver thread: the title follows on the program's thread.
        source->SetOnChange([this] {
            // With this object as the context, Qt discards a call still queued when the object is
            // destroyed.
            QMetaObject::invokeMethod(
                this, [this] { Changed(); }, Qt::QueuedConnection);
        });
    }
    qApp->installEventFilter(this);
}

PlaybackKeys::~PlaybackKeys() {
    qApp->removeEventFilter(this);
    // The sources are shared and may outlive this object, and their callbacks hold a bare pointer
    // to it, so they are taken back here.
    for (const auto& source : sources_) {
        source->SetOnChange(nullptr);
    }
}

// The first open source in port order, or null. With logs open on COM1 and COM3 the keys and the
// title belong to COM1.
win::LogPlaybackSource* PlaybackKeys::Playing() const {
    for (const auto& source : sources_) {
        if (source->IsOpen()) {
            return source.get();
        }
    }
    return nullptr;
}

QString PlaybackKeys::TitleSuffix() const {
    const win::LogPlaybackSource* source = Playing();
    if (source == nullptr) {
        return {};
    }
    // The 'g' format drops trailing zeros: a speed of 2.0 reads "x2" and 0.5 reads "x0.5".
    return QStringLiteral(" - playback x%1, record %2 of %3%4")
        .arg(source->Speed(), 0, 'g', 6)
        .arg(source->Record())
        .arg(source->Records())
        .arg(source->Paused() ? QStringLiteral(", paused") : QString());
}

void PlaybackKeys::Changed() {
    UpdateTitles();
    const win::LogPlaybackSource* source = Playing();
    if (source == nullptr || !source->Paused()) {
        return;
    }
    // Paused, the line stops short of the three frames the driver waits for
    // before it tells the program: told here, the program shows each frame
    // that has come (the one finished on pausing, each step) at once.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* main = dynamic_cast<qthost::MainWindow*>(widget);
        const EVInfo* info = main != nullptr ? GetEVInfo(main->Handle()) : nullptr;
        // A main window without a connection has no device to report on and gets no message.
        if (info != nullptr && info->fConnected) {
            win::PostMessage(main->Handle(), win::WM_COMMNOTIFY,
                             static_cast<win::WPARAM>(info->idComDev), win::CN_RECEIVE);
        }
    }
}

void PlaybackKeys::UpdateTitles() {
    const QString suffix = TitleSuffix();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* main = dynamic_cast<qthost::MainWindow*>(widget);
        if (main == nullptr) {
            continue;
        }
        // Built from the program's own title, not from the one on screen, so the suffix is
        // replaced at each update instead of piling up.
        const QString title = QString::fromLatin1(main->Handle()->title.c_str()) + suffix;
        // Setting a title raises WindowTitleChange, which eventFilter answers by calling this
        // method again; the comparison ends that circle.
        if (main->windowTitle() != title) {
            main->setWindowTitle(title);
        }
    }
}

bool PlaybackKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange && MainWindowOf(watched) == watched) {
        UpdateTitles(); // the program set its own title: the playback's goes after it
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    win::LogPlaybackSource* source = Playing();
    // While no log is open, or when the key goes to another window, the event passes on untouched.
    if (source == nullptr || !IsPlaybackKey(key) || MainWindowOf(watched) == nullptr) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        switch (key->key()) {
        case Qt::Key_Space:
            source->SetPaused(!source->Paused());
            break;
        case Qt::Key_Right:
            source->Step();
            break;
        case Qt::Key_Plus:
            source->SetSpeed(source->Speed() * 2);
            break;
        case Qt::Key_Minus:
            source->SetSpeed(source->Speed() / 2);
            break;
        default:
            break;
        }
        // Shows the new state at once, without waiting for the source's queued notice.
        UpdateTitles();
    }
    return true; // the release too: the program never saw the press
}
