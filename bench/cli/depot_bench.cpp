// A depot through one evtool publish: N chargers (100 by default) fed at the
// line rate (960 bytes a second) over TCP by this harness, as serial servers
// serve them, one local mosquitto broker and mosquitto_sub as the consumer.
// Measures the publisher's processor time per charger (its workers included)
// against N record --port processes on the same lines, the latency from a
// frame's last byte written on the line to its message at mosquitto_sub
// (median, 99th percentile), and the spool's growth during a broker outage.
// A harness of its own: each figure is whole processes over wall time.
//
//   depot_bench [--chargers N] [--seconds S] [--outage S] [--dir DIR]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Settings from the command line. `seconds` is the length of each processor-time measurement,
// `outage` the length of the broker outage. An empty `dir` makes main choose a directory under the
// system's temporary path. Whichever directory is used, main deletes it whole at the end of a full
// run.
struct Options {
    int chargers = 100;
    int seconds = 60;
    int outage = 30;
    std::string dir;
};

// Finds a TCP port by binding a loopback socket with sin_port left at 0, which makes the kernel
// choose a free one, and reading the choice back with getsockname. The socket is closed before the
// return, so the number is not reserved: the caller binds it again or passes it to a child
// process.
std::uint16_t FreePort() {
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

// Starts argv[0], looked up on PATH when it holds no slash, and returns its pid without waiting.
// Standard input is /dev/null, and so are output and error unless a descriptor is given. A child
// that cannot exec leaves with status 127, so the caller sees a valid pid even then.
pid_t Spawn(const std::vector<std::string>& argv, int out = -1, int err = -1) {
    // The strings and the pointer array are built before fork so that the child allocates nothing.
    // The feeder and reader threads may be running by then, and a heap lock held by one of them at
    // the fork would stay locked in the child.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(err >= 0 ? err : null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Signals the process and waits until it is gone, so that it leaves no zombie and later steps can
// rely on it having ended. A pid of 0 or below is skipped, because kill would take it as a process
// group or as every process.
void End(pid_t pid, int signo = SIGTERM) {
    if (pid > 0) {
        ::kill(pid, signo);
        ::waitpid(pid, nullptr, 0);
    }
}

// Processor seconds of a process and of every process below it, from /proc.
double TreeCpuSeconds(pid_t pid) {
    // Call this before the process has been waited for: the directory iterator below throws when
    // /proc has no entry for the pid. A child that has already ended and been reaped adds nothing,
    // since its own /proc entry is gone and the parent's fields for reaped children are not read.
    double total = 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a parenthesis, so
    // splitting starts after the last ')'. Skipping two characters lands on the state, which is
    // field 3 and becomes fields[0]; field 14 is therefore fields[11].
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> fields;
        std::size_t at = close + 2;
        while (at < text.size()) {
            const std::size_t sp = text.find(' ', at);
            fields.push_back(text.substr(at, sp - at));
            if (sp == std::string::npos) {
                break;
            }
            at = sp + 1;
        }
        // utime and stime are fields 14 and 15 (11 and 12 after the state).
        if (fields.size() > 12) {
            total += (std::stod(fields[11]) + std::stod(fields[12])) / ::sysconf(_SC_CLK_TCK);
        }
    }
    // The kernel lists children by the thread that started them, so every thread's list has to be
    // read to find all workers.
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream children(task.path() / "children");
        pid_t child;
        while (children >> child) {
            total += TreeCpuSeconds(child);
        }
    }
    return total;
}

double CpuOf(const std::vector<pid_t>& pids) {
    double total = 0;
    for (pid_t p : pids) {
        total += TreeCpuSeconds(p);
    }
    return total;
}

// Sums the sizes of the regular files below dir. The publisher is still running while its spool is
// measured, so errors go into ec instead of being thrown. A directory that cannot be opened gives
// 0.
std::uint64_t DirBytes(const std::string& dir) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            total += it->file_size(ec);
        }
    }
    return total;
}

