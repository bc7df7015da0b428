// The spool of one MQTT session on disk, and a charger's sequence file beside
// it. Together they keep "seq" whole across a kill at any moment: a number is
// either in a spooled message or in the sequence file (or in neither, when
// nothing of its frame reached the disk), so the next run never gives a
// number that was sent to another frame, and never skips one that was not.
//
// The store holds one file per key of the client (Paho MQTT C's persistence
// callbacks, MQTTCLIENT_PERSISTENCE_USER), written whole: a temporary name,
// then a rename. Each file starts with a header of ours, the sequence number
// of the frame message it holds (0 for any other), before the client's bytes.
// What it hands the client is allocated with the client's own allocator,
// which it frees with.
#pragma once

#include <MQTTAsync.h>
#include <MQTTClientPersistence.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The frame a thread is handing to the MQTT client. While it lives, the first
// message stored on this thread takes its number into the file's header, and
// `placed` is called once that file is in place. If no message was stored
// (the client refused it, or kept it in memory), `placed` is called when the
// hand-over ends, so the number is used up all the same.
class SpoolHandOver {
  public:
    SpoolHandOver(std::uint64_t seq, std::function<void()> placed);
    ~SpoolHandOver();
    SpoolHandOver(const SpoolHandOver&) = delete;
    SpoolHandOver& operator=(const SpoolHandOver&) = delete;

    // The hand-over of the calling thread, if one is open.
    static SpoolHandOver* Current();
    std::uint64_t Seq() const { return seq_; }
    // Called by the store once the message's file is in place.
    void Placed();

  private:
    std::uint64_t seq_;
    std::function<void()> placed_;
    bool done_ = false;
    SpoolHandOver* outer_;
};

class SpoolStore {
  public:
    using Warn = std::function<void(const std::string&)>;

    // `dir` holds this session's files only; it is made if need be. Warnings
    // (a file that is not one of ours) go to `warn`, stderr by default.
    explicit SpoolStore(std::string dir, Warn warn = {});
    SpoolStore(const SpoolStore&) = delete;
    SpoolStore& operator=(const SpoolStore&) = delete;

    // Takes up what an earlier run left: temporary files (a write a kill cut
    // short) are removed, files that are not ours are left alone with a
    // warning. False with `error` set when the folder cannot be had.
    bool Open(std::string& error);
    // The callbacks to give the client; they call into this store, which
    // must outlive the client.
    MQTTClient_persistence* Callbacks() { return &callbacks_; }
    // The largest sequence number of the messages held, 0 if none.
    std::uint64_t LargestSeq() const;
    // The keys held, sorted (for the tests and the warnings' sake).
    std::vector<std::string> Keys() const;
    const std::string& Dir() const { return dir_; }

    // The header before the client's bytes in each file.
    static constexpr char kMagic[8] = {'e', 'v', 's', 'p', 'o', 'o', 'l', '1'};
    static constexpr std::size_t kHeaderSize = 16;

  private:
    static int Open(void** handle, const char* clientId, const char* serverUri, void* context);
    static int Close(void* handle);
    static int Put(void* handle, char* key, int count, char* buffers[], int lengths[]);
    static int Get(void* handle, char* key, char** buffer, int* length);
    static int Remove(void* handle, char* key);
    static int ListKeys(void* handle, char*** keys, int* count);
    static int Clear(void* handle);
    static int ContainsKey(void* handle, char* key);

    int PutKey(const std::string& key, int count, char* buffers[], int lengths[]);
    std::string PathOf(const std::string& key, const char* suffix) const;
    void Say(const std::string& text) const;

    std::string dir_;
    Warn warn_;
    MQTTClient_persistence callbacks_{};
    mutable std::mutex mutex_;
    // Each key held and the sequence number in its header.
    std::map<std::string, std::uint64_t> held_;
};

// The options that make a client spool into its store: it queues while
// disconnected (also before its first connection), keeps at most `maxSpooled`
// messages (dropping the oldest), takes up an earlier run's, and keeps QoS 0
// messages too.
MQTTAsync_createOptions SpoolingClientOptions(int maxSpooled);

// A charger's last sequence number, in a file of the spool. A number is
// taken in memory and saved once its message is in the spool (or refused),
// so a kill in between gives the same number to the next frame of the next
// run: nothing of the first ever left the process.
class SequenceFile {
  public:
    SequenceFile() = default;
    ~SequenceFile();
    SequenceFile(const SequenceFile&) = delete;
    SequenceFile& operator=(const SequenceFile&) = delete;

    bool Open(const std::string& path, std::string& error);
    // Goes on past a number found in the spool (a message placed there just
    // before a kill, before its number was saved here), and saves it.
    void Recover(std::uint64_t spooled);
    // The next number, not yet saved.
    std::uint64_t Take() { return ++last_; }
    // Saves the last number taken.
    void Save();
    std::uint64_t Last() const { return last_; }

  private:
    int fd_ = -1;
    std::uint64_t last_ = 0;
    std::uint64_t saved_ = 0;
};
