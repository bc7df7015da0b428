// A user who may not open a serial device is told what to do about it, by every
// program that opens one: the programs run as `nobody` on a pty whose owner,
// group and mode the test sets. Needs root (to hand the pty over) and setpriv.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_access.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1; // exit status, -1 when it did not end by itself
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary folder that the dropped user can read.
class SharedDir {
  public:
    SharedDir() {
        std::string pattern = "/tmp/serial_access_XXXXXX";
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
        ::chmod(path_.c_str(), 0755);
    }
    ~SharedDir() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << text;
        ::chmod(file.c_str(), 0644);
        return file;
    }

  private:
    std::string path_;
};

// Runs `args` through setpriv as `nobody` with the group `gid` and no others,
// in `dir`, with `input` on standard input; ends it by its pid after a minute.
Outcome RunAsNobody(const std::vector<std::string>& args, gid_t gid, const SharedDir& dir,
                const std::string& input = "") {
    static int runs = 0;
    const std::string tag = std::to_string(runs++);
    const std::string in = dir.Write("in" + tag, input);
    const std::string out = dir.Path() + "/out" + tag;
    const std::string err = dir.Path() + "/err" + tag;
    std::vector<std::string> all = {"setpriv", "--reuid=nobody", "--regid=" + std::to_string(gid),
                                    "--clear-groups", "--"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    pid_t pid = -1;
    Outcome run;
    const int spawned = posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.err = "setpriv could not be started";
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            run.err = "did not end within a minute";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

// A pty whose device node the test gives an owner, a group and a mode.
class Pty {
  public:
    Pty() {
        char name[256] = "";
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = name;
        }
    }
    ~Pty() {
        if (master_ >= 0) {
            ::close(master_);
            ::close(slave_);
        }
    }
    bool Set(uid_t owner, gid_t group, mode_t mode) {
        return ::chown(path_.c_str(), owner, group) == 0 && ::chmod(path_.c_str(), mode) == 0;
    }
    const std::string& Path() const { return path_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

class SerialAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to give a pty to another user";
        }
        const passwd* nobody = ::getpwnam("nobody");
        const group* dialoutGroup = ::getgrnam("dialout");
        if (nobody == nullptr || dialoutGroup == nullptr) {
            GTEST_SKIP() << "needs the user nobody and the group dialout";
        }
        nobodyGroup = nobody->pw_gid;
        dialout = dialoutGroup->gr_gid;
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_FALSE(pty.Path().empty());
        const Outcome probe = RunAsNobody({"test", "-x", EVTOOL_PATH}, nobodyGroup, dir);
        if (probe.status == -1 && probe.err == "setpriv could not be started") {
            GTEST_SKIP() << "needs setpriv (util-linux)";
        }
        if (probe.status != 0) {
            GTEST_SKIP() << "nobody cannot run the programs from this build folder";
        }
    }

    gid_t nobodyGroup = 0;
    gid_t dialout = 0;
    SharedDir dir;
    Pty pty;
};

// Each program, on a device of group dialout (rw for the group) that nobody is not in.
TEST_F(SerialAccess, EveryProgramNamesTheDeviceItsGroupAndTheNewLogin) {
    ASSERT_TRUE(pty.Set(0, dialout, 0660));
    const std::string device = pty.Path();
    dir.Write("romload.bin", std::string(16, '\x01'));
    dir.Write("user.bin", std::string(16, '\x02'));
    // record names its log before it connects: a folder nobody may write in,
    // so that what fails is the device, and the new log is removed again.
    const std::string logs = dir.Path() + "/logs";
    std::filesystem::create_directory(logs);
    ::chmod(logs.c_str(), 0777);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        bool boxInTranscript; // EV tells it in a message box
    };
    const Case cases[] = {
        {"EV Connect",
         {EV_PATH, "--headless", "--port", "COM1=" + device, "--script", "-"},
         "key Shift+PageUp\nanswer Ok\nmenu E&xit\n",
         0,
         true},
        {"evtool decode --port", {EVTOOL_PATH, "decode", "--port", device}, "", 1, false},
        {"evtool record --port",
         {EVTOOL_PATH, "record", "--port", device, "--out", logs + "/new.EV"},
         "",
         1,
         false},
        {"load", {EV_LOAD_PATH, "-fuser.bin", "-ccom1", "--device=" + device}, "", 251, false},
        {"linea", {EV_LINEA_PATH, "-ccom1", "--device=" + device}, "", 251, false},
        {"lineb", {EV_LINEB_PATH, "-ccom1", "--device=" + device}, "", 251, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = RunAsNobody(c.args, nobodyGroup, dir, c.input);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string& told = c.boxInTranscript ? run.out : run.err;
        if (c.boxInTranscript) {
            EXPECT_NE(told.find("\"event\":\"messagebox\",\"caption\":\"CommPort Failure\""),
                      std::string::npos)
                << told;
        }
        EXPECT_NE(told.find(device), std::string::npos) << told;
        EXPECT_NE(told.find("group dialout"), std::string::npos) << told;
        EXPECT_NE(told.find("sudo usermod -aG dialout nobody"), std::string::npos) << told;
        EXPECT_NE(told.find("a new group takes effect only at a new login"), std::string::npos)
            << told;
    }
    EXPECT_FALSE(std::filesystem::exists(logs + "/new.EV")) << "no log from a closed port";
}

// What nobody is told depends on the device's mode and on nobody's account.
TEST_F(SerialAccess, TheAdviceFollowsTheDeviceModeAndTheAccount) {
    struct Case {
        const char* name;
        bool useDialout; // else the device's group is nobody's own primary group
        mode_t mode;
        const char* told;
        const char* notTold;
    };
    const Case cases[] = {
        {"group may use it", true, 0660, "sudo usermod -aG dialout nobody", "owner only"},
        {"owner only", true, 0600, "may be opened by its owner only", "usermod"},
        {"group may only read", true, 0640, "may be opened by its owner only", "usermod"},
        // nobody's account has the group, this login (setpriv dropped it) does not.
        {"joined after login", false, 0660, "after this login began.\nLog out and log in again",
         "usermod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pty.Set(0, c.useDialout ? dialout : nobodyGroup, c.mode));
        // nobody runs with dialout as its only group when the device is its own group's.
        const gid_t runGroup = c.useDialout ? nobodyGroup : dialout;
        const Outcome run = RunAsNobody({EV_LINEA_PATH, "-ccom1", "--device=" + pty.Path()}, runGroup, dir);
        EXPECT_EQ(run.status, 251);
        EXPECT_NE(run.err.find(pty.Path()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.notTold), std::string::npos) << run.err;
    }
}

TEST(DeviceAccessAdvice, OnlyPermissionErrorsGetAdvice) {
    EXPECT_EQ(win::DeviceAccessAdvice("/dev/null", ENOENT), "");
    EXPECT_EQ(win::DeviceAccessAdvice("/dev/null", EBUSY), "");
    EXPECT_EQ(win::DeviceAccessAdvice("/no/such/device", EACCES), "Permission denied: /no/such/device.");
    EXPECT_NE(win::DeviceAccessAdvice("/dev/null", EPERM).find("crw-rw-rw-, owner root"),
              std::string::npos);
}

} // namespace
