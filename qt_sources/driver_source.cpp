#include "qt_sources/driver_source.h"

#include <QByteArray>
#include <QIODevice>

namespace win {

DriverSource::~DriverSource() {
    Close();
}

bool DriverSource::OpenDevice(CommSink& sink,
                              const std::function<QIODevice*(QObject* context)>& open) {
    Close();
    if (!thread_.Start()) {
        return false;
    }
    sink_ = &sink;
    lost_ = false;
    thread_.Run([this, &open] {
        device_ = open(thread_.Context());
        if (device_ != nullptr) {
            QObject::connect(device_, &QIODevice::readyRead, device_, [this] { TakeBytes(); });
        }
    });
    if (device_ == nullptr) {
        thread_.Stop();
        sink_ = nullptr;
        return false;
    }
    return true;
}

void DriverSource::Close() {
    // Closed by the program: the device's own end as it is deleted (a
    // socket's disconnected) is no news, and no read may follow it.
    if (device_ != nullptr) {
        thread_.Run([this] {
            if (device_ != nullptr) {
                QObject::disconnect(device_, nullptr, nullptr, nullptr);
            }
        });
    }
    thread_.Stop(); // deletes the device on its own thread
    device_ = nullptr;
    sink_ = nullptr;
}

void DriverSource::TakeBytes() {
    if (device_ == nullptr || sink_ == nullptr || !device_->isOpen()) {
        return;
    }
    const QByteArray bytes = device_->readAll();
    if (!bytes.isEmpty()) {
        sink_->Deliver(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
    }
}

void DriverSource::EndLine() {
    if (lost_.exchange(true)) {
        return;
    }
    TakeBytes(); // what came before the loss
    DropLine(*device_);
    sink_->LineLost();
    ended_ = true;
}

void DriverSource::DropLine(QIODevice& device) {
    device.close();
}

} // namespace win
