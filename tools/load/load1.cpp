#include "tools/load/load1.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace load {

namespace {

constexpr const char kLoaderName[] = "romload.bin";
constexpr std::size_t kLoaderLimit = 256;
constexpr std::size_t kUserLimit = 2048;
constexpr std::size_t kNameLimit = 15; // infilename holds 15 characters and the NUL
constexpr std::uint8_t kBootstrapStart = 0xFF;
constexpr std::uint8_t kSkipped = 0xFF; // an erased EEPROM cell: sent, never answered

enum class FileRead { Ok, CantOpen, TooLong };

// Reads the whole file, or stops as soon as it holds more than `limit` bytes.
FileRead ReadUpTo(const std::filesystem::path& path, std::size_t limit,
                  std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return FileRead::CantOpen;
    }
    FileRead result = FileRead::Ok;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (bytes.size() == limit) {
            result = FileRead::TooLong;
            break;
        }
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    if (result == FileRead::Ok && std::ferror(file)) {
        result = FileRead::CantOpen; // a directory, or a file that can't be read
    }
    std::fclose(file);
    return result;
}

class Load1 {
  public:
    explicit Load1(const LoadEnv& env) : env_(env), out_(env.out), err_(env.err) {}
    int Run(std::span<char* const> args);

  private:
    bool ParseCommandLine(std::span<char* const> args, int& status);
    std::filesystem::path Resolve(const char* name) const;
    bool init_uart(int& status);
    bool putccom(std::uint8_t byte);
    bool getccom(std::uint8_t& byte);
    void flushcom();
    bool WaitForLineStatus(std::uint8_t bit);
    int WaitFailed();
    int DataMismatch();

    const LoadEnv& env_;
    std::FILE* out_;
    std::FILE* err_;
    std::uint16_t comaddrs = uart::kCom2;
    char infilename[kNameLimit + 1] = {};
};

bool Load1::ParseCommandLine(std::span<char* const> args, int& status) {
    const char* name = nullptr;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const char* arg = args[i];
        // The first character is skipped whatever it is; an empty argument has no option letter.
        if (arg[0] == '\0' || arg[1] == '\0') {
            continue;
        }
        const char* value = arg + 2;
        switch (arg[1]) {
        case 'f':
        case 'F':
            name = value;
            break;
        case 'c':
        case 'C':
            if (strcasecmp(value, "com1") == 0) {
                comaddrs = uart::kCom1;
            } else if (strcasecmp(value, "com2") == 0) {
                comaddrs = uart::kCom2;
            } else {
                std::fprintf(out_, "Unknown com port selected - using com2:\n");
                comaddrs = uart::kCom2;
            }
            break;
        case '?':
        case 'h':
        case 'H':
            PrintUsage(out_);
            status = kDownloadComplete;
            return false;
        default:
            break;
        }
    }
    // infilename has room for 15 characters: refuse a longer name rather than overrun it, and
    // refuse no name before the micro-controller has been reset for nothing.
    if (name == nullptr || name[0] == '\0') {
        std::fprintf(err_, "load: no user file named: use -f<filename.bin>.\n");
        PrintUsage(err_);
        status = kCantOpen;
        return false;
    }
    if (args.size() < 3) {
        PrintUsage(out_);
        status = kDownloadComplete;
        return false;
    }
    if (std::strlen(name) > kNameLimit) {
        std::fprintf(err_, "load: file name %s is longer than 15 characters.\n", name);
        status = kCantOpen;
        return false;
    }
    std::strcpy(infilename, name);
    return true;
}

std::filesystem::path Load1::Resolve(const char* name) const {
    return env_.dir.empty() ? std::filesystem::path(name) : env_.dir / name;
}

bool Load1::init_uart(int& status) {
    uart::Uart& port = *env_.uart;
    std::string error;
    if (!port.Open(comaddrs, error)) {
        std::fprintf(err_, "load: %s.\n", error.c_str());
        status = kPortFailure;
        return false;
    }
    if (!port.HasModemLines()) {
        std::fprintf(err_,
                     "load: warning: %s has no modem control lines; RTS and DTR are not set.\n",
                     port.Name().c_str());
    }
    port.outp(comaddrs + uart::kFifoControl, 0x00);
    port.outp(comaddrs + uart::kLineControl, 0x9A); // opens the divisor latch
    port.outp(comaddrs + uart::kData, 0x0F);        // divisor 15: 7680 bit/s
    port.outp(comaddrs + uart::kInterruptEnable, 0x00);
    port.outp(comaddrs + uart::kLineControl, 0x03); // 8N1, latch closed
    port.outp(comaddrs + uart::kInterruptEnable, 0x00);
    port.outp(comaddrs + uart::kModemControl, uart::kRts);
    return true;
}

