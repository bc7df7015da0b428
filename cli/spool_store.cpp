/*
 * Stores an MQTT client's messages as one file per key in a folder, and a sequence number as
 * decimal text in a file of its own. The client enters through static callbacks, which turn their
 * handle back into a store; a write then builds header and payload, puts them in a temporary file
 * and renames it into place. The number for the header comes from the hand-over open on the
 * writing thread, found through a thread-local pointer. A map of keys to numbers, guarded by a
 * mutex, mirrors the folder and must be filled by the public Open before lookups can find an
 * earlier run's messages.
 */
#include "cli/spool_store.h"

#include <MQTTAsync.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Innermost hand-over of this thread; outer ones are reached through outer_. A message stored from
// another thread does not see it and so cannot take its number.
thread_local SpoolHandOver* tHandOver = nullptr;

constexpr char kMessageSuffix[] = ".msg";
constexpr char kTemporarySuffix[] = ".tmp";

// The text must be longer than the suffix: a file named just ".msg" does not match, so stripping
// the suffix leaves at least one character.
bool EndsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

// The ranges are spelled out, so the locale has no say. '%' and '.' are left out on purpose: '%'
// starts an escape, and a '.' in a written name can then only come from the suffix.
bool PlainKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The client's keys are short and plain ("c-12", "s-3"); anything else is
// written %XX so that a key can never name another folder or a temporary.
std::string FileNameOf(const std::string& key) {
    std::string name;
    for (const char c : key) {
        if (PlainKeyChar(c)) {
            name += c;
        } else {
            // Room for '%', two digits and the terminator. The cast in the next line matters where
            // char is signed: byte 0xE9 would otherwise widen to a negative int and print as
            // FFFFFFE9, cut to the wrong digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            name += hex;
        }
    }
    return name;
}

// Reverses FileNameOf: "a%2Eb" gives "a.b". A character that FileNameOf would have escaped, a
// broken escape or an empty result gives false, and key may then hold a partial result.
bool KeyOf(const std::string& name, std::string& key) {
    key.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (PlainKeyChar(c)) {
            key += c;
            continue;
        }
        // Both digits must lie within the name: in "%2E" the test is 0 + 2 >= 3, which passes on,
        // while "%2" is refused.
        if (c != '%' || i + 2 >= name.size()) {
            return false;
        }
        const std::string hex = name.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
            return false;
        }
        key += static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16));
        i += 2;
    }
    return !key.empty();
}

// Fills 16 bytes: the magic in the first eight, then the number with its lowest byte first,
// whatever the machine's byte order. Number 258 (0x102) is stored as 02 01 and six zero bytes.
void EncodeHeader(std::uint64_t seq, char* header) {
    std::memcpy(header, SpoolStore::kMagic, sizeof SpoolStore::kMagic);
    for (int i = 0; i < 8; ++i) {
        header[8 + i] = static_cast<char>((seq >> (8 * i)) & 0xff);
    }
}

bool DecodeHeader(const char* header, std::size_t size, std::uint64_t& seq) {
    // The size is tested first, so memcmp and the loop below stay within the bytes that were read.
    if (size < SpoolStore::kHeaderSize ||
        std::memcmp(header, SpoolStore::kMagic, sizeof SpoolStore::kMagic) != 0) {
        return false;
    }
    seq = 0;
    for (int i = 0; i < 8; ++i) {
        // Going through unsigned char keeps a byte such as 0x80 from being sign-extended, which
        // would set all the higher bits of the number.
        seq |= static_cast<std::uint64_t>(static_cast<unsigned char>(header[8 + i])) << (8 * i);
    }
    return true;
}

// write may take only part of the data, so the loop goes on from where it stopped. A result of 0
// counts as failure, or the loop could spin without progress.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file, or false.
bool ReadAll(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// A message file's own number, from its header alone (a spool at its bound
// holds hundreds of megabytes; the client reads what it takes up itself).
bool ReadHeader(const std::string& path, std::uint64_t& seq) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char header[SpoolStore::kHeaderSize];
    // A file shorter than the header gives a small n, which DecodeHeader refuses; n > 0 keeps a
    // failed read's -1 from becoming a huge size.
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    return n > 0 && DecodeHeader(header, static_cast<std::size_t>(n), seq);
}

} // namespace

