// The desktop program with a log played behind COM1: the playback keys on
// the main window, the title that says so, and the keys left to the program
// while no log is played.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/playback_keys.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "sources/byte_source_factory.h"
#include "sources/port_map.h"
#include "qt_host/qt_host.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "serial/lock_on.h"
#include "shell/ev_main.h"
#include "tests/log/log_test_support.h"
#include "tests/qt/qt_host_fixture.h"

namespace qttest {
namespace {

// Runs the whole program against a log file and steers its playback by keys sent to the main
// window. Run() returns when the program ends, so the log is written, the port option parsed, the
// sources made, the PlaybackKeys object built and the user's steps queued before it, with Close()
// as the last step. The steps follow progress through dwLockedOn, the count of frames the program
// has taken, and the source's own Record(). Titles and speeds are copied during the run, while the
// window exists, and checked afterwards.
class PlaybackKeysTest : public ProgramOnHostTest {
  protected:
    PlaybackKeysTest() : ProgramOnHostTest(std::chrono::milliseconds(30000)) {}
    int Run() { return EVMain(EVResources(), nullptr, "", win::SW_SHOWNORMAL, {}); }
    qthost::MainWindow* Main() { return host.MainWindowOf(MainWindow()); }
    QString Title() { return Main()->windowTitle(); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Main(), static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_F(PlaybackKeysTest, SpaceRightPlusAndMinusPlayTheLogAndTheTitleSaysSo) {
    TempDir dir;
    const std::string path = dir.File("PLAY.EV");
    std::vector<TelemetryFrame> frames;
    // The log has 60 records, far more than the steps use up, so playback does not run out, and
    // the title's total is known.
    for (std::uint8_t n = 1; n <= 60; ++n) {
        frames.push_back(ModeFrame(n, 1));
    }
    WriteFileBytes(path, LogBytes(frames));
    win::PortMap map;
    std::string error;
    ASSERT_TRUE(win::ParsePortOption("COM1=log:" + path + ",speed=2", map, error)) << error;
    ASSERT_TRUE(win::ApplyPortMap(map, error)) << error;
    const auto sources = MapLogPlayback(map);
    ASSERT_EQ(sources.size(), 1u);
    // A reference into sources, which therefore has to live until the last check.
    win::LogPlaybackSource& source = *sources[0];
    PlaybackKeys keys(sources);

    QString before;
    user.When([this] { return MainWindow() != nullptr && Main() != nullptr; },
              [&] {
                  before = Title();
                  Main()->Menus().Action(IDM_CONNECT)->trigger();
              });
    QString paused;
    user.When([] { return dwLockedOn >= 2; }, [&] { Key(Qt::Key_Space); });
    // The frame on its way is finished; then nothing comes but a step.
    std::uint64_t record = 0;
    // Held alone is not enough: a frame may still be on its way to the program. Once both counts
    // agree, the record number is settled and a step must raise it by exactly one.
    user.When([&] { return source.Held() && source.Record() == dwLockedOn; },
              [&] {
                  record = source.Record();
                  paused = Title();
                  Key(Qt::Key_Right);
              });
    QString stepped;
    user.When([&] { return dwLockedOn == record + 1 && source.Held(); },
              [&] {
                  stepped = Title();
                  // From x2, two Plus keys and one Minus must end on x4, as doubling and halving
                  // give: 2, 4, 8, 4.
                  Key(Qt::Key_Plus);
                  Key(Qt::Key_Plus);
                  Key(Qt::Key_Minus);
              });
    double speed = 0;
    QString faster;
    // The condition holds at once; the step just puts the reading of speed and title after the
    // step that sent the keys.
    user.When([] { return true; },
              [&] {
                  speed = source.Speed();
                  faster = Title();
                  Key(Qt::Key_Space); // resumes
              });
    // The single step accounts for record + 1, so reaching record + 4 takes three more frames,
    // which come only if Space resumed the playback. The action is empty because the wait is the
    // point.
    user.When([&] { return dwLockedOn >= record + 4; }, [] {});
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());

    EXPECT_FALSE(before.contains("playback")) << before.toStdString() << ": not yet connected";
    EXPECT_TRUE(paused.startsWith(QString::fromLatin1(kEVCaption))) << paused.toStdString();
    // The start of the title was checked above and its end is checked here, so the program's
    // caption must still stand before the playback text.
    EXPECT_TRUE(
        paused.endsWith(QStringLiteral(" - playback x2, record %1 of 60, paused").arg(record)))
        << paused.toStdString();
    EXPECT_TRUE(stepped.endsWith(QStringLiteral("record %1 of 60, paused").arg(record + 1)))
        << stepped.toStdString();
    EXPECT_DOUBLE_EQ(speed, 4);
    EXPECT_TRUE(faster.contains("playback x4,")) << faster.toStdString();
    EXPECT_FALSE(source.Paused());
}

TEST_F(PlaybackKeysTest, WithoutALogPlayedTheKeysAreTheProgramsAndTheTitleItsOwn) {
    TempDir dir;
    const std::string path = dir.File("IDLE.EV");
    WriteFileBytes(path, LogBytes({ModeFrame(1, 1)}));
    win::PortMap map;
    std::string error;
    ASSERT_TRUE(win::ParsePortOption("COM2=log:" + path, map, error)) << error;
    const auto sources = MapLogPlayback(map);
    PlaybackKeys keys(sources);
    QString title;
    // Starts as true, so the check below fails if the step that reads the real state never ran.
    bool paused = true;
    user.When([this] { return MainWindow() != nullptr && Main() != nullptr; },
              [&] {
                  Key(Qt::Key_Space); // COM2 is mapped but not open
                  Key(Qt::Key_Plus);
                  title = Title();
                  paused = sources[0]->Paused();
              });
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_FALSE(title.contains("playback")) << title.toStdString();
    // Space did not pause the source, and Plus, checked next, left its speed at 1.
    EXPECT_FALSE(paused);
    EXPECT_DOUBLE_EQ(sources[0]->Speed(), 1);
}

} // namespace
} // namespace qttest
