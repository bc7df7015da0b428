// The program's own main window on the headless host, with a captured byte
// stream replayed behind COM1: the program's receive path, pages and log
// without a screen.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "headless_host/headless_host.h"
#include "platform/memory_byte_source.h"
#include "platform/win_types.h"

// The headless host with a look-in for the command that runs it: `onPump`
// runs on the program's thread each time the program looks at its queue, so a
// command can act there on what its other threads only flag (a stop asked for,
// a status line due).
class SessionHost : public win::HeadlessHost {
  public:
    void PumpEvents() override {
        HeadlessHost::PumpEvents();
        if (onPump) {
            onPump();
        }
    }
    std::function<void()> onPump;
};

class ReceiveSession {
  public:
    // Starts a fresh program state (windows, queue, ports, counters, decoded
    // values) and creates the main window with its EVInfo.
    explicit ReceiveSession(std::vector<std::uint8_t> stream,
                            win::MemoryByteSource::ChunkSizer sizer = {});
    // The same, with `source` behind COM1 (a streamed file, for one). A
    // template, so that ReceiveSession({}) still means an empty stream.
    template <std::derived_from<win::ByteSource> Source>
    explicit ReceiveSession(std::shared_ptr<Source> source)
        : ReceiveSession(std::shared_ptr<win::ByteSource>(std::move(source)), SourceTag{}) {}
    ~ReceiveSession();
    ReceiveSession(const ReceiveSession&) = delete;
    ReceiveSession& operator=(const ReceiveSession&) = delete;

    win::HWND Window() const { return hwnd_; }
    SessionHost& Host() { return host_; }

    // Runs the Connect command. False when the port will not open.
    bool Connect();
    // Runs the program's message loop until the stream is over.
    void Run();

  private:
    struct SourceTag {};
    ReceiveSession(std::shared_ptr<win::ByteSource> source, SourceTag);

    SessionHost host_;
    win::HWND hwnd_ = nullptr;
};

// What the monitor showed in its message boxes, one line each on standard
// error after `who` ("evtool record"), each box's lines joined by blanks;
// boxes with a caption in `leftOut` are not said (a command says those its
// own way).
void PrintMessageBoxes(const win::HeadlessHost& host, std::string_view who,
                       std::initializer_list<std::string_view> leftOut = {});
