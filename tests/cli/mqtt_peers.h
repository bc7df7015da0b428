// The real peers of the publish tests, started on 127.0.0.1 with free ports
// and ended by their PIDs: a mosquitto broker from a config file the test
// writes, mosquitto_sub as the consumer, and any other program (ser2net).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A test with a folder of its own, named after the test; kept when the test
// fails, so what the peers wrote can be looked at.
class ScratchDirTest : public testing::Test {
  protected:
    explicit ScratchDirTest(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        dir_ = testing::TempDir() + prefix_ + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::filesystem::remove_all(dir_);
        }
    }
    std::string dir_;

  private:
    std::string prefix_;
};

// A port nobody listens on now (the kernel's choice, released again).
inline std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

inline bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// Waits for `done` up to `timeout`, looking every 50 ms.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program started with its output in files, ended by its PID.
class Peer {
  public:
    Peer() = default;
    Peer(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
         const std::vector<std::string>& env = {}) {
        Start(argv, out, err, env);
    }
    ~Peer() { Kill(SIGKILL); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Start(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
               const std::vector<std::string>& env = {}) {
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (std::string& a : copy) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(o, 1);
            ::dup2(e, 2);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            for (std::string& v : envCopy) {
                ::putenv(v.data());
            }
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(o);
        ::close(e);
        status_ = kRunning;
    }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || status_ != kRunning) {
            return false;
        }
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return false;
        }
        return true;
    }
    void Signal(int signo) {
        if (Running()) {
            ::kill(pid_, signo);
        }
    }
    // Sends the signal and waits for the end.
    void Kill(int signo) {
        if (Running()) {
            ::kill(pid_, signo);
            Wait(std::chrono::seconds(20));
        }
    }
    // The exit status (128 + signal for a signal), -1 when it did not end in time.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (!WaitFor([this] { return !Running(); }, timeout)) {
            ::kill(pid_, SIGKILL);
            int raw = 0;
            ::waitpid(pid_, &raw, 0);
            status_ = -1;
        }
        return status_;
    }

  private:
    static constexpr int kRunning = -2;
    pid_t pid_ = -1;
    int status_ = kRunning;
};

// mosquitto on 127.0.0.1:port with the test's extra config lines; the
// database is kept (autosaved each second) so that a broker killed and started
// again still knows the consumer's session.
class Broker {
  public:
    Broker(const std::string& dir, const std::string& extra = "allow_anonymous true\n")
        : dir_(dir), port_(FreePort()) {
        std::filesystem::create_directories(dir_ + "/db");
        const passwd* me = ::getpwuid(::getuid());
        WriteText(Config(), "listener " + std::to_string(port_) + " 127.0.0.1\n" + extra +
                                "persistence true\npersistence_location " + dir_ +
                                "/db/\nautosave_interval 1\nuser " +
                                (me != nullptr ? me->pw_name : "root") + "\nlog_dest stderr\n");
    }
    std::string Config() const { return dir_ + "/mosquitto.conf"; }
    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    void Start() {
        process_.Start({"mosquitto", "-c", Config()}, dir_ + "/broker.out", dir_ + "/broker.err");
        ASSERT_TRUE(WaitFor([this] { return Accepts(port_); })) << ReadText(dir_ + "/broker.err");
    }
    void Kill(int signo) { process_.Kill(signo); }
    std::string Log() const { return ReadText(dir_ + "/broker.err"); }

  private:
    std::string dir_;
    std::uint16_t port_;
    Peer process_;
};

// mosquitto_sub with a session the broker keeps (QoS 1, clean session off),
// each message written as "TOPIC PAYLOAD" on a line of its own.
class Consumer {
  public:
    Consumer(const std::string& dir, const std::string& id, std::uint16_t port,
             const std::string& topic, const std::vector<std::string>& extra = {})
        : out_(dir + "/" + id + ".txt") {
        std::vector<std::string> argv = {"mosquitto_sub",
                                         "-h",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(port),
                                         "-t",
                                         topic,
                                         "-q",
                                         "1",
                                         "-c",
                                         "-i",
                                         id,
                                         "-F",
                                         "%t %p"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_.Start(argv, out_, dir + "/" + id + ".err");
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string text = ReadText(out_);
        std::size_t at = 0;
        for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
            lines.push_back(text.substr(at, nl - at));
        }
        return lines;
    }
    void Stop() { process_.Kill(SIGTERM); }

  private:
    std::string out_;
    Peer process_;
};

// The sequence numbers of `charger`'s frames, in the order they came.
inline std::vector<std::uint64_t> FrameSequence(const std::vector<std::string>& lines,
                                                const std::string& prefix,
                                                const std::string& charger) {
    static const std::regex seq(R"("seq":(\d+))");
    const std::string topic = prefix + "/" + charger + "/frame ";
    std::vector<std::uint64_t> seqs;
    for (const std::string& line : lines) {
        std::smatch m;
        if (line.rfind(topic, 0) == 0 && std::regex_search(line, m, seq)) {
            seqs.push_back(std::stoull(m[1]));
        }
    }
    return seqs;
}

// Every number from `first` to `last` is among `seqs`.
inline std::vector<std::uint64_t> Missing(const std::vector<std::uint64_t>& seqs,
                                          std::uint64_t first, std::uint64_t last) {
    std::vector<bool> seen(last + 1, false);
    for (std::uint64_t s : seqs) {
        if (s <= last) {
            seen[s] = true;
        }
    }
    std::vector<std::uint64_t> missing;
    for (std::uint64_t s = first; s <= last; ++s) {
        if (!seen[s]) {
            missing.push_back(s);
        }
    }
    return missing;
}
