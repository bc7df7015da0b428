// A serial device behind a COM port (/dev/ttyUSB0, a pty's slave), read with
// Qt SerialPort on a driver thread of its own that delivers into the comm
// driver as bytes arrive.
#pragma once

#include <string>

#include "platform/comm.h"
#include "qt_sources/driver_source.h"

class QSerialPort;

namespace win {

// The line settings a DCB asks for. False for what this source does not
// offer: a CBR_ index other than CBR_9600, parity, more than one stop bit, a
// byte size outside 5 to 8.
struct SerialLineSettings {
    int bitsPerSecond = 9600;
    int dataBits = 8;
};
bool LineSettingsFromDcb(const DCB& dcb, SerialLineSettings& settings);

class SerialDeviceSource : public DriverSource {
  public:
    explicit SerialDeviceSource(std::string path);
    ~SerialDeviceSource() override;

    // Opens the device at 9600 8N1 on the driver thread; false when it cannot
    // be opened or the process has no QCoreApplication.
    bool Open(CommSink& sink) override;
    // A device the user may not open: what to do about it (DeviceAccessAdvice).
    std::string OpenFailure() const override { return openFailure_; }
    // Applies the DCB's line settings and holds RTS inactive when fRtsDisable
    // is set (a device without modem lines, such as a pty, ignores that part).
    bool Configure(const DCB& dcb) override;
    // SETRTS, CLRRTS, SETDTR, CLRDTR; false when the device cannot do it.
    bool Escape(int function) override;

    const std::string& Path() const { return path_; }

  private:
    // Driver thread.
    QSerialPort* Port() const;
    bool ApplySettings(QSerialPort& port);

    std::string path_;
    std::string openFailure_;
    SerialLineSettings settings_;
    bool rtsDisable_ = false;
};

} // namespace win
