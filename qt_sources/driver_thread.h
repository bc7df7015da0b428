// A thread of its own with a Qt event loop, on which a byte source's device
// I/O runs as data arrives: it sleeps in the event loop while the line is idle.
#pragma once

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace win {

class DriverThread {
  public:
    DriverThread();
    DriverThread(const DriverThread&) = delete;
    DriverThread& operator=(const DriverThread&) = delete;
    ~DriverThread();

    // Starts the thread (once). False when the process has no QCoreApplication:
    // a thread's event loop does not run without one. Program thread only.
    bool Start();
    // Runs task on the driver thread and waits for it. Program thread only.
    void Run(const std::function<void()>& task);
    // Lives on the driver thread: the parent of the I/O objects made there,
    // which go with it at Stop.
    QObject* Context() const { return context_; }
    // Deletes the I/O objects on the driver thread, ends its loop and joins it.
    // Program thread only; safe when not started.
    void Stop();

  private:
    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr;
};

} // namespace win