// outer_ takes the old pointer before the body replaces it, so hand-overs on one thread form a
// stack. They must end on the thread that made them, in reverse order, as local variables do.
SpoolHandOver::SpoolHandOver(std::uint64_t seq, std::function<void()> placed)
    : seq_(seq), placed_(std::move(placed)), outer_(tHandOver) {
    tHandOver = this;
}

SpoolHandOver::~SpoolHandOver() {
    // Runs the callback if no stored message has done so. The pointer is put back only afterwards,
    // so the callback still finds this hand-over, already done, and not the outer one.
    Placed();
    tHandOver = outer_;
}

SpoolHandOver* SpoolHandOver::Current() {
    // A finished hand-over hides the outer one instead of passing to it: a second message stored
    // in the same scope gets no hand-over and cannot use up the outer frame's number.
    return tHandOver != nullptr && !tHandOver->done_ ? tHandOver : nullptr;
}

void SpoolHandOver::Placed() {
    if (done_) {
        return;
    }
    // Set before the callback runs, so a nested call or the destructor does not run it a second
    // time.
    done_ = true;
    if (placed_) {
        placed_();
    }
}

SpoolStore::SpoolStore(std::string dir, Warn warn) : dir_(std::move(dir)), warn_(std::move(warn)) {
    // The client passes this pointer to the static Open as its context. It is the store's own
    // address, which is one reason the store cannot be copied.
    callbacks_.context = this;
    callbacks_.popen = &SpoolStore::Open;
    callbacks_.pclose = &SpoolStore::Close;
    callbacks_.pput = &SpoolStore::Put;
    callbacks_.pget = &SpoolStore::Get;
    callbacks_.premove = &SpoolStore::Remove;
    callbacks_.pkeys = &SpoolStore::ListKeys;
    callbacks_.pclear = &SpoolStore::Clear;
    callbacks_.pcontainskey = &SpoolStore::ContainsKey;
}

// The public Open calls this with mutex_ held, so a warn callback must not call LargestSeq or
// Keys: the mutex is not recursive.
void SpoolStore::Say(const std::string& text) const {
    if (warn_) {
        warn_(text);
    } else {
        std::fprintf(stderr, "evtool publish: %s\n", text.c_str());
    }
}

std::string SpoolStore::PathOf(const std::string& key, const char* suffix) const {
    return dir_ + "/" + FileNameOf(key) + suffix;
}

// Rebuilds held_ from the folder alone. Only files with a .msg name that decodes to a key and a
// valid header are held; payloads are not read here.
bool SpoolStore::Open(std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    DIR* d = ec ? nullptr : ::opendir(dir_.c_str());
    if (d == nullptr) {
        error = "cannot use the spool '" + dir_ +
                "': " + (ec ? ec.message() : std::string(std::strerror(errno)));
        return false;
    }
    std::lock_guard lock(mutex_);
    held_.clear();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = dir_ + "/" + name;
        // A temporary gets its .msg name only after a complete write, so one still lying here was
        // not finished.
        if (EndsWith(name, kTemporarySuffix)) {
            // A write cut short: its message never was in the spool.
            ::unlink(path.c_str());
            continue;
        }
        std::string key;
        std::uint64_t seq = 0;
        // "c-12.msg" loses its four-character suffix and yields the key "c-12".
        if (!EndsWith(name, kMessageSuffix) ||
            !KeyOf(name.substr(0, name.size() - std::strlen(kMessageSuffix)), key)) {
            Say("spool: ignoring '" + path + "': not a spooled message");
            continue;
        }
        if (!ReadHeader(path, seq)) {
            Say("spool: ignoring '" + path + "': not a spooled message or cut short");
            continue;
        }
        held_[key] = seq;
    }
    ::closedir(d);
    return true;
}

std::uint64_t SpoolStore::LargestSeq() const {
    std::lock_guard lock(mutex_);
    std::uint64_t largest = 0;
    for (const auto& [key, seq] : held_) {
        // Entries numbered 0 carry no frame number and cannot raise the result, so a spool with
        // only such messages gives 0, like an empty one.
        largest = std::max(largest, seq);
    }
    return largest;
}

std::vector<std::string> SpoolStore::Keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, seq] : held_) {
        keys.push_back(key);
    }
    return keys;
}

