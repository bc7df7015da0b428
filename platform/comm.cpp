/*
 * Connects byte sources to a program that reads COM ports through ids. A source pushes bytes into
 * its port's ring queue, possibly from another thread; the program is told by posted WM_COMMNOTIFY
 * messages or polls, and takes the bytes with ReadComm. A mutex in each port guards the queue,
 * flags and notification settings, and messages are posted after it is released. OpenComm needs a
 * source mapped to the name beforehand, and calls that take an id go through OpenPort, except
 * where they must work without an open port.
 */
#include "platform/comm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/host.h"
#include "platform/messages.h"

namespace win {

namespace {

// Bytes that have waited this long below the receive trigger with no new byte
// are announced anyway, as a serial driver does for a line gone quiet.
constexpr std::chrono::milliseconds kQuietLine{250};

// Every delivery is stamped (a file replayed at full speed delivers for every
// frame): the coarse clock costs a tenth and is at most a few ms behind.
std::chrono::steady_clock::time_point CoarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // Only differences between two results of this function are used, so both ends of an interval
    // come from the same clock.
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
}

// One COM port: its mapped source and, while open, the driver's input queue.
class Port : public CommSink {
  public:
    // source, open and dcb are used by the free functions below and are not guarded by mutex_.
    std::shared_ptr<ByteSource> source;
    bool open = false;
    DCB dcb;

    // Resets what an earlier session left behind, the overrun count included. A queueSize above 0
    // is required, because an empty queue marks the port as stopped.
    void Start(int id, UINT queueSize) {
        std::lock_guard lock(mutex_);
        cid_ = id;
        queue_.assign(queueSize, 0);
        head_ = count_ = 0;
        errors_ = 0;
        overruns_ = 0;
        eventWord_ = eventMask_ = 0;
        notifyHwnd_ = nullptr;
        trigger_ = -1;
        armed_ = true;
        lineLost_ = lossPosted_ = false;
        quietTold_ = false;
    }

    // Leaves overruns_ alone so that CommOverruns can still report it after the port is closed.
    void Stop() {
        std::lock_guard lock(mutex_);
        notifyHwnd_ = nullptr;
        queue_.clear();
        head_ = count_ = 0;
    }

    void Deliver(const std::uint8_t* bytes, std::size_t n) override {
        bool postReceive = false;
        bool postEvent = false;
        HWND hwnd = nullptr;
        WPARAM cid = 0;
        {
            std::lock_guard lock(mutex_);
            // No queue means the port is stopped, so late bytes are dropped; this also keeps the
            // modulo below from dividing by zero.
            if (queue_.empty()) {
                return;
            }
            const std::size_t room = queue_.size() - count_;
            const std::size_t take = std::min(room, n);
            const std::size_t tail = (head_ + count_) % queue_.size();
            // The copy is split where the ring wraps. With 8 slots, head_ 6 and count_ 1, three
            // new bytes start at slot 7: one goes there and two go to slots 0 and 1.
            const std::size_t first = std::min(take, queue_.size() - tail);
            std::memcpy(queue_.data() + tail, bytes, first);
            std::memcpy(queue_.data(), bytes + first, take - first);
            count_ += take;
            if (take > 0) {
                lastByte_ = CoarseNow();
                quietTold_ = false;
            }
            // The newest bytes are the ones lost; what was already queued stays intact. The count
            // goes up by one per delivery, however many bytes were dropped.
            if (take < n) {
                errors_ |= CE_RXOVER;
                ++overruns_;
            }
            // Posts only when the bit goes from clear to set, so a burst gives one CN_EVENT until
            // TakeEvents clears the bit.
            if (take > 0 && (eventMask_ & EV_RXCHAR) && !(eventWord_ & EV_RXCHAR)) {
                eventWord_ |= EV_RXCHAR;
                postEvent = notifyHwnd_ != nullptr;
            }
            // One announcement per crossing: disarming here keeps later deliveries silent until
            // Read brings the queue below the trigger. A trigger of 0 or less turns this off.
            if (armed_ && trigger_ > 0 && count_ >= static_cast<std::size_t>(trigger_)) {
                armed_ = false;
                postReceive = notifyHwnd_ != nullptr;
            }
            // Copied under the lock, since Stop or EnableNotification may change the window once
            // it is released.
            hwnd = notifyHwnd_;
            cid = static_cast<WPARAM>(cid_);
        }
        // Posted outside the lock: the program's thread may be reading the queue.
        // A program that asked to be notified is woken by the posted
        // notification alone (PostMessage wakes); one that did not is polling
        // the queue, and every delivery wakes it.
        if (n > 0 && hwnd == nullptr) {
            CurrentHost().Wake();
        }
        if (postEvent) {
            PostMessage(hwnd, WM_COMMNOTIFY, cid, CN_EVENT);
        }
        if (postReceive) {
            PostMessage(hwnd, WM_COMMNOTIFY, cid, CN_RECEIVE);
        }
    }

