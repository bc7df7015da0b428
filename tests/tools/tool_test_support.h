#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// Helpers shared by the service-tool tests: scratch folders, byte fixtures, the tools run as
// processes, and pseudo-terminal pairs.
namespace tooltest {

using Bytes = std::vector<std::uint8_t>;

// `count` bytes, byte i being (first + i) mod 256 with 0xFF replaced by `insteadOfFF`, so that
// a fixture is answered byte for byte unless it asks for 0xFF.
Bytes Counting(std::size_t count, std::uint8_t first = 0, std::uint8_t insteadOfFF = 0xFE);

// A folder under /tmp, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void Write(const std::string& name, const Bytes& bytes) const;

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

// One run of a tool binary: its working folder, arguments, standard input (a file's contents,
// or an already open descriptor such as a pty slave), variables added to its environment
// ("NAME=value"), and its outputs collected in files. The arguments must name --simulate or
// --device=, so that no test reaches a real serial port.
class ToolProcess {
  public:
    ToolProcess(std::string program, std::vector<std::string> args, std::filesystem::path dir,
                std::string input = {}, int stdinFd = -1, std::vector<std::string> env = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string Out() const;
    std::string Err() const;
    // Waits for the end; the exit status as a shell sees it (252 for exit(-4)), or -signal.
    int Wait();
    // Processor time (user and system) the process used; known once it has been waited for.
    double CpuSeconds() const { return cpuSeconds_; }

  private:
    TempDir scratch_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool waited_ = false;
    double cpuSeconds_ = 0;
};

struct ToolResult {
    int status; // as a shell sees it, or -signal
    std::string out;
    std::string err;
};

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& dir, const std::string& input = {},
                   const std::vector<std::string>& env = {});

// A pseudo-terminal pair; both ends are closed with it.
struct PtyPair {
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master = -1;
    int slave = -1;
    std::string slaveName;
};

// Whether the terminal `fd` does line editing and echo, as a shell leaves it.
bool IsCooked(int fd);

// How many bytes the terminal `fd` holds for its reader, whole line or not.
int PendingInput(int fd);

} // namespace tooltest