// Serves each charger's line on a port of its own: the frames of a capture
// written at 960 bytes a second in 64-byte pieces, the time of each frame's
// last piece kept by (charger, frame).
class LineFeeder {
  public:
    // Opens every listener before the thread starts, so a client may connect as soon as the
    // constructor returns and waits in the backlog until Run accepts it. The listeners are
    // non-blocking because one thread polls them all.
    LineFeeder(int chargers, std::vector<std::uint8_t> capture)
        : capture_(std::move(capture)), lines_(static_cast<std::size_t>(chargers)) {
        for (auto& line : lines_) {
            line.port = FreePort();
            line.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const int on = 1;
            ::setsockopt(line.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(line.port);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(line.listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            ::listen(line.listener, 1);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~LineFeeder() {
        // The thread must be stopped and joined before the sockets are closed, since Run uses them
        // on each pass.
        stop_ = true;
        thread_.join();
        for (auto& line : lines_) {
            ::close(line.listener);
            if (line.client >= 0) {
                ::close(line.client);
            }
        }
    }
    // Needs no lock, because the ports are set before the thread starts and not changed
    // afterwards. `i` must be from 0 to chargers - 1.
    std::uint16_t Port(int i) const { return lines_[static_cast<std::size_t>(i)].port; }
    // When the last byte of frame `index` of charger `i` was written.
    bool FrameEnd(int i, std::uint64_t index, Clock::time_point& at) {
        std::lock_guard lock(mutex_);
        const auto& ends = lines_[static_cast<std::size_t>(i)].frameEnds;
        // Frames count from 0 for the current connection, so an index at or past the end has not
        // been written in full yet.
        if (index >= ends.size()) {
            return false;
        }
        at = ends[index];
        return true;
    }
    // Drops the clients (a new run connects afresh, from frame 0).
    void Reset() {
        std::lock_guard lock(mutex_);
        for (auto& line : lines_) {
            if (line.client >= 0) {
                ::close(line.client);
                line.client = -1;
            }
            line.written = 0;
            line.frameEnds.clear();
        }
    }

  private:
    // Must divide both 256 and the capture's size. Otherwise `written` could step over a frame
    // boundary without recording its time, or a piece could run past the end of the capture.
    static constexpr std::size_t kPiece = 64;
    static constexpr double kBytesPerSecond = 960;

    // One charger's line, serving one client at a time. A client of -1 means the line is waiting
    // for a connection. client, written and frameEnds are shared between the feeder thread and the
    // callers of FrameEnd and Reset, so they are touched under mutex_ while the thread runs.
    struct Line {
        std::uint16_t port = 0;
        int listener = -1;
        int client = -1;
        Clock::time_point start;
        std::uint64_t written = 0;
        std::vector<Clock::time_point> frameEnds;
    };

    // Every 5 ms, goes over all lines: accepts a client where there is none, and otherwise sends
    // whatever has fallen due. The amount due is worked out from the time since the connection,
    // not from the number of passes, so a late pass catches up and the average rate holds.
    void Run() {
        const auto piece = std::chrono::duration<double>(kPiece / kBytesPerSecond);
        while (!stop_) {
            const auto now = Clock::now();
            {
                std::lock_guard lock(mutex_);
                for (auto& line : lines_) {
                    if (line.client < 0) {
                        line.client = ::accept4(line.listener, nullptr, nullptr, 0);
                        if (line.client >= 0) {
                            // Turns off Nagle's algorithm, which could hold a small piece back
                            // until earlier data is acknowledged. That wait would be counted as
                            // the publisher's latency.
                            const int on = 1;
                            ::setsockopt(line.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                            line.start = now;
                            line.written = 0;
                            line.frameEnds.clear();
                        }
                        continue;
                    }
                    // Whole pieces due since the connection. A piece lasts 64 / 960 s, about 66.7
                    // ms, so after 1.01 s the quotient is 15.15 and 15 pieces, or 960 bytes,
                    // should have been sent.
                    const auto due = static_cast<std::uint64_t>(
                        std::chrono::duration<double>(now - line.start) / piece);
                    while (line.written / kPiece < due) {
                        // The capture repeats when it runs out, while `written` goes on counting,
                        // so frame numbers keep rising across the wrap.
                        const std::size_t at = line.written % capture_.size();
                        // MSG_NOSIGNAL turns a closed connection into an error return; without it
                        // SIGPIPE would end the whole harness. On an error the line goes back to
                        // waiting, and the next client starts again at frame 0.
                        if (::send(line.client, capture_.data() + at, kPiece, MSG_NOSIGNAL) <= 0) {
                            ::close(line.client);
                            line.client = -1;
                            break;
                        }
                        line.written += kPiece;
                        // Every fourth piece completes a 256-byte frame. The first time is stored
                        // at 256 bytes written, so frameEnds[0] belongs to frame 0, and frame 2,
                        // at offset 512, gets its time when 768 bytes are out.
                        if (line.written % 256 == 0) {
                            line.frameEnds.push_back(Clock::now());
                        }
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<std::uint8_t> capture_;
    std::vector<Line> lines_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// mosquitto_sub's lines read as they come, each frame's arrival time kept
// by (charger, frame index).
class Arrivals {
  public:
    // Starts mosquitto_sub with its output on a pipe and a thread reading the other end. The
    // parent closes its own copy of the write end; otherwise read would never report the end of
    // the stream and the destructor's join would hang.
    Arrivals(std::uint16_t port, const std::string& topic) {
        int fds[2];
        [[maybe_unused]] const int r = ::pipe(fds);
        pid_ = Spawn({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic,
                      "-q", "1", "-F", "%t %p"},
                     fds[1]);
        ::close(fds[1]);
        fd_ = fds[0];
        thread_ = std::thread([this] { Read(); });
    }
    ~Arrivals() {
        // Ending mosquitto_sub closes the pipe's last writer, which makes Read return. The join
        // therefore has to follow it, and the descriptor is closed when nobody reads from it any
        // more.
        End(pid_);
        thread_.join();
        ::close(fd_);
    }
    struct Arrival {
        int charger;
        std::uint64_t frame;
        Clock::time_point at;
        double sinceAcceptedMs; // from the frame's receive time (system clock)
    };
    // Hands over the arrivals collected so far and leaves the list empty, so each call covers the
    // time since the previous one.
    std::vector<Arrival> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(arrivals_, {});
    }
    std::uint64_t Count() const { return count_.load(); }

  private:
    void Read() {
        std::string pending;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            // Both clocks are read once per block, so all messages in one read share an arrival
            // time. The steady clock is compared with the feeder's times, the system clock with
            // the time written in the message.
            const auto now = Clock::now();
            const double wallMs = std::chrono::duration<double, std::milli>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t at = 0;
            for (std::size_t nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1) {
                // "bench/cNNN/frame {...,"offset":O,...}"
                const std::size_t c = pending.find("/c", at);
                const std::size_t o = pending.find("\"offset\":", at);
                const std::size_t t = pending.find("\"time\":\"", at);
                if (c != std::string::npos && o != std::string::npos && o < nl &&
                    t != std::string::npos && t < nl) {
                    // The time is UTC, hence timegm. struct tm counts years from 1900 and months
                    // from 0, so 2024-05 becomes 124 and 4. The fraction is taken as whole
                    // milliseconds, which expects three digits.
                    std::tm tm{};
                    int ms = 0;
                    std::sscanf(pending.c_str() + t + 8, "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year,
                                &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms);
                    tm.tm_year -= 1900;
                    tm.tm_mon -= 1;
                    const double acceptedMs = static_cast<double>(timegm(&tm)) * 1000 + ms;
                    std::lock_guard lock(mutex_);
                    // Skips "/c" to read the charger number, so c007 gives 7, and divides the byte
                    // offset by 256 to get the frame's index as FrameEnd counts it: offset 512 is
                    // frame 2.
                    arrivals_.push_back({std::atoi(pending.c_str() + c + 2),
                                         std::strtoull(pending.c_str() + o + 9, nullptr, 10) / 256,
                                         now, wallMs - acceptedMs});
                    ++count_;
                }
            }
            // Keeps an unfinished last line for the next read to complete.
            pending.erase(0, at);
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::atomic<std::uint64_t> count_{0};
    std::thread thread_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Picks one of the sorted values without interpolating: with 200 values the 99th percentile is
// v[198], and with 4 the median is v[2], the upper of the middle two. The index is held to the
// last element, and no values give 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Tries to connect every 50 ms, up to 200 times, so it gives up after about ten seconds. A
// successful connection is closed at once.
bool WaitForPort(std::uint16_t port) {
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (ok) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

// Runs the phases one after another against the same feeder: the record processes, then publish,
// then the outage. They cannot overlap, because each line serves one client at a time. Options are
// read in pairs, and an unknown name is passed over together with its value.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--chargers") {
            o.chargers = std::atoi(argv[i + 1]);
        } else if (a == "--seconds") {
            o.seconds = std::atoi(argv[i + 1]);
        } else if (a == "--outage") {
            o.outage = std::atoi(argv[i + 1]);
        } else if (a == "--dir") {
            o.dir = argv[i + 1];
        }
    }
    if (o.dir.empty()) {
        o.dir =
            std::filesystem::temp_directory_path() / ("depot_bench_" + std::to_string(::getpid()));
    }
    std::filesystem::create_directories(o.dir);
    const std::string evtool = EVTOOL_PATH;
    const std::string capture = o.dir + "/line.cap";
    // The exit status is not looked at; the size check stands in for it, as a file that is absent
    // or cut short does not have 1,024,000 bytes. At 3.75 frames a second, 4000 frames last about
    // 1067 s before the feeder repeats them.
    if (::waitpid(
            Spawn({evtool, "simulate", "--faults", "off", "--out", capture, "--frames", "4000"}),
            nullptr, 0) < 0 ||
        ReadBytes(capture).size() != 4000u * 256) {
        std::fprintf(stderr, "depot_bench: cannot make the capture\n");
        return 1;
    }
    LineFeeder feeder(o.chargers, ReadBytes(capture));

    const std::uint16_t brokerPort = FreePort();
    const passwd* me = ::getpwuid(::getuid());
    {
        // The inner block closes the file, and so flushes it, before the broker is started to read
        // it. Queued messages have no limit, so the broker does not drop frames for a slow
        // subscriber. The user line keeps a broker started as root from switching to another
        // account.
        std::ofstream conf(o.dir + "/mosquitto.conf");
        conf << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\n"
             << "max_queued_messages 0\nuser " << (me != nullptr ? me->pw_name : "root") << "\n";
    }
    pid_t broker = Spawn({"mosquitto", "-c", o.dir + "/mosquitto.conf"});
    if (!WaitForPort(brokerPort)) {
        std::fprintf(stderr, "depot_bench: the broker did not start\n");
        return 1;
    }
    std::printf("depot_bench: %d chargers at 960 bytes/s, %d s measured per figure\n", o.chargers,
                o.seconds);

    // record --port: one process per charger, the reference.
    double recordCpu = 0;
    {
        std::vector<pid_t> records;
        for (int i = 0; i < o.chargers; ++i) {
            records.push_back(Spawn({evtool, "record", "--port",
                                     "tcp:127.0.0.1:" + std::to_string(feeder.Port(i)), "--out",
                                     o.dir + "/r" + std::to_string(i) + ".EV", "--force"}));
        }
        // Leaves start-up and connecting out of the figure, which is the difference between two
        // readings taken while all the processes run.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double before = CpuOf(records);
        std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
        recordCpu = CpuOf(records) - before;
        for (pid_t p : records) {
            End(p);
        }
        // A line still holding its old client would not accept the publisher, so the clients are
        // dropped between the two runs.
        feeder.Reset();
    }

    // publish: one process for all.
    const std::string spool = o.dir + "/spool";
    // A spool left by an earlier run in the same --dir would add to this run's work and figures.
    std::filesystem::remove_all(spool);
    // The subscriber starts before the publisher and gets a second to subscribe, so that it is
    // listening when the first frames are published.
    Arrivals arrivals(brokerPort, "bench/+/frame");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<std::string> args = {
        evtool,        "publish", "--broker", "mqtt://127.0.0.1:" + std::to_string(brokerPort),
        "--topic",     "bench",   "--spool",  spool,
        "--client-id", "bench"};
    for (int i = 0; i < o.chargers; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "c%03d", i);
        args.push_back("--port");
        args.push_back(std::string(name) + "=tcp:127.0.0.1:" + std::to_string(feeder.Port(i)));
    }
    const int publishErr =
        ::open((o.dir + "/publish.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t publisher = Spawn(args, -1, publishErr);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // Throws away the arrivals of the start-up, so the latencies cover the measured stretch.
    arrivals.Take();
    const double before = CpuOf({publisher});
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const double publishCpu = CpuOf({publisher}) - before;
    std::vector<double> latencies;
    std::vector<double> afterAccept;
    for (const auto& a : arrivals.Take()) {
        afterAccept.push_back(a.sinceAcceptedMs);
        Clock::time_point end;
        // Frames whose write time is not known are left out of the line-to-subscriber latency, but
        // still count in the time after acceptance.
        if (feeder.FrameEnd(a.charger, a.frame, end)) {
            latencies.push_back(std::chrono::duration<double, std::milli>(a.at - end).count());
        }
    }

    // A broker outage: what the spool grows by.
    End(broker, SIGKILL);
    // Gives the publisher time to meet the lost connection before the first size is taken. The
    // growth is then measured between two readings with the broker down throughout.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::uint64_t spoolBefore = DirBytes(spool);
    std::this_thread::sleep_for(std::chrono::seconds(o.outage));
    const std::uint64_t spoolAfter = DirBytes(spool);
    End(publisher);
    ::close(publishErr);

    // Scales the growth to an hour: 3,000,000 bytes in 30 s become 360,000,000, printed as 360.0
    // MB, or 3.60 MB per charger for 100 chargers.
    const double perHour = static_cast<double>(spoolAfter - spoolBefore) / o.outage * 3600;
    std::printf("record --port x %d: %.3f s of CPU in %d s = %.3f %% of a core per charger\n",
                o.chargers, recordCpu, o.seconds, 100.0 * recordCpu / o.seconds / o.chargers);
    std::printf("publish (1 process, %d ports): %.3f s of CPU in %d s = %.3f %% of a core per "
                "charger\n",
                o.chargers, publishCpu, o.seconds, 100.0 * publishCpu / o.seconds / o.chargers);
    std::printf("latency, last byte on the line to mosquitto_sub: median %.1f ms, 99th "
                "percentile %.1f ms (%zu frames)\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.99), latencies.size());
    std::printf(
        "  of which after the frame was accepted: median %.1f ms, 99th percentile %.1f ms\n",
        Percentile(afterAccept, 0.5), Percentile(afterAccept, 0.99));
    std::printf("spool during a broker outage: %.1f MB per hour for %d chargers (%.2f MB per "
                "charger-hour)\n",
                perHour / 1e6, o.chargers, perHour / 1e6 / o.chargers);
    std::filesystem::remove_all(o.dir);
    return 0;
}
