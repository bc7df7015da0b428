/*
 * Lists serial ports from the kernel's tty directory alone, without opening a port.
 * ListSerialDevices walks the entries, drops those with no device or no UART behind them, and puts
 * the rest under consoles or devices by the names ConsoleNames read. Both lists are sorted at the
 * end, because directory order is unspecified.
 */
#include "platform/serial_devices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

namespace win {

namespace {

namespace fs = std::filesystem;

// Empty when the file cannot be read, so a port with an unreadable type is kept: only "0" drops
// it.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Names are separated by any white space, and a missing file gives an empty set.
std::set<std::string> ConsoleNames(const std::string& file) {
    std::ifstream in(file);
    std::set<std::string> names;
    std::string name;
    while (in >> name) {
        names.insert(name);
    }
    return names;
}

// ttyUSB2 before ttyUSB10: the stem by text, the trailing number by value.
bool NameBefore(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) {
            --digits;
        }
        const std::string stem = s.substr(0, digits);
        const std::string num = s.substr(digits);
        // The length stands before the digits: "2" has size 1 and "10" size 2, so 2 sorts first.
        // No conversion to a number means no overflow.
        return std::make_tuple(stem, num.size(), num);
    };
    return split(a) < split(b);
}

} // namespace

SerialDeviceList ListSerialDevices(const SerialDeviceScan& scan) {
    SerialDeviceList list;
    std::error_code ec;
    // The error_code form reports a missing directory through ec instead of throwing; the result
    // is then an empty list.
    fs::directory_iterator it(scan.ttyClassDir, ec);
    if (ec) {
        return list;
    }
    const std::set<std::string> consoles = ConsoleNames(scan.consoleActiveFile);
    for (const fs::directory_entry& entry : it) {
        const fs::path dir = entry.path();
        const std::string name = dir.filename().string();
        const fs::path device = dir / "device";
        if (!fs::exists(device, ec)) {
            continue; // virtual terminals, ptmx, the console alias
        }
        if (fs::exists(dir / "type", ec) && FirstLine(dir / "type") == "0") {
            continue; // a UART slot with nothing behind it
        }
        SerialDevice d;
        d.name = name;
        d.path = (fs::path(scan.devDir) / name).string();
        // The class entry links to the hardware's place in the device tree, so links are resolved
        // before looking for a USB part in the path. On failure the path is empty and usb stays
        // false.
        const std::string hardware = fs::weakly_canonical(device, ec).string();
        d.usb = hardware.find("/usb") != std::string::npos;
        (consoles.count(name) != 0 ? list.consoles : list.devices).push_back(std::move(d));
    }
    auto order = [](const SerialDevice& a, const SerialDevice& b) {
        if (a.usb != b.usb) {
            return a.usb;
        }
        return NameBefore(a.name, b.name);
    };
    std::sort(list.devices.begin(), list.devices.end(), order);
    std::sort(list.consoles.begin(), list.consoles.end(), order);
    return list;
}

} // namespace win
