/*
 * Reads a terminal's settings through the kernel's termios2 and gathers each difference from a raw
 * 7680 bit/s 8N1 line into one message, which stays empty when all the tested settings match.
 */
#include "sim/micro_controller_peer.h"

// termios2 comes from the kernel's header, which clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

std::string CheckLoadLineSettings(int fd) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return "line settings cannot be read";
    }
    std::string wrong;
    // The first difference opens the message and later ones follow a comma: a wrong speed with
    // ECHO set gives "line not at 7680 bit/s, not raw".
    auto note = [&wrong](const char* what) {
        wrong += wrong.empty() ? "line " : ", ";
        wrong += what;
    };
    if (tio.c_ospeed != 7680 || tio.c_ispeed != 7680) {
        note("not at 7680 bit/s");
    }
    if ((tio.c_cflag & CSIZE) != CS8 || (tio.c_cflag & (PARENB | CSTOPB))) {
        note("not 8N1");
    }
    if (tio.c_cflag & HUPCL) {
        note("drops RTS and DTR when closed");
    }
    if (tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | PARMRK)) {
        note("input is translated");
    }
    if (tio.c_oflag & OPOST) {
        note("output is translated");
    }
    if (tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) {
        note("not raw");
    }
    return wrong;
}

} // namespace sim
