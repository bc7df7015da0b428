// The comm driver: COM port names resolved through a port map to byte sources,
// an input queue per open port, its event word, error bits and receive
// notification.
#pragma once

#include <memory>
#include <string>

#include "platform/byte_source.h"
#include "platform/win_types.h"

namespace win {

// Notification bits in the low word of WM_COMMNOTIFY's lParam.
constexpr WORD CN_RECEIVE = 0x0001;
constexpr WORD CN_TRANSMIT = 0x0002;
constexpr WORD CN_EVENT = 0x0004;
// Ours: the port's line was lost (CommLineLost).
constexpr WORD CN_LINELOST = 0x0100;

// Event word bits.
constexpr UINT EV_RXCHAR = 0x0001;

// Error bits.
constexpr int CE_RXOVER = 0x0001;  // input queue full, bytes lost
constexpr int CE_OVERRUN = 0x0002; // device overrun
constexpr int CE_RXPARITY = 0x0004;
constexpr int CE_FRAME = 0x0008;
constexpr int CE_BREAK = 0x0010;

// OpenComm failures.
constexpr int IE_BADID = -1;  // no such port name
constexpr int IE_OPEN = -2;   // already open
constexpr int IE_NOPEN = -3;  // not open
constexpr int IE_MEMORY = -4; // queue sizes refused
constexpr int IE_HARDWARE = -10;

constexpr WORD CBR_110 = 0xFF10;
constexpr WORD CBR_300 = 0xFF11;
constexpr WORD CBR_600 = 0xFF12;
constexpr WORD CBR_1200 = 0xFF13;
constexpr WORD CBR_2400 = 0xFF14;
constexpr WORD CBR_4800 = 0xFF15;
constexpr WORD CBR_9600 = 0xFF16;
constexpr WORD CBR_14400 = 0xFF17;
constexpr WORD CBR_19200 = 0xFF18;
constexpr BYTE NOPARITY = 0;
constexpr BYTE ONESTOPBIT = 0;

// EscapeCommFunction codes.
constexpr int SETRTS = 3;
constexpr int CLRRTS = 4;
constexpr int SETDTR = 5;
constexpr int CLRDTR = 6;
constexpr int GETMAXCOM = 9;

constexpr int kCommPortCount = 4; // COM1 to COM4, ids 0 to 3

struct DCB {
    BYTE Id = 0;
    WORD BaudRate = CBR_9600; // bits per second, or a CBR_ code
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
    // Line behaviour; the driver reports them as its defaults.
    bool fBinary = false;
    bool fRtsDisable = false; // RTS held inactive
    bool fParity = false;     // parity checked
    bool fDtrDisable = false;
    bool fOutX = false; // XON/XOFF
    bool fInX = false;
    WORD RlsTimeout = 0;
    WORD CtsTimeout = 0;
    WORD DsrTimeout = 0;
};

// The line speed in bits per second of a DCB's BaudRate: a CBR_ code or the
// number itself; 0 for an unknown code.
unsigned BaudRateBitsPerSecond(WORD baudRate);

struct COMSTAT {
    BYTE status = 0;
    UINT cbInQue = 0;
    UINT cbOutQue = 0;
};

// Port map: which source stands behind "COM1" ... "COM4".
void MapCommPort(const std::string& name, std::shared_ptr<ByteSource> source);
void UnmapCommPorts();

// Returns the comm id (0 for COM1, 1 for COM2 ...) or a negative IE_ code.
int OpenComm(const char* name, UINT cbInQueue, UINT cbOutQueue);
// Ours: why the source behind `name` did not open at the last OpenComm, when it
// can say (see ByteSource::OpenFailure); empty otherwise.
std::string CommOpenFailure(const char* name);
int CloseComm(int cid);
int GetCommState(int cid, DCB* dcb);
int SetCommState(const DCB* dcb);
// Moves up to count queued bytes, never waiting. A negative result means an
// error is pending; its magnitude is the number of bytes moved all the same.
int ReadComm(int cid, void* buffer, int count);
// Returns the pending error bits and clears them; fills stat when given.
int GetCommError(int cid, COMSTAT* stat);
UINT* SetCommEventMask(int cid, UINT mask);
// Returns the event word and clears the bits of mask in it.
UINT GetCommEventMask(int cid, int mask);
// Posts WM_COMMNOTIFY (CN_RECEIVE) to hwnd once the queue holds cbInTrigger
// bytes; armed again when a read takes the queue below that.
BOOL EnableCommNotification(int cid, HWND hwnd, int cbInTrigger, int cbOutTrigger);
// TRUE once the open port's source has lost its line (device unplugged, other
// end hung up, connection reset). Bytes already queued can still be read;
// nothing more arrives. The notification window gets one WM_COMMNOTIFY with
// CN_LINELOST (with CN_RECEIVE when bytes below the trigger are left), also
// when notification is enabled only after the loss. Cleared by CloseComm.
BOOL CommLineLost(int cid);
// Ours: how many times received bytes found the input queue full and were
// lost (each time raises CE_RXOVER, which GetCommError takes), counted from
// OpenComm on and kept after CloseComm, for a program that reports it.
std::uint64_t CommOverruns(int cid);
// GETMAXCOM answers the highest port index; the line functions go to the source.
LONG EscapeCommFunction(int cid, int function);

// Lets every open port's source deliver from the program's thread, and posts
// CN_RECEIVE for bytes that have waited below the trigger for about 250 ms
// with no new byte (a line gone quiet), once per quiet spell. Hosts call it
// at least every 250 ms while they wait. Returns true when any delivered.
bool PollCommSources();
// True when an open port's source that delivers only when polled has more to give.
bool CommSourcesPolledPending();
// True when every open port's source has delivered all it ever will.
bool CommSourcesExhausted();

void ResetComm();

} // namespace win
