#include "qt_sources/serial_device_source.h"

#include <QByteArray>
#include <QSerialPort>
#include <unistd.h>

#include <cerrno>

#include "platform/device_access.h"

namespace win {

bool LineSettingsFromDcb(const DCB& dcb, SerialLineSettings& settings) {
    // A BaudRate below the CBR_ indexes is a rate in bits per second.
    if (dcb.BaudRate == CBR_9600) {
        settings.bitsPerSecond = 9600;
    } else if (dcb.BaudRate != 0 && dcb.BaudRate < 0xFF00) {
        settings.bitsPerSecond = dcb.BaudRate;
    } else {
        return false;
    }
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity != NOPARITY ||
        dcb.StopBits != ONESTOPBIT) {
        return false;
    }
    settings.dataBits = dcb.ByteSize;
    return true;
}

SerialDeviceSource::SerialDeviceSource(std::string path) : path_(std::move(path)) {}

SerialDeviceSource::~SerialDeviceSource() {
    Close();
}

bool SerialDeviceSource::Open(CommSink& sink) {
    Close();
    openFailure_.clear();
    if (!thread_.Start()) {
        return false;
    }
    sink_ = &sink;
    lost_ = false;
    settings_ = {}; // the driver's DCB at open
    rtsDisable_ = false;
    bool opened = false;
    thread_.Run([this, &opened] {
        port_ = new QSerialPort(QString::fromStdString(path_), thread_.Context());
        if (!port_->open(QIODevice::ReadWrite) || !ApplySettings()) {
            // Qt says PermissionError for a port locked by another program too:
            // the device's own permissions tell the two apart.
            if (port_->error() == QSerialPort::PermissionError &&
                ::access(path_.c_str(), R_OK | W_OK) != 0) {
                openFailure_ = DeviceAccessAdvice(path_, errno);
            }
            delete port_;
            port_ = nullptr;
            return;
        }
        QObject::connect(port_, &QSerialPort::readyRead, port_, [this] { TakeBytes(); });
        // A pty whose other end closed reports a ReadError each time it is
        // polled: the first one ends the line.
        QObject::connect(
            port_, &QSerialPort::errorOccurred, port_, [this](QSerialPort::SerialPortError error) {
                if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
                    EndLine();
                }
            });
        opened = true;
    });
    if (!opened) {
        thread_.Stop();
        sink_ = nullptr;
    }
    return opened;
}

void SerialDeviceSource::Close() {
    thread_.Stop(); // deletes the port on its own thread
    port_ = nullptr;
    sink_ = nullptr;
}

bool SerialDeviceSource::Configure(const DCB& dcb) {
    SerialLineSettings settings;
    if (!LineSettingsFromDcb(dcb, settings)) {
        return false;
    }
    bool ok = false;
    thread_.Run([&] {
        if (port_ == nullptr) {
            return;
        }
        settings_ = settings;
        rtsDisable_ = dcb.fRtsDisable != 0;
        ok = ApplySettings();
    });
    return ok;
}

bool SerialDeviceSource::Escape(int function) {
    bool ok = false;
    thread_.Run([&] {
        if (port_ == nullptr) {
            return;
        }
        switch (function) {
        case SETRTS:
        case CLRRTS:
            ok = port_->setRequestToSend(function == SETRTS);
            break;
        case SETDTR:
        case CLRDTR:
            ok = port_->setDataTerminalReady(function == SETDTR);
            break;
        default:
            break;
        }
    });
    return ok;
}

bool SerialDeviceSource::ApplySettings() {
    const auto dataBits = static_cast<QSerialPort::DataBits>(settings_.dataBits);
    if (!port_->setBaudRate(settings_.bitsPerSecond) || !port_->setDataBits(dataBits) ||
        !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop) ||
        !port_->setFlowControl(QSerialPort::NoFlowControl)) {
        return false;
    }
    if (rtsDisable_) {
        port_->setRequestToSend(false); // a pty has no modem lines
    }
    return true;
}

void SerialDeviceSource::TakeBytes() {
    if (port_ == nullptr || sink_ == nullptr) {
        return;
    }
    const QByteArray bytes = port_->readAll();
    if (!bytes.isEmpty()) {
        sink_->Deliver(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
    }
}

void SerialDeviceSource::EndLine() {
    if (lost_.exchange(true)) {
        return;
    }
    TakeBytes(); // what Qt read before the error
    port_->close();
    sink_->LineLost();
    ended_ = true;
}

} // namespace win