    std::size_t Room() const override {
        std::lock_guard lock(mutex_);
        return queue_.size() - count_;
    }

    // The line has gone quiet for good: announce what is left below the trigger.
    void InputEnded() override {
        HWND hwnd = nullptr;
        WPARAM cid = 0;
        {
            std::lock_guard lock(mutex_);
            // If the port is already disarmed, an earlier CN_RECEIVE has been posted and covers
            // these bytes too.
            if (count_ == 0 || !armed_ || notifyHwnd_ == nullptr) {
                return;
            }
            armed_ = false;
            hwnd = notifyHwnd_;
            cid = static_cast<WPARAM>(cid_);
        }
        PostMessage(hwnd, WM_COMMNOTIFY, cid, CN_RECEIVE);
    }

    // Program thread: announces bytes that have waited below the trigger
    // since the line went quiet, once per quiet spell.
    void NoticeQuietLine() {
        HWND hwnd = nullptr;
        WPARAM cid = 0;
        {
            std::lock_guard lock(mutex_);
            // quietTold_ is needed besides armed_: a read that leaves bytes below the trigger arms
            // the port again, and without the flag the same leftover bytes would be announced on
            // later polls. A new byte clears it.
            if (count_ == 0 || !armed_ || quietTold_ || notifyHwnd_ == nullptr || trigger_ <= 0 ||
                CoarseNow() - lastByte_ < kQuietLine) {
                return;
            }
            quietTold_ = true;
            armed_ = false;
            hwnd = notifyHwnd_;
            cid = static_cast<WPARAM>(cid_);
        }
        PostMessage(hwnd, WM_COMMNOTIFY, cid, CN_RECEIVE);
    }

    void LineLost() override {
        std::unique_lock lock(mutex_);
        // A repeated loss or a stopped port is ignored. Otherwise the loss is recorded even when
        // no window is set, and EnableNotification posts it later.
        if (lineLost_ || queue_.empty()) {
            return;
        }
        lineLost_ = true;
        PostLossLocked(lock);
    }

    std::uint64_t Overruns() const {
        std::lock_guard lock(mutex_);
        return overruns_;
    }

    bool LineWasLost() const {
        std::lock_guard lock(mutex_);
        return lineLost_;
    }

    int Read(void* buffer, int n) {
        std::lock_guard lock(mutex_);
        const std::size_t take = std::min<std::size_t>(count_, n > 0 ? n : 0);
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Mirrors the split in Deliver: first the bytes up to the end of the ring, then the rest
        // from slot 0.
        const std::size_t first = std::min(take, queue_.size() - head_);
        if (take > 0) {
            std::memcpy(out, queue_.data() + head_, first);
            std::memcpy(out + first, queue_.data(), take - first);
            head_ = (head_ + take) % queue_.size();
            count_ -= take;
        }
        // With a trigger of 10 and 12 bytes queued, reading 1 leaves 11 and stays disarmed;
        // reading 3 leaves 9 and arms again.
        if (trigger_ > 0 && count_ < static_cast<std::size_t>(trigger_)) {
            armed_ = true;
        }
        const int moved = static_cast<int>(take);
        if (moved > 0) {
            NoteProgress();
        }
        // The error bits are not cleared here, so results stay negative until GetCommError takes
        // them. When nothing was moved the result is 0 even with an error pending.
        return errors_ != 0 ? -moved : moved;
    }

    int TakeErrors(COMSTAT* stat) {
        std::lock_guard lock(mutex_);
        const int e = errors_;
        errors_ = 0;
        if (stat != nullptr) {
            stat->status = 0;
            stat->cbInQue = static_cast<UINT>(count_);
            stat->cbOutQue = 0;
        }
        return e;
    }

    UINT* SetEventMask(UINT mask) {
        std::lock_guard lock(mutex_);
        eventMask_ = mask;
        // The address stays the same across calls and sessions, because ports live in a static
        // array. Changing the mask does not clear bits already set.
        return &eventWord_;
    }

    UINT TakeEvents(int mask) {
        std::lock_guard lock(mutex_);
        const UINT word = eventWord_;
        // The caller gets the whole word as it was, but only the bits in mask are cleared.
        eventWord_ &= ~static_cast<UINT>(mask);
        return word;
    }