// Replaces a key's file as a whole. Until the rename succeeds, an earlier file under that key and
// its entry in held_ stay as they were. An error returns before Placed, so the hand-over stays
// open for another store on this thread or for its destructor.
int SpoolStore::PutKey(const std::string& key, int count, char* buffers[], int lengths[]) {
    SpoolHandOver* handOver = SpoolHandOver::Current();
    {
        // The lock covers number, file and map together, and ends with this block, so the placed
        // callback may itself use the store without deadlock.
        std::lock_guard lock(mutex_);
        std::uint64_t seq = 0;
        // An open hand-over wins over a number already held. Without one, a key held with 7 is
        // rewritten with 7, and an unknown key gets 0.
        if (handOver != nullptr) {
            seq = handOver->Seq();
        } else if (const auto it = held_.find(key); it != held_.end()) {
            // The client writes a message again (sent, acknowledged): it keeps its number.
            seq = it->second;
        }
        std::string bytes(kHeaderSize, '\0');
        EncodeHeader(seq, bytes.data());
        for (int i = 0; i < count; ++i) {
            if (lengths[i] > 0) {
                bytes.append(buffers[i], static_cast<std::size_t>(lengths[i]));
            }
        }
        const std::string temporary = PathOf(key, kTemporarySuffix);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return MQTTCLIENT_PERSISTENCE_ERROR;
        }
        const bool written = WriteAll(fd, bytes.data(), bytes.size());
        // close comes first in the test so that the descriptor is released even after a failed
        // write. Its own result counts too, as an error may show only there; rename is reached
        // only when both went well.
        if (::close(fd) != 0 || !written ||
            ::rename(temporary.c_str(), PathOf(key, kMessageSuffix).c_str()) != 0) {
            ::unlink(temporary.c_str());
            return MQTTCLIENT_PERSISTENCE_ERROR;
        }
        held_[key] = seq;
    }
    // Only now that the message holds its number may the sequence file say it.
    if (handOver != nullptr) {
        handOver->Placed();
    }
    return 0;
}

// The context is the store set in the constructor; it becomes the handle the other callbacks cast
// back. Client id and server are ignored, since the folder already belongs to one session.
int SpoolStore::Open(void** handle, const char*, const char*, void* context) {
    *handle = context;
    return 0;
}

// Nothing to release: files are open only during a call, and the messages stay for the next run.
int SpoolStore::Close(void*) {
    return 0;
}

int SpoolStore::Put(void* handle, char* key, int count, char* buffers[], int lengths[]) {
    if (handle == nullptr || key == nullptr || count < 0) {
        return MQTTCLIENT_PERSISTENCE_ERROR;
    }
    return static_cast<SpoolStore*>(handle)->PutKey(key, count, buffers, lengths);
}

// Gives back the client's bytes without the header. The lock covers only the lookup; the file is
// read outside it, and because files are replaced by rename, an open one is not changed by a later
// Put.
int SpoolStore::Get(void* handle, char* key, char** buffer, int* length) {
    auto* self = static_cast<SpoolStore*>(handle);
    std::string bytes;
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(self->mutex_);
        if (self->held_.count(key) == 0) {
            return MQTTCLIENT_PERSISTENCE_ERROR;
        }
    }
    const std::string path = self->PathOf(key, kMessageSuffix);
    if (!ReadAll(path, bytes) || !DecodeHeader(bytes.data(), bytes.size(), seq)) {
        self->Say("spool: cannot read '" + path + "'");
        return MQTTCLIENT_PERSISTENCE_ERROR;
    }
    // DecodeHeader has made sure of at least 16 bytes, so this cannot wrap: a 56-byte file gives
    // 40. An empty payload still allocates one byte, so that a null pointer can only mean failure.
    const std::size_t size = bytes.size() - kHeaderSize;
    // The client frees it, with the allocator of its own that tracks its heap.
    char* data = static_cast<char*>(MQTTAsync_malloc(std::max<std::size_t>(size, 1)));
    if (data == nullptr) {
        return MQTTCLIENT_PERSISTENCE_ERROR;
    }
    std::memcpy(data, bytes.data() + kHeaderSize, size);
    *buffer = data;
    *length = static_cast<int>(size);
    return 0;
}

// The file goes before the entry, so when the deletion fails the key is still held and can be
// removed again.
int SpoolStore::Remove(void* handle, char* key) {
    auto* self = static_cast<SpoolStore*>(handle);
    std::lock_guard lock(self->mutex_);
    // The client also removes keys it never wrote; they are not held either way.
    if (::unlink(self->PathOf(key, kMessageSuffix).c_str()) != 0 && errno != ENOENT) {
        return MQTTCLIENT_PERSISTENCE_ERROR;
    }
    self->held_.erase(key);
    return 0;
}

