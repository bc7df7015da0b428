/*
 * Runs tasks one at a time on a thread with an event loop: each is queued to the context object
 * living there, while the caller blocks until it is done.
 */
#include "qt_sources/driver_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace win {

DriverThread::DriverThread() = default;

DriverThread::~DriverThread() {
    Stop();
}

bool DriverThread::Start() {
    if (thread_) {
        return true;
    }
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("comm driver"));
    context_ = new QObject;
    context_->moveToThread(thread_.get());
    thread_->start();
    return true;
}

void DriverThread::Run(const std::function<void()>& task) {
    if (context_ == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        context_, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

void DriverThread::Stop() {
    if (!thread_) {
        return;
    }
    // Before quit, because a queued task needs the loop still running. The cleared pointer makes a
    // later Run return at once instead of waiting on a dead thread.
    Run([this] {
        delete context_;
        context_ = nullptr;
    });
    thread_->quit();
    thread_->wait();
    thread_.reset();
}

} // namespace win