    void EnableNotification(HWND hwnd, int trigger) {
        std::unique_lock lock(mutex_);
        notifyHwnd_ = hwnd;
        trigger_ = trigger;
        // Bytes already queued are not announced here; the next delivery or the quiet-line check
        // does that. Only an earlier line loss is posted at once.
        armed_ = true;
        if (lineLost_) {
            PostLossLocked(lock);
        }
    }

  private:
    // One notice per loss, with what is left below the trigger announced too,
    // so the handler reads the rest before the program disconnects.
    void PostLossLocked(std::unique_lock<std::mutex>& lock) {
        if (lossPosted_ || notifyHwnd_ == nullptr) {
            return;
        }
        lossPosted_ = true;
        WORD bits = CN_LINELOST;
        if (count_ > 0 && armed_) {
            armed_ = false;
            // Both bits travel in one message, and disarming prevents a second CN_RECEIVE for the
            // same bytes.
            bits |= CN_RECEIVE;
        }
        const HWND hwnd = notifyHwnd_;
        const auto cid = static_cast<WPARAM>(cid_);
        lock.unlock();
        PostMessage(hwnd, WM_COMMNOTIFY, cid, bits);
    }

    mutable std::mutex mutex_;
    int cid_ = 0;
    std::vector<std::uint8_t> queue_;
    // Index of the oldest byte. The write position is not stored but derived as (head_ + count_)
    // modulo the queue size.
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    int errors_ = 0;
    std::uint64_t overruns_ = 0; // deliveries that found the queue full, since OpenComm
    UINT eventWord_ = 0;
    UINT eventMask_ = 0;
    HWND notifyHwnd_ = nullptr;
    int trigger_ = -1;
    // True while the next CN_RECEIVE may be posted.
    bool armed_ = true;
    bool lineLost_ = false;
    bool lossPosted_ = false;
    std::chrono::steady_clock::time_point lastByte_{};
    bool quietTold_ = false;
};

std::array<Port, kCommPortCount>& Ports() {
    // Built on first use. The elements never move, so a source can keep the sink reference it got
    // from Open.
    static std::array<Port, kCommPortCount> ports;
    return ports;
}

int PortIndex(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::toupper(c); });
    // Exactly four characters are accepted, in either case: "com2" gives 1, while "COM5" and
    // "COM1:" give -1.
    if (n.size() == 4 && n.compare(0, 3, "COM") == 0 && n[3] >= '1' &&
        n[3] < '1' + kCommPortCount) {
        return n[3] - '1';
    }
    return -1;
}

// Gives null for an id out of range or a port not open, so callers need only one check.
Port* OpenPort(int cid) {
    if (cid < 0 || cid >= kCommPortCount || !Ports()[cid].open) {
        return nullptr;
    }
    return &Ports()[cid];
}

} // namespace

void MapCommPort(const std::string& name, std::shared_ptr<ByteSource> source) {
    const int index = PortIndex(name.c_str());
    if (index >= 0) {
        Ports()[index].source = std::move(source);
    }
}

void UnmapCommPorts() {
    for (int i = 0; i < kCommPortCount; ++i) {
        // Closing comes before the source is released, because CloseComm still calls it. For a
        // port that is not open it just returns IE_NOPEN.
        CloseComm(i);
        Ports()[i].source.reset();
    }
}

int OpenComm(const char* name, UINT cbInQueue, UINT) {
    const int index = PortIndex(name);
    if (index < 0 || !Ports()[index].source) {
        return IE_BADID;
    }
    Port& port = Ports()[index];
    if (port.open) {
        return IE_OPEN;
    }
    if (cbInQueue == 0) {
        return IE_MEMORY;
    }
    // The queue must be ready before the source opens, since bytes may arrive from another thread
    // before Open returns.
    port.Start(index, cbInQueue);
    port.dcb = DCB{};
    // SetCommState finds its port through this Id, so a DCB fetched with GetCommState can be
    // changed and handed straight back.
    port.dcb.Id = static_cast<BYTE>(index);
    if (!port.source->Open(port)) {
        port.Stop();
        return IE_HARDWARE;
    }
    port.open = true;
    return index;
}

std::string CommOpenFailure(const char* name) {
    const int index = PortIndex(name);
    if (index < 0 || !Ports()[index].source) {
        return {};
    }
    return Ports()[index].source->OpenFailure();
}

