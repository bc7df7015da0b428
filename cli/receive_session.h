// The program's own main window on the headless host, with a captured byte
// stream replayed behind COM1: the program's receive path, pages and log
// without a screen.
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

    // Runs the Connect command. False when the port will not open.
    bool Connect();
    // Runs the program's message loop until the stream is over.
    void Run();

  private:
    struct SourceTag {};
    ReceiveSession(std::shared_ptr<win::ByteSource> source, SourceTag);

    win::HeadlessHost host_;
    win::HWND hwnd_ = nullptr;
};

// Puts every program-wide record of the receive path back to its start value.
void ResetReceiveRecords();