// The outputs start as null and 0 and are set only once the list is complete, so a failure leaves
// nothing for the client to free. An empty store is a success with no list.
int SpoolStore::ListKeys(void* handle, char*** keys, int* count) {
    auto* self = static_cast<SpoolStore*>(handle);
    std::lock_guard lock(self->mutex_);
    *keys = nullptr;
    *count = 0;
    if (self->held_.empty()) {
        return 0;
    }
    // The client frees the array and each key, as it frees what Get gives.
    auto** list = static_cast<char**>(MQTTAsync_malloc(self->held_.size() * sizeof(char*)));
    if (list == nullptr) {
        return MQTTCLIENT_PERSISTENCE_ERROR;
    }
    int n = 0;
    for (const auto& [key, seq] : self->held_) {
        list[n] = static_cast<char*>(MQTTAsync_malloc(key.size() + 1));
        if (list[n] == nullptr) {
            // Only the first n entries were allocated; the rest of the array is uninitialised and
            // must not be freed.
            for (int i = 0; i < n; ++i) {
                MQTTAsync_free(list[i]);
            }
            MQTTAsync_free(list);
            return MQTTCLIENT_PERSISTENCE_ERROR;
        }
        std::memcpy(list[n], key.c_str(), key.size() + 1);
        ++n;
    }
    *keys = list;
    *count = n;
    return 0;
}

// Deletes the held messages only; files that Open ignored stay. It stops at the first failure,
// with the keys already deleted gone from both disk and map.
int SpoolStore::Clear(void* handle) {
    auto* self = static_cast<SpoolStore*>(handle);
    std::lock_guard lock(self->mutex_);
    for (auto it = self->held_.begin(); it != self->held_.end();) {
        if (::unlink(self->PathOf(it->first, kMessageSuffix).c_str()) != 0 && errno != ENOENT) {
            return MQTTCLIENT_PERSISTENCE_ERROR;
        }
        it = self->held_.erase(it);
    }
    return 0;
}

int SpoolStore::ContainsKey(void* handle, char* key) {
    auto* self = static_cast<SpoolStore*>(handle);
    std::lock_guard lock(self->mutex_);
    // The client's convention: 0 means the key is there, anything else that it is not.
    return self->held_.count(key) != 0 ? 0 : MQTTCLIENT_PERSISTENCE_ERROR;
}

SequenceFile::~SequenceFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool SequenceFile::Open(const std::string& path, std::string& error) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot keep '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Zeroed, and read one byte short of its size, so the text is terminated for strtoull. A new,
    // empty file gives 0, and the first Take then returns 1.
    char text[32] = {};
    const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
    last_ = n > 0 ? std::strtoull(text, nullptr, 10) : 0;
    saved_ = last_;
    return true;
}

// Call after Open and before the first Take. With 41 in the file and 42 in the spool, 42 is saved
// and Take gives 43; a smaller spooled number changes nothing.
void SequenceFile::Recover(std::uint64_t spooled) {
    if (spooled > last_) {
        last_ = spooled;
    }
    // Said here at once: the spooled message may be sent and gone before
    // the next frame saves a number.
    Save();
}

void SequenceFile::Save() {
    if (fd_ < 0 || last_ == saved_) {
        return;
    }
    char text[24];
    // Always 21 bytes, 20 digits and a newline, enough for the largest 64-bit number. Each write
    // at offset 0 thus covers the last one exactly, with no truncation that could leave the file
    // empty.
    const int n =
        std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(last_));
    // saved_ moves only after a complete write; otherwise it still differs from last_ and the next
    // Save tries again.
    if (::pwrite(fd_, text, static_cast<std::size_t>(n), 0) == n) {
        saved_ = last_;
    }
}

MQTTAsync_createOptions SpoolingClientOptions(int maxSpooled) {
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
    create.sendWhileDisconnected = 1;
    create.allowDisconnectedSendAtAnyTime = 1;
    // A bound of zero or less becomes 1, so there is room for one message.
    create.maxBufferedMessages = std::max(1, maxSpooled);
    create.deleteOldestMessages = 1;
    create.restoreMessages = 1;
    create.persistQoS0 = 1;
    create.MQTTVersion = MQTTVERSION_3_1_1;
    return create;
}
