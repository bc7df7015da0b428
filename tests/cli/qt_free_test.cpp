// The file commands load no Qt library; what draws or opens a live source
// runs in the companion, which does. Seen from the dynamic loader's own
// record of every library it maps (LD_DEBUG=files).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/cli/evtool_run.h"

namespace {

// Gives each test a scratch folder with the same simulated frames in two forms: c.bin, written by
// simulate, and c.ev, which record makes from it. Run then traces one evtool command against that
// folder, and the tests judge its exit status together with the list of libraries mapped.
class QtFree : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = testing::TempDir() + "evtool_qt_free_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
        // The order matters, since record reads the c.bin that simulate has just written. A failed
        // ASSERT here skips the test body, while TearDown still removes the folder.
        ASSERT_EQ(RunEvtool("simulate --out " + dir_ + "/c.bin --frames 40").status, 0);
        ASSERT_EQ(RunEvtool("record --from " + dir_ + "/c.bin --out " + dir_ + "/c.ev").status, 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    struct Loaded {
        // Stays -1 unless the command exits normally, so it can never equal an expected exit
        // status.
        int status = -1;
        std::string libraries; // every "file=" line of the loader
    };
    // Runs evtool ARGUMENTS (%s the scratch folder) with the loader saying
    // what it maps, into files of its own.
    Loaded Run(const char* arguments) {
        char args[512];
        // The folder is passed twice because a pattern holds at most two %s; printf ignores
        // arguments left over. A third %s would read an argument that isn't there, and the
        // expanded text has to fit in 511 characters.
        std::snprintf(args, sizeof args, arguments, dir_.c_str(), dir_.c_str());
        const std::string trace = dir_ + "/trace";
        // The loader creates its output files but not the folder they go into. It adds the process
        // id to the name, so each traced process writes a file of its own.
        std::filesystem::create_directories(trace);
        const std::string command = "LD_DEBUG=files LD_DEBUG_OUTPUT=" + trace + "/ld " +
                                    EVTOOL_PATH + " " + args + " >/dev/null 2>&1 </dev/null";
        Loaded loaded;
        const int status = std::system(command.c_str());
        loaded.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Reads the files of every traced process, so a library mapped by a process that evtool
        // starts counts too.
        for (const auto& entry : std::filesystem::directory_iterator(trace)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                if (line.find("file=") != std::string::npos) {
                    loaded.libraries += line + "\n";
                }
            }
        }
        // A test may call Run several times; lines left from an earlier command would be counted
        // for the next one.
        std::filesystem::remove_all(trace);
        return loaded;
    }

    std::string dir_;
};

TEST_F(QtFree, FileCommandsMapNoQtLibrary) {
    struct Case {
        const char* arguments;
        int status;
    };
    const Case cases[] = {
        {"--help", 0},
        {"--version", 0},
        {"decode %s/c.bin", 0},
        {"decode - < %s/c.bin", 0},
        {"decode --log %s/c.ev", 0},
        {"decode --help", 0},
        {"record --from %s/c.bin --out %s/again.ev", 0},
        {"export %s/c.ev --csv", 0},
        {"stats %s/c.ev", 0},
        {"render --page 104 %s/c.bin", 0},
        {"render --page 104 --format text %s/c.bin", 0},
        {"simulate --out %s/more.bin --frames 3", 0},
        // Usage errors are said before anything would need Qt.
        {"decode --port nowhere", 2},
        {"record --port tcp:127.0.0.1:0 --out %s/x.ev", 2},
        {"render --page 104 --format png %s/c.bin", 2},
        {"watch", 2},
        {"serve --port sim --http nonsense", 2},
        {"watch --help", 0},
        {"serve --help", 0},
    };
    for (const Case& c : cases) {
        const Loaded run = Run(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        // Guards the next check: with an empty trace no Qt library would be found either, and the
        // test would pass without having seen anything.
        EXPECT_NE(run.libraries.find("libc.so"), std::string::npos) << c.arguments;
        // The bare prefix catches every Qt 6 module, such as libQt6Core or libQt6Gui.
        EXPECT_EQ(run.libraries.find("libQt6"), std::string::npos) << c.arguments << "\n"
                                                                   << run.libraries;
    }
}

// What needs Qt still gets it, through the companion, with its own status.
TEST_F(QtFree, DrawingRunsInTheCompanion) {
    const Loaded plot = Run("plot %s/c.ev -o %s/c.png");
    EXPECT_EQ(plot.status, 0);
    EXPECT_NE(plot.libraries.find("libQt6Gui"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/c.png"));
    const Loaded png = Run("render --page 104 --format png -o %s/p.png %s/c.bin");
    EXPECT_EQ(png.status, 0);
    EXPECT_NE(png.libraries.find("libQt6Gui"), std::string::npos);
}

// Installed, the companion lives in PREFIX/libexec/evtool; missing, the
// command says so and fails.
TEST_F(QtFree, CompanionIsFoundWhereAnInstallPutsIt) {
    namespace fs = std::filesystem;
    // The built companion lies beside the built evtool; it is copied from there further down.
    const fs::path built = fs::path(EVTOOL_PATH).parent_path();
    fs::create_directories(dir_ + "/prefix/bin");
    fs::create_directories(dir_ + "/prefix/libexec/evtool");
    fs::copy_file(EVTOOL_PATH, dir_ + "/prefix/bin/evtool");
    const std::string evtool = dir_ + "/prefix/bin/evtool";
    // The error message goes to stderr, so it is joined to stdout for the pipe to carry both.
    const std::string plot = evtool + " plot " + dir_ + "/c.ev -o " + dir_ + "/i.png 2>&1";
    // Runs a shell command, appends what it prints to `out` and returns its exit status, or -1 if
    // it did not exit normally.
    const auto run = [](const std::string& command, std::string& out) {
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        // Reads to the end of the output before pclose, so the command cannot block on a full pipe
        // while it is being waited for.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string missing;
    // Has to run before the companion is copied in; at this point its folder exists but is empty.
    EXPECT_EQ(run(plot, missing), 1);
    EXPECT_NE(missing.find("evtool plot: cannot run " + dir_ + "/prefix/libexec/evtool/evtool-qt"),
              std::string::npos)
        << missing;
    std::string stats;
    // A file command works in the same prefix without the companion.
    EXPECT_EQ(run(evtool + " stats " + dir_ + "/c.ev", stats), 0) << stats;

    fs::copy_file(built / "evtool-qt", dir_ + "/prefix/libexec/evtool/evtool-qt");
    std::string installed;
    EXPECT_EQ(run(plot, installed), 0) << installed;
    EXPECT_TRUE(fs::exists(dir_ + "/i.png"));
}

} // namespace