bool Load1::WaitForLineStatus(std::uint8_t bit) {
    // Polls the line status, as the UART is polled everywhere, but no longer than the time limit
    // and not on a line that has gone away.
    const auto deadline = std::chrono::steady_clock::now() + env_.timeout;
    for (;;) {
        const std::uint8_t status = env_.uart->inp(comaddrs + uart::kLineStatus);
        if (env_.uart->LineLost()) {
            return false;
        }
        if (status & bit) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

bool Load1::putccom(std::uint8_t byte) {
    if (!WaitForLineStatus(uart::kTransmitHoldingEmpty)) {
        return false;
    }
    env_.uart->outp(comaddrs + uart::kData, byte);
    return true;
}

bool Load1::getccom(std::uint8_t& byte) {
    if (!WaitForLineStatus(uart::kDataReady)) {
        return false;
    }
    byte = env_.uart->inp(comaddrs + uart::kData);
    return true;
}

void Load1::flushcom() {
    for (int i = 0; i < 16; ++i) {
        env_.uart->inp(comaddrs + uart::kData);
    }
}

int Load1::WaitFailed() {
    if (env_.uart->LineLost()) {
        std::fprintf(out_, "\nError: the serial line was lost.\n");
        std::fprintf(out_, "\nLoading Aborted.\n");
        return kPortFailure;
    }
    std::fprintf(out_, "\nError: micro-controller did not answer.\n");
    std::fprintf(out_, "\nLoading Aborted.\n");
    return kNoAnswer;
}

int Load1::DataMismatch() {
    std::fprintf(out_, "\nError: Data did not match!\n");
    std::fprintf(out_, "\nLoading Aborted.\n");
    return kDataMismatch;
}

int Load1::Run(std::span<char* const> args) {
    // 1. The command line.
    int status = kDownloadComplete;
    if (!ParseCommandLine(args, status)) {
        return status;
    }

    // 2. The RAM loader.
    std::vector<std::uint8_t> loader;
    switch (ReadUpTo(Resolve(kLoaderName), kLoaderLimit, loader)) {
    case FileRead::CantOpen:
        std::fprintf(out_, "Can't open file romload.bin.\n");
        return kCantOpen;
    case FileRead::TooLong:
        std::fprintf(out_, "File exceeds 256 byte limit.  Aborting...");
        return kTooLong;
    case FileRead::Ok:
        break;
    }

    // 3.
    if (!init_uart(status)) {
        return status;
    }

    // 4. and 5. The operator resets the micro-controller into its bootstrap mode, then presses a
    // key.
    const int n = static_cast<int>(loader.size());
    std::fprintf(out_, "File romload.bin opened...\n File size is %d bytes.\n", n);
    std::fprintf(out_, "Reset micro-controller in bootstrap mode.\n");
    std::fflush(out_);
    if (env_.waitForKey) {
        env_.waitForKey();
    }

    // 6.
    flushcom();

    // 7. Bootstrap phase: every loader byte is echoed and must come back unchanged.
    if (!putccom(kBootstrapStart)) {
        return WaitFailed();
    }
    std::uint8_t answer = 0;
    for (int i = 1; i <= n; ++i) {
        const std::uint8_t byte = loader[i - 1];
        if (!putccom(byte)) {
            return WaitFailed();
        }
        std::fprintf(out_, "Ram Data #%d:  ", i);
        std::fprintf(out_, "File data = %2x  ", byte);
        if (!getccom(answer)) {
            return WaitFailed();
        }
        std::fprintf(out_, "uC returned  %2x \n ", answer);
        if (answer != byte) {
            return DataMismatch();
        }
    }

    // 8. Padding to 256 bytes: the echoes are shown, not compared.
    for (int i = n + 1; i <= static_cast<int>(kLoaderLimit); ++i) {
        if (!putccom(0xFF)) {
            return WaitFailed();
        }
        std::fprintf(out_, "Ram Data #%d:  ", i);
        std::fprintf(out_, "File data = ff  ");
        if (!getccom(answer)) {
            return WaitFailed();
        }
        std::fprintf(out_, "uC returned  %2x \n", answer);
    }

    // 9. The user file.
    std::vector<std::uint8_t> user;
    switch (ReadUpTo(Resolve(infilename), kUserLimit, user)) {
    case FileRead::CantOpen:
        std::fprintf(out_, "Can't open file %s.\n", infilename);
        return kCantOpen;
    case FileRead::TooLong:
        std::fprintf(out_, "File exceeds 2048 byte limit.  Aborting...");
        return kTooLong;
    case FileRead::Ok:
        break;
    }

    // 10.
    const int m = static_cast<int>(user.size());
    std::fprintf(out_, "File %s opened...\n File size is %d bytes.\n", infilename, m);
    std::fprintf(out_, "Sending file %s\n", infilename);

    // 11.
    flushcom();

    // 12. EEPROM phase: the RAM loader answers every byte but 0xFF with the value it now holds.
    for (int j = 1; j <= m; ++j) {
        const std::uint8_t b = user[j - 1];
        if (!putccom(b)) {
            return WaitFailed();
        }
        if (b == kSkipped) {
            continue;
        }
        std::fprintf(out_, "Eeprom Data #%d:   ", j);
        std::fprintf(out_, "File data = %2x   ", b);
        if (!getccom(answer)) {
            return WaitFailed();
        }
        std::fprintf(out_, "New uP value = %2x \n ", answer);
        if (answer != b) {
            return DataMismatch();
        }
    }

    // The last bytes went out without a wait that would have noticed the line go.
    if (env_.uart->LineLost()) {
        return WaitFailed();
    }

    // 13. DTR set, RTS clear: the lines a complete download leaves.
    env_.uart->outp(comaddrs + uart::kModemControl, uart::kDtr);

    // 14.
    std::fprintf(out_, "\nDownload complete.\n");
    return kDownloadComplete;
}

} // namespace

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "Usage:  load -f<filename.bin> -c<comport>\n");
    std::fprintf(out, "where:  comport = 'com1' or 'com2' \n");
}

const char kExitStatusHelp[] =
    "Exit status:\n"
    "  0    download complete, the usage text, --help or --version\n"
    "  255  the micro-controller's answer did not match the byte sent (-1)\n"
    "  254  a file cannot be opened, no user file named, or a bad option (-2)\n"
    "  253  a file exceeds its size limit (-3)\n"
    "  252  the micro-controller did not answer in time (-4)\n"
    "  251  the serial port cannot be used: unreachable, the system console, or lost (-5)\n";

int RunLoad(std::span<char* const> args, const LoadEnv& env) {
    Load1 program(env);
    const int status = program.Run(args);
    std::fflush(env.out);
    return status;
}

} // namespace load
