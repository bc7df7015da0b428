/*
 * Checks the serial port calls, the message queue and the drawing surface of the headless platform
 * layer. Most tests run on the CommDriver fixture, which opens COM2 on a source fed by hand: the
 * test delivers bytes or drops the line, then looks at what ReadComm returns, which notices were
 * posted and how often the host was woken. One test replaces that source with a thread that
 * delivers while the test reads. Ports, windows and the host are global state, so the fixture
 * resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "headless_host/headless_host.h"
#include "platform/comm.h"
#include "platform/gdi.h"
#include "platform/memory_byte_source.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace {

// A source the test feeds by hand.
class ManualSource : public win::ByteSource {
  public:
    // The sink is held only while the port is open: Close clears it, so Send and Lose may be
    // called only between the two.
    bool Open(win::CommSink& sink) override {
        sink_ = &sink;
        return true;
    }
    void Close() override { sink_ = nullptr; }
    // Delivers on the caller's own thread, so the bytes are queued and any notice is posted by the
    // time this returns.
    void Send(std::size_t n, std::uint8_t value = 0x55) {
        std::vector<std::uint8_t> bytes(n, value);
        sink_->Deliver(bytes.data(), bytes.size());
    }
    void Lose() { sink_->LineLost(); }

  private:
    win::CommSink* sink_ = nullptr;
};

class CommDriver : public ::testing::Test {
  protected:
    // The order matters: the host is in place before anything else runs, the class is registered
    // before its window is created, and the source is mapped before the port is opened.
    void SetUp() override {
        win::SetHost(&host_);
        win::ResetComm();
        win::ResetWindows();
        win::WNDCLASS wc;
        wc.lpszClassName = "T";
        wc.lpfnWndProc = [](win::HWND, win::UINT, win::WPARAM, win::LPARAM) -> win::LRESULT {
            return 0;
        };
        win::RegisterClass(wc);
        hwnd_ = win::CreateWindow("T", "t");
        win::UpdateWindow(hwnd_); // its first paint, out of the way
        source_ = std::make_shared<ManualSource>();
        win::MapCommPort("COM2", source_);
        cid_ = win::OpenComm("COM2", 8192, 16);
        // Ids count from zero, so COM2 is 1. The same number arrives as wParam in the notices.
        ASSERT_EQ(cid_, 1);
    }
    void TearDown() override {
        win::ResetComm();
        win::ResetWindows();
        // The host is a member of this fixture, so the global pointer to it is cleared before the
        // fixture goes away, but only after the resets.
        win::SetHost(nullptr);
    }

    // Takes everything queued and leaves out WM_NULL. It stops as soon as the queue count reaches
    // zero instead of peeking again, because PeekMessage can also produce messages that were never
    // queued, such as WM_PAINT.
    std::vector<win::MSG> TakeMessages() {
        std::vector<win::MSG> out;
        win::MSG m;
        while (win::PeekMessage(&m, nullptr, 0, 0, win::PM_REMOVE)) {
            if (m.message != win::WM_NULL) {
                out.push_back(m);
            }
            if (win::QueuedMessageCount() == 0) {
                break;
            }
        }
        return out;
    }

    // Counts the times the program's thread is woken.
    class CountingHost : public win::HeadlessHost {
      public:
        // Counts the call and still passes it on, so the host behaves as usual. The counter is
        // atomic because deliveries can come from a driver's thread.
        void Wake() override {
            ++wakes;
            HeadlessHost::Wake();
        }
        std::atomic<int> wakes{0};
    };

    CountingHost host_;
    win::HWND hwnd_ = nullptr;
    std::shared_ptr<ManualSource> source_;
    int cid_ = -1;
};

TEST_F(CommDriver, OpenFailsForUnknownAndBusyPorts) {
    EXPECT_EQ(win::OpenComm("COM3", 8192, 16), win::IE_BADID); // nothing mapped
    EXPECT_EQ(win::OpenComm("LPT1", 8192, 16), win::IE_BADID);
    // SetUp already holds this port open, which is a different error from a port with no source.
    EXPECT_EQ(win::OpenComm("COM2", 8192, 16), win::IE_OPEN);
    EXPECT_EQ(win::CloseComm(cid_), 0);
    EXPECT_EQ(win::CloseComm(cid_), win::IE_NOPEN);
    std::uint8_t b[4];
    EXPECT_EQ(win::ReadComm(cid_, b, 4), 0); // a closed port reads nothing
}

TEST_F(CommDriver, ReadNeverWaitsAndReportsTheQueue) {
    std::uint8_t buf[512];
    EXPECT_EQ(win::ReadComm(cid_, buf, 256), 0);
    source_->Send(300);
    win::COMSTAT stat;
    EXPECT_EQ(win::GetCommError(cid_, &stat), 0);
    EXPECT_EQ(stat.cbInQue, 300u);
    EXPECT_EQ(win::ReadComm(cid_, buf, 256), 256);
    // 256 of the 300 bytes went with the first read, so this one returns the 44 that are left and
    // does not wait for more.
    EXPECT_EQ(win::ReadComm(cid_, buf, 256), 44);
    win::GetCommError(cid_, &stat);
    EXPECT_EQ(stat.cbInQue, 0u);
}

TEST_F(CommDriver, AFullQueueLosesBytesAndFlagsAnOverrun) {
    source_->Send(8000);
    source_->Send(400);
    std::vector<std::uint8_t> buf(9000);
    // 8000 + 400 is 208 more than the queue holds, so 8192 bytes are kept and the rest is lost.
    // The negative count means that this many bytes were read while an error is pending.
    EXPECT_EQ(win::ReadComm(cid_, buf.data(), 9000), -8192);
    EXPECT_EQ(win::GetCommError(cid_, nullptr), win::CE_RXOVER);
    EXPECT_EQ(win::GetCommError(cid_, nullptr), 0); // taken and cleared
    // The count of overruns stays for whoever reports it, after the error is
    // taken and after the port is closed, until it opens again.
    EXPECT_EQ(win::CommOverruns(cid_), 1u);
    // The queue is empty again, and 8192 bytes fill it exactly without an overrun. The single byte
    // after that causes the second one.
    source_->Send(8192);
    source_->Send(1);
    EXPECT_EQ(win::CommOverruns(cid_), 2u);
    ASSERT_EQ(win::CloseComm(cid_), 0);
    EXPECT_EQ(win::CommOverruns(cid_), 2u);
    cid_ = win::OpenComm("COM2", 8192, 16);
    EXPECT_EQ(win::CommOverruns(cid_), 0u);
}

// A program notified at the trigger is woken by the notifications only, not
// by every delivery below it; one that polls is woken by each.
TEST_F(CommDriver, WakesANotifiedProgramOnlyWhenANotificationIsPosted) {
    win::EnableCommNotification(cid_, hwnd_, 769, -1);
    host_.wakes = 0;
    // Seven deliveries make 700 bytes, below the trigger of 769. The eighth makes 800 and posts
    // the notice. The ninth makes 900 but posts nothing, because the queue has not been drained in
    // between.
    for (int i = 0; i < 7; ++i) {
        source_->Send(100);
    }
    EXPECT_EQ(host_.wakes, 0);
    source_->Send(100); // past the trigger
    EXPECT_EQ(host_.wakes, 1);
    source_->Send(100);
    EXPECT_EQ(host_.wakes, 1);
    ASSERT_EQ(TakeMessages().size(), 1u);

    // Without a window the program is taken to be polling again, so both small deliveries wake it.
    win::EnableCommNotification(cid_, nullptr, -1, -1);
    host_.wakes = 0;
    source_->Send(10);
    source_->Send(10);
    EXPECT_EQ(host_.wakes, 2);
}

TEST_F(CommDriver, NotifiesOnceAtTheTriggerAndAgainAfterDraining) {
    win::SetCommEventMask(cid_, win::EV_RXCHAR);
    win::EnableCommNotification(cid_, hwnd_, 769, -1);
    // 700 bytes stay below the trigger, so the only notice is the one for the character event.
    source_->Send(700);
    auto msgs = TakeMessages();
    ASSERT_EQ(msgs.size(), 1u); // the first character sets the event
    EXPECT_EQ(msgs[0].lParam, win::CN_EVENT);
    source_->Send(100);
    // 800 bytes cross the trigger and 900 are still above it, which makes one receive notice. No
    // second event notice comes, as the first event has not been taken yet.
    source_->Send(100);
    msgs = TakeMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, win::WM_COMMNOTIFY);
    EXPECT_EQ(msgs[0].wParam, 1u);
    EXPECT_EQ(msgs[0].lParam, win::CN_RECEIVE);

    // Reading the event mask also clears it, so the second call returns 0 and the next character
    // can raise the event again.
    EXPECT_EQ(win::GetCommEventMask(cid_, win::EV_RXCHAR), win::EV_RXCHAR);
    EXPECT_EQ(win::GetCommEventMask(cid_, win::EV_RXCHAR), 0u);
    std::vector<std::uint8_t> buf(900);
    // Emptying the queue arms the trigger again. The next delivery is exactly 769 bytes, which is
    // enough to reach it.
    win::ReadComm(cid_, buf.data(), 900);
    source_->Send(769);
    msgs = TakeMessages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].lParam, win::CN_EVENT);
    EXPECT_EQ(msgs[1].lParam, win::CN_RECEIVE);
}

// Bytes left below the trigger on a line gone quiet are announced once the
// line has been quiet for about 250 ms, once per quiet spell.
TEST_F(CommDriver, AQuietLineAnnouncesTheBytesBelowTheTrigger) {
    win::EnableCommNotification(cid_, hwnd_, 769, -1);
    source_->Send(300);
    const auto start = std::chrono::steady_clock::now();
    std::vector<win::MSG> msgs;
    // The time limit only keeps a failing test from running forever; normally the loop ends with
    // the first notice.
    while (msgs.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        // The quiet spell is noticed during this call, so the loop has to keep polling.
        win::PollCommSources();
        msgs = TakeMessages();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].lParam, win::CN_RECEIVE);
    std::vector<std::uint8_t> buf(256);
    win::ReadComm(cid_, buf.data(), 256); // 44 bytes stay: no second notice for them
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    win::PollCommSources();
    EXPECT_TRUE(TakeMessages().empty());
    // 54 bytes are now waiting, still far below the trigger, but the new delivery starts a new
    // quiet spell that is announced once.
    source_->Send(10); // a new spell
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    win::PollCommSources();
    msgs = TakeMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].lParam, win::CN_RECEIVE);
}

TEST_F(CommDriver, ANullWindowStopsNotifications) {
    win::EnableCommNotification(cid_, nullptr, 769, -1);
    // 1000 bytes are well past the trigger, so the missing window is the only reason for the
    // silence.
    source_->Send(1000);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(CommDriver, ALostLineIsNoticedOnceAndTheRestStaysReadable) {
    win::SetCommEventMask(cid_, win::EV_RXCHAR);
    win::EnableCommNotification(cid_, hwnd_, 769, -1);
    source_->Send(1000); // one notice at the trigger, read below
    source_->Send(100);
    // One notice for the character event and one for the trigger.
    EXPECT_EQ(TakeMessages().size(), 2u);
    std::vector<std::uint8_t> buf(2000);
    EXPECT_EQ(win::ReadComm(cid_, buf.data(), 1000), 1000);
    EXPECT_FALSE(win::CommLineLost(cid_));

    source_->Lose();
    // The second loss on the same connection must add no further notice.
    source_->Lose();
    auto msgs = TakeMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, win::WM_COMMNOTIFY);
    EXPECT_EQ(msgs[0].wParam, 1u);
    // The loss and the bytes still waiting share one notice. 1100 were sent and 1000 read, so
    // without it the last 100 might never be read.
    EXPECT_EQ(msgs[0].lParam, win::CN_LINELOST | win::CN_RECEIVE); // 100 bytes below the trigger
    EXPECT_TRUE(win::CommLineLost(cid_));
    EXPECT_EQ(win::GetCommError(cid_, nullptr), 0) << "a loss is no error bit to clear away";
    EXPECT_EQ(win::ReadComm(cid_, buf.data(), 2000), 100);
    // Reading the rest does not clear the loss. The flag stays until the port is closed.
    EXPECT_TRUE(win::CommLineLost(cid_));

    win::CloseComm(cid_);
    EXPECT_FALSE(win::CommLineLost(cid_));
    ASSERT_EQ(win::OpenComm("COM2", 8192, 16), cid_);
    EXPECT_FALSE(win::CommLineLost(cid_)) << "a new connection starts with its line up";
}

TEST_F(CommDriver, ALineLostBeforeNotificationIsEnabledIsStillNoticed) {
    source_->Lose();
    // No window is registered yet, so the loss is only remembered. Enabling notification posts it,
    // once.
    EXPECT_TRUE(TakeMessages().empty());
    win::EnableCommNotification(cid_, hwnd_, 769, -1);
    auto msgs = TakeMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].lParam, win::CN_LINELOST);
    win::EnableCommNotification(cid_, hwnd_, 769, -1);
    EXPECT_TRUE(TakeMessages().empty()) << "noticed once per loss";
}

// A driver thread that delivers as fast as the queue has room, the way a
// flow-controlled device does, while the program reads on its own thread.
class ThreadSource : public win::ByteSource {
  public:
    explicit ThreadSource(std::size_t total) : total_(total) {}
    bool Open(win::CommSink& sink) override {
        // The thread keeps a reference to the sink, so it must have ended before the sink goes
        // away. The join in Close sees to that.
        thread_ = std::thread([this, &sink] {
            std::size_t sent = 0;
            std::uint8_t chunk[97];
            while (sent < total_) {
                // Never more than the queue has room for, so no overrun can occur, and never past
                // the total. With a full queue n is 0 and the thread yields until the reader has
                // made room.
                const std::size_t n = std::min({sink.Room(), sizeof chunk, total_ - sent});
                for (std::size_t i = 0; i < n; ++i) {
                    // The pattern repeats every 251 bytes, which is no divisor of the chunk, read
                    // or queue size, so losing or repeating one of those blocks shifts what
                    // follows.
                    chunk[i] = static_cast<std::uint8_t>((sent + i) % 251);
                }
                sink.Deliver(chunk, n);
                sent += n;
                if (n == 0) {
                    std::this_thread::yield();
                }
            }
            sink.InputEnded();
        });
        return true;
    }
    // Waits until the thread has delivered everything, which needs room in the queue. The test
    // therefore reads all the bytes before it closes the port.
    void Close() override {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::size_t total_;
    std::thread thread_;
};

TEST_F(CommDriver, BytesFromADriverThreadArriveWholeAndInOrder) {
    // 1,048,576 bytes are 128 times the size of the queue, so it has to be filled and emptied many
    // times over.
    constexpr std::size_t kTotal = 1 << 20;
    win::CloseComm(cid_);
    win::MapCommPort("COM3", std::make_shared<ThreadSource>(kTotal));
    const int cid = win::OpenComm("COM3", 8192, 16);
    ASSERT_EQ(cid, 2);
    win::SetCommEventMask(cid, win::EV_RXCHAR);
    win::EnableCommNotification(cid, hwnd_, 769, -1);
    std::vector<std::uint8_t> got;
    std::uint8_t buf[300];
    int errors = 0;
    while (got.size() < kTotal) {
        const int n = win::ReadComm(cid, buf, sizeof buf);
        // Each call clears the error, so the results are collected with OR and a single overrun
        // anywhere still shows at the end.
        errors |= win::GetCommError(cid, nullptr);
        // A negative count still means that bytes were read, so its magnitude is used.
        got.insert(got.end(), buf, buf + (n < 0 ? -n : n));
        win::MSG m;
        // Takes the notices along the way so they do not pile up, and clears the event so that it
        // can be raised again.
        while (win::PeekMessage(&m, nullptr, 0, 0, win::PM_REMOVE)) {
            win::GetCommEventMask(cid, win::EV_RXCHAR);
        }
    }
    win::CloseComm(cid);
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(got.size(), kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) {
        ASSERT_EQ(got[i], i % 251) << "byte " << i;
    }
}

TEST(MessageQueue, PeekLeavesOrTakesTheMessage) {
    win::ResetWindows();
    win::PostMessage(nullptr, win::WM_USER, 1, 2);
    win::MSG m;
    // Peeking without removal leaves the message queued, so the count is still 1 and the second
    // peek finds the same message.
    EXPECT_TRUE(win::PeekMessage(&m, nullptr, 0, 0, win::PM_NOREMOVE));
    EXPECT_EQ(win::QueuedMessageCount(), 1);
    EXPECT_TRUE(win::PeekMessage(&m, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(m.message, win::WM_USER);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(win::QueuedMessageCount(), 0);
}

TEST(MessageQueue, PaintComesOnlyOnceNothingElseIsQueued) {
    win::ResetWindows();
    win::WNDCLASS wc;
    wc.lpszClassName = "P";
    wc.lpfnWndProc = [](win::HWND, win::UINT, win::WPARAM, win::LPARAM) -> win::LRESULT {
        return 0;
    };
    win::RegisterClass(wc);
    const win::HWND hwnd = win::CreateWindow("P", "p");
    // Invalidated before the two messages are posted, yet the paint must come after both.
    win::InvalidateRect(hwnd, nullptr, win::FALSE);
    win::PostMessage(hwnd, win::WM_USER, 0, 0);
    win::PostMessage(hwnd, win::WM_USER + 1, 0, 0);
    std::vector<win::UINT> order;
    win::MSG m;
    // The limit is one more than the three messages expected, so a repeated paint would be
    // recorded and fail the comparison.
    while (order.size() < 4 && win::PeekMessage(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        order.push_back(m.message);
        if (m.message == win::WM_PAINT) {
            win::PAINTSTRUCT ps;
            // BeginPaint validates the window. Without it the paint would stay pending and be
            // handed out again.
            win::BeginPaint(m.hwnd, &ps);
            win::EndPaint(m.hwnd, &ps);
        }
    }
    EXPECT_EQ(order, (std::vector<win::UINT>{win::WM_USER, win::WM_USER + 1, win::WM_PAINT}));
    win::ResetWindows();
}

TEST(Surface, OpaqueTextCoversOldTextCellByCell) {
    win::Surface s;
    s.Text(16, 30, win::Font::Fixed, "ABCDEF");
    // x 16 is column 2 and y 30 is row 2, so "ABCDEF" starts after two blanks. x 24 is column 3,
    // so "xy" replaces "BC" and leaves the rest.
    s.Text(24, 30, win::Font::System, "xy");
    EXPECT_EQ(s.Row(2), "  AxyDEF");
    // The covered text is gone from the row, but both operations stay in the list until Erase
    // clears the two together.
    EXPECT_EQ(s.Ops().size(), 2u);
    s.Erase();
    EXPECT_EQ(s.Row(2), "");
    EXPECT_TRUE(s.Ops().empty());
}

} // namespace