int CloseComm(int cid) {
    Port* port = OpenPort(cid);
    if (port == nullptr) {
        return IE_NOPEN;
    }
    // The source is stopped first: once Close returns it no longer calls the sink, and the queue
    // can be dropped.
    port->source->Close();
    port->Stop();
    port->open = false;
    return 0;
}

unsigned BaudRateBitsPerSecond(WORD baudRate) {
    static constexpr struct {
        WORD code;
        unsigned bps;
    } kCodes[] = {{CBR_110, 110},     {CBR_300, 300},     {CBR_600, 600},
                  {CBR_1200, 1200},   {CBR_2400, 2400},   {CBR_4800, 4800},
                  {CBR_9600, 9600},   {CBR_14400, 14400}, {CBR_19200, 19200}};
    // Values below 0xFF00 are plain speeds, the rest are codes: 9600 and 0xFF16 both give 9600,
    // while 0xFF20 matches no code and gives 0.
    if (baudRate < 0xFF00) {
        return baudRate;
    }
    for (const auto& c : kCodes) {
        if (c.code == baudRate) {
            return c.bps;
        }
    }
    return 0;
}

int GetCommState(int cid, DCB* dcb) {
    Port* port = OpenPort(cid);
    if (port == nullptr || dcb == nullptr) {
        return IE_NOPEN;
    }
    *dcb = port->dcb;
    return 0;
}

int SetCommState(const DCB* dcb) {
    if (dcb == nullptr) {
        return IE_BADID;
    }
    Port* port = OpenPort(dcb->Id);
    if (port == nullptr) {
        return IE_NOPEN;
    }
    // Stored only after the source accepts the settings, so GetCommState keeps reporting the last
    // accepted ones.
    if (!port->source->Configure(*dcb)) {
        return IE_HARDWARE;
    }
    port->dcb = *dcb;
    return 0;
}

int ReadComm(int cid, void* buffer, int count) {
    Port* port = OpenPort(cid);
    if (port == nullptr || buffer == nullptr) {
        return 0;
    }
    return port->Read(buffer, count);
}

int GetCommError(int cid, COMSTAT* stat) {
    Port* port = OpenPort(cid);
    if (port == nullptr) {
        if (stat != nullptr) {
            *stat = COMSTAT{};
        }
        return 0;
    }
    return port->TakeErrors(stat);
}

UINT* SetCommEventMask(int cid, UINT mask) {
    Port* port = OpenPort(cid);
    return port == nullptr ? nullptr : port->SetEventMask(mask);
}

UINT GetCommEventMask(int cid, int mask) {
    Port* port = OpenPort(cid);
    return port == nullptr ? 0 : port->TakeEvents(mask);
}

BOOL EnableCommNotification(int cid, HWND hwnd, int cbInTrigger, int) {
    Port* port = OpenPort(cid);
    if (port == nullptr) {
        return FALSE;
    }
    port->EnableNotification(hwnd, cbInTrigger);
    return TRUE;
}

std::uint64_t CommOverruns(int cid) {
    // Checks only the range instead of using OpenPort, so the count can be read after the port is
    // closed.
    if (cid < 0 || cid >= kCommPortCount) {
        return 0;
    }
    return Ports()[cid].Overruns();
}

BOOL CommLineLost(int cid) {
    Port* port = OpenPort(cid);
    return port != nullptr && port->LineWasLost() ? TRUE : FALSE;
}

LONG EscapeCommFunction(int cid, int function) {
    // Answered before the port lookup, so it works with any cid; with four ports the answer is 3.
    if (function == GETMAXCOM) {
        return kCommPortCount - 1;
    }
    Port* port = OpenPort(cid);
    if (port == nullptr) {
        return IE_NOPEN;
    }
    return port->source->Escape(function) ? 0 : -1;
}

bool PollCommSources() {
    bool any = false;
    for (auto& port : Ports()) {
        if (port.open && port.source->Poll()) {
            any = true;
        }
        if (port.open) {
            // Runs after Poll, so bytes just delivered restart the quiet interval before it is
            // checked.
            port.NoticeQuietLine();
        }
    }
    return any;
}

bool CommSourcesPolledPending() {
    for (auto& port : Ports()) {
        // An exhausted source no longer counts; otherwise a host could keep polling for bytes that
        // will not come.
        if (port.open && port.source->DeliversOnPoll() && !port.source->Exhausted()) {
            return true;
        }
    }
    return false;
}

bool CommSourcesExhausted() {
    for (auto& port : Ports()) {
        if (port.open && !port.source->Exhausted()) {
            return false;
        }
    }
    // Also the answer when no port is open.
    return true;
}

void ResetComm() {
    UnmapCommPorts();
}

} // namespace win
