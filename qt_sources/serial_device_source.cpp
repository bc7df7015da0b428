#include "qt_sources/serial_device_source.h"

#include <QSerialPort>
#include <unistd.h>

#include <cerrno>

#include "platform/device_access.h"

namespace win {

bool LineSettingsFromDcb(const DCB& dcb, SerialLineSettings& settings) {
    // Of the CBR_ codes only CBR_9600 is offered; a BaudRate below the codes
    // is a rate in bits per second.
    const unsigned bitsPerSecond = BaudRateBitsPerSecond(dcb.BaudRate);
    if (bitsPerSecond == 0 || (dcb.BaudRate >= 0xFF00 && dcb.BaudRate != CBR_9600)) {
        return false;
    }
    settings.bitsPerSecond = static_cast<int>(bitsPerSecond);
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity != NOPARITY ||
        dcb.StopBits != ONESTOPBIT) {
        return false;
    }
    settings.dataBits = dcb.ByteSize;
    return true;
}

SerialDeviceSource::SerialDeviceSource(std::string path) : path_(std::move(path)) {}

SerialDeviceSource::~SerialDeviceSource() {
    Close(); // before the settings the device's handlers read go
}

bool SerialDeviceSource::Open(CommSink& sink) {
    openFailure_.clear();
    return OpenDevice(sink, [this](QObject* context) -> QIODevice* {
        settings_ = {}; // the driver's DCB at open
        rtsDisable_ = false;
        auto* port = new QSerialPort(QString::fromStdString(path_), context);
        if (!port->open(QIODevice::ReadWrite) || !ApplySettings(*port)) {
            // Qt says PermissionError for a port locked by another program too:
            // the device's own permissions tell the two apart.
            if (port->error() == QSerialPort::PermissionError &&
                ::access(path_.c_str(), R_OK | W_OK) != 0) {
                openFailure_ = DeviceAccessAdvice(path_, errno);
            }
            delete port;
            return nullptr;
        }
        // A pty whose other end closed reports a ReadError each time it is
        // polled: the first one ends the line.
        QObject::connect(
            port, &QSerialPort::errorOccurred, port, [this](QSerialPort::SerialPortError error) {
                if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
                    EndLine();
                }
            });
        return port;
    });
}

QSerialPort* SerialDeviceSource::Port() const {
    return static_cast<QSerialPort*>(Device());
}

bool SerialDeviceSource::Configure(const DCB& dcb) {
    SerialLineSettings settings;
    if (!LineSettingsFromDcb(dcb, settings)) {
        return false;
    }
    bool ok = false;
    RunOnDriver([&] {
        if (Port() == nullptr) {
            return;
        }
        settings_ = settings;
        rtsDisable_ = dcb.fRtsDisable != 0;
        ok = ApplySettings(*Port());
    });
    return ok;
}

bool SerialDeviceSource::Escape(int function) {
    bool ok = false;
    RunOnDriver([&] {
        QSerialPort* port = Port();
        if (port == nullptr) {
            return;
        }
        switch (function) {
        case SETRTS:
        case CLRRTS:
            ok = port->setRequestToSend(function == SETRTS);
            break;
        case SETDTR:
        case CLRDTR:
            ok = port->setDataTerminalReady(function == SETDTR);
            break;
        default:
            break;
        }
    });
    return ok;
}

bool SerialDeviceSource::ApplySettings(QSerialPort& port) {
    const auto dataBits = static_cast<QSerialPort::DataBits>(settings_.dataBits);
    if (!port.setBaudRate(settings_.bitsPerSecond) || !port.setDataBits(dataBits) ||
        !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop) ||
        !port.setFlowControl(QSerialPort::NoFlowControl)) {
        return false;
    }
    if (rtsDisable_) {
        port.setRequestToSend(false); // a pty has no modem lines
    }
    return true;
}

} // namespace win
