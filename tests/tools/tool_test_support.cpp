/*
 * Runs a tool binary as a child process with its output and errors going to files in a private
 * scratch folder, and supplies the byte fixtures and pseudo-terminals such runs need. Constructing
 * a ToolProcess forks and starts the tool at once, and Wait reaps it and fixes its status and
 * processor time. Reading the collected output before Wait gives only what the tool has written so
 * far. RunTool goes through the whole sequence in one call.
 */
#include "tests/tools/tool_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tooltest {

Bytes Counting(std::size_t count, std::uint8_t first, std::uint8_t insteadOfFF) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast wraps at 256: three bytes from 0xFE with the default substitute are FE, FE, 00.
        const auto b = static_cast<std::uint8_t>(first + i);
        bytes[i] = b == 0xFF ? insteadOfFF : b;
    }
    return bytes;
}

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/ev-tools-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor, which would end
    // the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream file(path_ / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
    // A file that can't be opened gives an empty string, just as an empty file does.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ToolProcess::ToolProcess(std::string program, std::vector<std::string> args,
                         std::filesystem::path dir, std::string input, int stdinFd,
                         std::vector<std::string> env) {
    // This machine's own serial ports are its console: a tool run must say where its UART is.
    const bool ownsItsPort = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg.starts_with("--simulate") || arg.starts_with("--device=");
    });
    if (!ownsItsPort) {
        throw std::logic_error("a tool run needs --simulate or --device=");
    }
    const std::string inPath = scratch_.path() / "stdin";
    const std::string outPath = scratch_.path() / "stdout";
    const std::string errPath = scratch_.path() / "stderr";
    // The temporary stream is closed at the end of this statement, so the input is completely
    // written before the child opens the file.
    std::ofstream(inPath, std::ios::binary) << input;
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // These pointers refer into argvText, which must not change before execv.
    std::vector<char*> argv;
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string dirText = dir.string();

    pid_ = ::fork();
    // The child leaves through _exit, so it neither flushes stdio buffers copied from the test nor
    // runs its exit handlers. A failed setup or execv shows up as status 127.
    if (pid_ == 0) {
        const int in = stdinFd >= 0 ? stdinFd : ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The descriptors dup2 makes are not close-on-exec, so a PtyPair slave passed as stdinFd
        // still reaches the tool as descriptor 0.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(dirText.c_str()) != 0) {
            ::_exit(127);
        }
        // putenv keeps the pointer instead of copying, so these strings must live until execv.
        for (std::string& variable : env) {
            ::putenv(variable.data());
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
}

ToolProcess::~ToolProcess() {
    // The tool is killed and reaped before scratch_ is destroyed, so it isn't left writing into a
    // folder being removed.
    if (!waited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

std::string ToolProcess::Out() const {
    return ReadFile(scratch_.path() / "stdout");
}

std::string ToolProcess::Err() const {
    return ReadFile(scratch_.path() / "stderr");
}

int ToolProcess::Wait() {
    // A reaped pid may be reused by the system, so later calls return the stored status.
    if (!waited_) {
        int raw = 0;
        rusage usage{};
        while (::wait4(pid_, &raw, 0, &usage) < 0 && errno == EINTR) {
        }
        cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // Negative values keep signals apart from exit statuses 0 to 255: SIGKILL gives -9.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        waited_ = true;
    }
    return status_;
}

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& dir, const std::string& input,
                   const std::vector<std::string>& env) {
    ToolProcess process(program, args, dir, input, -1, env);
    const int status = process.Wait();
    // The outputs are copied while `process` lives, as its destructor deletes their files.
    return {status, process.Out(), process.Err()};
}

PtyPair::PtyPair() {
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slaveName = name;
    // Only the processes the tests hand them to may hold them.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    ::close(slave);
    ::close(master);
}

bool IsCooked(int fd) {
    termios tio{};
    // A descriptor that is not a terminal fails tcgetattr and counts as not cooked.
    return ::tcgetattr(fd, &tio) == 0 && (tio.c_lflag & ICANON) && (tio.c_lflag & ECHO);
}

int PendingInput(int fd) {
    // A cooked terminal shows nothing before the line ends: look in raw mode.
    termios saved{};
    ::tcgetattr(fd, &saved);
    termios raw = saved;
    // TCSANOW switches the mode without discarding queued input, so the bytes remain for the real
    // reader.
    raw.c_lflag &= ~ICANON;
    ::tcsetattr(fd, TCSANOW, &raw);
    int pending = 0;
    ::ioctl(fd, FIONREAD, &pending);
    ::tcsetattr(fd, TCSANOW, &saved);
    return pending;
}

} // namespace tooltest
