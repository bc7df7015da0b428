// The program's side of a port for the source tests: a host that sleeps until
// woken, a window for WM_COMMNOTIFY, and a reader that takes everything the
// comm driver queues, as the receive handler would.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/comm.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "platform/window.h"

using Bytes = std::vector<std::uint8_t>;

// Sleeps in WaitForEvents until a message is posted; past the deadline it
// says nothing more will come, so a test that fails does not hang.
class SleepingHost : public win::Host {
  public:
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    bool WaitForEvents(int timeoutMs) override {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(std::min(timeoutMs, 50)),
                       [this] { return woken_; });
        woken_ = false;
        return true;
    }
    // As the program's hosts do: bytes left below the trigger on a quiet
    // line are announced.
    void PumpEvents() override { win::PollCommSources(); }
    void Wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

// Stands between a source and the comm driver, counting what passes.
class CountingSource : public win::ByteSource, public win::CommSink {
  public:
    explicit CountingSource(std::shared_ptr<win::ByteSource> inner) : inner_(std::move(inner)) {}

    bool Open(win::CommSink& sink) override {
        outer_ = &sink;
        return inner_->Open(*this);
    }
    void Close() override { inner_->Close(); }
    bool Exhausted() const override { return inner_->Exhausted(); }
    bool Configure(const win::DCB& dcb) override { return inner_->Configure(dcb); }
    bool Escape(int f) override { return inner_->Escape(f); }

    void Deliver(const std::uint8_t* bytes, std::size_t n) override {
        outer_->Deliver(bytes, n);
        {
            std::lock_guard lock(mutex_);
            delivered_ += n;
        }
        changed_.notify_all();
    }
    std::size_t Room() const override { return outer_->Room(); }
    void InputEnded() override {
        ++ended;
        outer_->InputEnded();
    }
    void LineLost() override {
        ++lost;
        outer_->LineLost();
    }

    // Waits until n bytes have passed; false after the timeout.
    bool WaitDelivered(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return delivered_ >= n; });
    }

    std::atomic<int> ended{0};
    std::atomic<int> lost{0};

  private:
    std::shared_ptr<win::ByteSource> inner_;
    win::CommSink* outer_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t delivered_ = 0;
};

struct Received {
    Bytes bytes;
    int notices = 0;     // WM_COMMNOTIFY for the port
    int lossNotices = 0; // of which with CN_LINELOST
    int errors = 0;      // error bits seen
    std::vector<std::size_t> drains; // bytes each wake of the reader took
};

// COM1 mapped to source and connected as ConnectPort does.
class ProgramSide {
  public:
    explicit ProgramSide(std::shared_ptr<win::ByteSource> source) {
        win::SetHost(&host_);
        win::ResetComm();
        win::ResetMessageQueue();
        win::ResetWindows();
        win::WNDCLASS wc;
        wc.lpszClassName = "SourceTest";
        wc.lpfnWndProc = [](win::HWND, win::UINT, win::WPARAM, win::LPARAM) -> win::LRESULT {
            return 0;
        };
        win::RegisterClass(wc);
        hwnd_ = win::CreateWindow("SourceTest", "t");
        win::MapCommPort("COM1", std::move(source));
    }
    ~ProgramSide() {
        win::ResetComm();
        win::ResetMessageQueue();
        win::ResetWindows();
        win::SetHost(nullptr);
    }

    // OpenComm, the line settings, EV_RXCHAR and notification at 769 bytes.
    int Connect(const win::DCB* settings = nullptr) {
        cid_ = win::OpenComm("COM1", 8192, 16);
        if (cid_ < 0) {
            return cid_;
        }
        win::DCB dcb;
        win::GetCommState(cid_, &dcb);
        if (settings != nullptr) {
            const win::BYTE id = dcb.Id;
            dcb = *settings;
            dcb.Id = id;
        }
        dcb.fBinary = dcb.fRtsDisable = dcb.fParity = 1;
        if (win::SetCommState(&dcb) < 0) {
            win::CloseComm(cid_);
            return win::IE_HARDWARE;
        }
        win::SetCommEventMask(cid_, win::EV_RXCHAR);
        win::EnableCommNotification(cid_, hwnd_, 769, -1);
        return cid_;
    }

    // Sleeps for messages and drains the queue at each until done or timeout.
    Received ReadUntil(const std::function<bool(const Received&)>& done,
                       std::chrono::seconds timeout = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        host_.deadline = deadline;
        while (!done(received_) && std::chrono::steady_clock::now() < deadline) {
            win::WaitMessage();
            win::MSG m;
            while (win::PeekMessage(&m, nullptr, 0, 0, win::PM_REMOVE)) {
                if (m.message == win::WM_COMMNOTIFY && m.wParam == static_cast<win::WPARAM>(cid_)) {
                    ++received_.notices;
                    if (m.lParam & win::CN_LINELOST) {
                        ++received_.lossNotices;
                    }
                }
                // Paints too, so that the window is valid and the reader sleeps.
                win::DispatchMessage(&m);
                if (win::QueuedMessageCount() == 0) {
                    break;
                }
            }
            const std::size_t before = received_.bytes.size();
            Drain();
            if (received_.bytes.size() > before) {
                received_.drains.push_back(received_.bytes.size() - before);
            }
        }
        return received_;
    }

    void Drain() {
        std::uint8_t buf[512];
        for (;;) {
            const int r = win::ReadComm(cid_, buf, sizeof buf);
            received_.errors |= win::GetCommError(cid_, nullptr);
            const int n = r < 0 ? -r : r;
            received_.bytes.insert(received_.bytes.end(), buf, buf + n);
            if (n == 0) {
                return;
            }
        }
    }

    int Cid() const { return cid_; }

  private:
    SleepingHost host_;
    win::HWND hwnd_ = nullptr;
    int cid_ = -1;
    Received received_;
};

// CPU seconds this process spent over a stretch of wall time: a thread that
// spins shows up here.
inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double CpuOverWall(std::chrono::milliseconds wall) {
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(wall);
    return (ProcessCpuSeconds() - before) / (static_cast<double>(wall.count()) / 1000.0);
}

// A byte pattern that looks like frames: header FA F3 20, then a count.
inline Bytes FrameLikeBytes(unsigned frames) {
    Bytes b;
    for (unsigned f = 0; f < frames; ++f) {
        b.push_back(0xFA);
        b.push_back(0xF3);
        b.push_back(0x20);
        for (unsigned i = 3; i < 256; ++i) {
            b.push_back(static_cast<std::uint8_t>((i * 7 + f) % 0xF0));
        }
    }
    return b;
}
