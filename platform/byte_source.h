// What stands behind a COM port name: anything that delivers received bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace win {

struct DCB;

// The comm driver's receiving side, handed to a source when its port opens.
// Deliver and InputEnded may be called from any thread.
class CommSink {
  public:
    virtual ~CommSink() = default;
    // Appends received bytes to the input queue; bytes beyond its room are lost
    // and flagged as an overrun.
    virtual void Deliver(const std::uint8_t* bytes, std::size_t count) = 0;
    // Room left in the input queue, for sources that can hold back (flow control).
    virtual std::size_t Room() const = 0;
    // The source will deliver nothing more: a finite stream has been delivered
    // in full. Called at most once per Open.
    virtual void InputEnded() = 0;
    // The device went away (unplugged, other end hung up, connection reset):
    // nothing more will arrive and the program is told (CommLineLost). Called
    // at most once per Open, instead of InputEnded. A sink that tells nobody
    // takes it as the end of the input.
    virtual void LineLost() { InputEnded(); }
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Starts delivering into sink; false when the device cannot be opened.
    // Called on the program's thread, as are all the calls below.
    virtual bool Open(CommSink& sink) = 0;
    // Why the last Open failed, when the user can act on it (a device they may
    // not open, a connection refused, a capture that is no regular file);
    // empty otherwise.
    virtual std::string OpenFailure() const { return {}; }
    // Once it returns, the source calls the sink no more. Safe to call twice.
    virtual void Close() = 0;
    // Called on the program's thread whenever the host pumps events, for sources
    // that deliver from there. Returns true when it delivered something.
    virtual bool Poll() { return false; }
    // Whether the source delivers only from Poll(), so that time passing for
    // it is a poll: a host about to sleep polls it again instead.
    virtual bool DeliversOnPoll() const { return false; }
    // True once everything the source will ever deliver has been delivered.
    virtual bool Exhausted() const { return false; }
    // Applies line settings; false when the device refuses them.
    virtual bool Configure(const DCB&) { return true; }
    // Modem lines and the like; false when the device cannot do it.
    virtual bool Escape(int) { return true; }
};

} // namespace win
