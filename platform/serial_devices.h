// The machine's serial devices as the kernel lists them, found without opening
// any of them (opening a port can change its modem lines and settings).
#pragma once

#include <string>
#include <vector>

namespace win {

struct SerialDevice {
    std::string name; // ttyUSB0
    std::string path; // /dev/ttyUSB0
    bool usb = false; // a USB adapter
};

// Where to look; tests point these at a stand-in tree.
struct SerialDeviceScan {
    std::string ttyClassDir = "/sys/class/tty";
    std::string consoleActiveFile = "/sys/class/tty/console/active";
    std::string devDir = "/dev";
};

struct SerialDeviceList {
    std::vector<SerialDevice> devices;  // USB adapters first, each group in name order
    std::vector<SerialDevice> consoles; // serial devices left out as active system consoles
};

// Every tty backed by a device, less UART slots with no UART behind them (type
// 0). A device named in the console file is listed under consoles instead; an
// unreadable console file names none. Nothing is opened.
SerialDeviceList ListSerialDevices(const SerialDeviceScan& scan = {});

} // namespace win
