// The part the Qt byte sources share: a driver thread of their own on which
// a QIODevice (a serial port, a socket) is opened and read as bytes arrive,
// each read delivered into the comm driver, and the one end of the line when
// the device goes away.
#pragma once

#include <atomic>
#include <functional>

#include "platform/byte_source.h"
#include "qt_sources/driver_thread.h"

class QIODevice;
class QObject;

namespace win {

class DriverSource : public ByteSource {
  public:
    DriverSource() = default;
    DriverSource(const DriverSource&) = delete;
    DriverSource& operator=(const DriverSource&) = delete;
    ~DriverSource() override;

    // Deletes the device on its own thread and stops the thread; the sink is
    // called no more.
    void Close() override;
    // True once the device went away; set on the driver thread.
    bool Exhausted() const override { return ended_; }

  protected:
    // Closes what is open, starts the driver thread and runs `open` on it:
    // `open` makes the device as a child of `context` and returns it open, or
    // null when it cannot. Its readyRead is then delivered to `sink`. False
    // when not opened or the process has no QCoreApplication.
    bool OpenDevice(CommSink& sink, const std::function<QIODevice*(QObject* context)>& open);
    // Runs task on the driver thread and waits for it.
    void RunOnDriver(const std::function<void()>& task) { thread_.Run(task); }
    // The open device, or null; touched on the driver thread only.
    QIODevice* Device() const { return device_; }

    // Driver thread. Delivers what the device has read.
    void TakeBytes();
    // Driver thread. Takes what was read before the loss, lets go of the
    // device and tells the sink, once per Open.
    void EndLine();
    // Driver thread. How the device lets go of a lost line.
    virtual void DropLine(QIODevice& device);

  private:
    DriverThread thread_;
    QIODevice* device_ = nullptr; // lives on the driver thread
    CommSink* sink_ = nullptr;
    std::atomic<bool> lost_{false};
    // Set once the loss has been told: until then the program must not take
    // the line for merely quiet.
    std::atomic<bool> ended_{false};
};

} // namespace win
