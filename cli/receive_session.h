// A headless main window connected to COM1, behind which a captured byte
// stream is replayed: the program's own receive path without a screen.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/headless/headless_host.h"
#include "platform/memory_byte_source.h"
#include "platform/win_types.h"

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
    win::HeadlessHost& Host() { return host_; }

    // Opens COM1 the way Connect does: 8192-byte input queue, the EV_RXCHAR
    // event, receive notification at 769 bytes. False when the port will not open.
    bool Connect();
    // Runs the program's messages until the stream is over.
    void Run();

  private:
    struct SourceTag {};
    ReceiveSession(std::shared_ptr<win::ByteSource> source, SourceTag);

    win::HeadlessHost host_;
    win::HWND hwnd_ = nullptr;
};

// Puts every program-wide record of the receive path back to its start value.
void ResetReceiveRecords();
