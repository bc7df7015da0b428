// publish's spool store and sequence files without a broker: the client's
// bytes kept whole across a restart, a frame's number in its file before the
// sequence file says it, and the next number after what a kill leaves behind.
#include <gtest/gtest.h>

#include <MQTTAsync.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/spool_store.h"
#include "tests/cli/mqtt_peers.h"

namespace {

class Spool : public ScratchDirTest {
  protected:
    Spool() : ScratchDirTest("spool_") {}
    // The client library's allocator, which the store hands its memory out
    // with, keeps its books only while a client exists, as in the publisher.
    void SetUp() override {
        ScratchDirTest::SetUp();
        ASSERT_EQ(MQTTAsync_create(&library_, "tcp://127.0.0.1:1", "books",
                                   MQTTCLIENT_PERSISTENCE_NONE, nullptr),
                  MQTTASYNC_SUCCESS);
    }
    void TearDown() override {
        MQTTAsync_destroy(&library_);
        ScratchDirTest::TearDown();
    }
    MQTTAsync library_ = nullptr;
    std::string Folder() const { return dir_ + "/c.spool"; }
    std::string SeqPath() const { return dir_ + "/c.seq"; }
    // A message file as the store writes it.
    void WriteMessage(const std::string& name, std::uint64_t seq, const std::string& bytes) {
        std::filesystem::create_directories(Folder());
        std::string text(SpoolStore::kMagic, sizeof SpoolStore::kMagic);
        for (int i = 0; i < 8; ++i) {
            text += static_cast<char>((seq >> (8 * i)) & 0xff);
        }
        WriteText(Folder() + "/" + name, text + bytes);
    }
    std::vector<std::string> warnings_;
    SpoolStore::Warn Warn() {
        return [this](const std::string& w) { warnings_.push_back(w); };
    }
};

int PutText(SpoolStore& store, const char* key, std::vector<std::string> parts) {
    std::vector<char*> buffers;
    std::vector<int> lengths;
    for (std::string& p : parts) {
        buffers.push_back(p.data());
        lengths.push_back(static_cast<int>(p.size()));
    }
    MQTTClient_persistence* p = store.Callbacks();
    return p->pput(p->context, const_cast<char*>(key), static_cast<int>(parts.size()),
                   buffers.data(), lengths.data());
}

std::string GetText(SpoolStore& store, const char* key) {
    MQTTClient_persistence* p = store.Callbacks();
    char* data = nullptr;
    int length = 0;
    if (p->pget(p->context, const_cast<char*>(key), &data, &length) != 0) {
        return "(none)";
    }
    std::string text(data, static_cast<std::size_t>(length));
    MQTTAsync_free(data);
    return text;
}

std::vector<std::string> ListedKeys(SpoolStore& store) {
    MQTTClient_persistence* p = store.Callbacks();
    char** keys = nullptr;
    int n = -1;
    EXPECT_EQ(p->pkeys(p->context, &keys, &n), 0);
    std::vector<std::string> listed;
    for (int i = 0; i < n; ++i) {
        listed.emplace_back(keys[i]);
        MQTTAsync_free(keys[i]);
    }
    MQTTAsync_free(keys);
    std::sort(listed.begin(), listed.end());
    return listed;
}

TEST_F(Spool, TheClientGetsItsOwnBytesBackAlsoAfterARestart) {
    {
        SpoolStore store(Folder(), Warn());
        std::string error;
        ASSERT_TRUE(store.Open(error)) << error;
        ASSERT_EQ(PutText(store, "c-1", {"head", "", "er+body"}), 0);
        ASSERT_EQ(PutText(store, "s-3", {"packet"}), 0);
        // No key names another folder or a temporary.
        ASSERT_EQ(PutText(store, "../x.tmp", {"odd"}), 0);
        EXPECT_EQ(GetText(store, "c-1"), "header+body");
        MQTTClient_persistence* p = store.Callbacks();
        EXPECT_EQ(p->pcontainskey(p->context, const_cast<char*>("s-3")), 0);
        EXPECT_NE(p->pcontainskey(p->context, const_cast<char*>("s-4")), 0);
        EXPECT_NE(p->pget(p->context, const_cast<char*>("s-4"), nullptr, nullptr), 0);
        // The client removes keys it never wrote: nothing is held, no failure.
        EXPECT_EQ(p->premove(p->context, const_cast<char*>("sc-3")), 0);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()),
                            std::filesystem::directory_iterator()),
              3);
    SpoolStore again(Folder(), Warn());
    std::string error;
    ASSERT_TRUE(again.Open(error)) << error;
    EXPECT_EQ(ListedKeys(again), (std::vector<std::string>{"../x.tmp", "c-1", "s-3"}));
    EXPECT_EQ(GetText(again, "c-1"), "header+body");
    EXPECT_EQ(GetText(again, "../x.tmp"), "odd");
    MQTTClient_persistence* p = again.Callbacks();
    EXPECT_EQ(p->premove(p->context, const_cast<char*>("c-1")), 0);
    EXPECT_EQ(ListedKeys(again), (std::vector<std::string>{"../x.tmp", "s-3"}));
    EXPECT_EQ(p->pclear(p->context), 0);
    EXPECT_TRUE(ListedKeys(again).empty());
    EXPECT_TRUE(std::filesystem::is_empty(Folder()));
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(Spool, AFramesNumberIsInItsFileBeforeTheSequenceFileIsSaved) {
    SpoolStore store(Folder(), Warn());
    std::string error;
    ASSERT_TRUE(store.Open(error)) << error;
    int placed = 0;
    std::uint64_t seenThen = 0;
    {
        SpoolHandOver handOver(42, [&] {
            ++placed;
            // What a kill right now would leave: the file in place, holding 42.
            SpoolStore look(Folder(), Warn());
            std::string e;
            look.Open(e);
            seenThen = look.LargestSeq();
        });
        // The client's own threads store what they send meanwhile without it.
        std::thread other([&] { EXPECT_EQ(PutText(store, "s-1", {"other"}), 0); });
        other.join();
        EXPECT_EQ(placed, 0);
        ASSERT_EQ(PutText(store, "c-1", {"frame"}), 0);
        EXPECT_EQ(placed, 1);
        // Only the first message of the hand-over is the frame.
        ASSERT_EQ(PutText(store, "c-2", {"mode"}), 0);
    }
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(seenThen, 42u);
    // Written again by the client (it was sent): the number stays.
    ASSERT_EQ(PutText(store, "c-1", {"frame, sent"}), 0);
    EXPECT_EQ(store.LargestSeq(), 42u);
    SpoolStore again(Folder(), Warn());
    ASSERT_TRUE(again.Open(error)) << error;
    EXPECT_EQ(again.LargestSeq(), 42u);
    MQTTClient_persistence* p = again.Callbacks();
    p->premove(p->context, const_cast<char*>("c-1"));
    EXPECT_EQ(again.LargestSeq(), 0u);

    // Nothing stored (refused, or not kept on disk): the number is used up at the end.
    int saidAtEnd = 0;
    {
        SpoolHandOver handOver(43, [&] { ++saidAtEnd; });
        EXPECT_EQ(saidAtEnd, 0);
    }
    EXPECT_EQ(saidAtEnd, 1);
}

TEST_F(Spool, TheNextNumberAfterWhatAKillLeaves) {
    struct Case {
        const char* name;
        const char* seqFile; // nullptr: none
        std::vector<std::pair<std::string, std::uint64_t>> messages;
        std::vector<std::pair<std::string, std::string>> otherFiles;
        std::uint64_t next;
        std::size_t warnings;
    };
    const std::string cutShort(SpoolStore::kMagic, 6);
    const Case cases[] = {
        {"a first run", nullptr, {}, {}, 1, 0},
        {"killed while the message was written",
         "00000000000000000041\n",
         {},
         {{"c-7.tmp", ""}},
         42,
         0},
        {"killed after the message was placed, before its number was saved",
         "00000000000000000041\n",
         {{"c-6.msg", 41}, {"c-7.msg", 42}},
         {},
         43,
         0},
        {"the number saved with its message",
         "00000000000000000042\n",
         {{"c-7.msg", 42}},
         {},
         43,
         0},
        {"the spool sent and acknowledged", "00000000000000000042\n", {{"s-9.msg", 0}}, {}, 43, 0},
        {"files that are not messages",
         "00000000000000000041\n",
         {},
         {{"c-8.msg", "garbage, no header"}, {"c-9.msg", cutShort}, {"notes.txt", "x"}},
         42,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        std::filesystem::remove(SeqPath());
        std::filesystem::create_directories(Folder());
        warnings_.clear();
        if (c.seqFile != nullptr) {
            WriteText(SeqPath(), c.seqFile);
        }
        for (const auto& [name, seq] : c.messages) {
            WriteMessage(name, seq, "bytes");
        }
        for (const auto& [name, text] : c.otherFiles) {
            WriteText(Folder() + "/" + name, text);
        }
        SequenceFile sequence;
        SpoolStore store(Folder(), Warn());
        std::string error;
        ASSERT_TRUE(sequence.Open(SeqPath(), error)) << error;
        ASSERT_TRUE(store.Open(error)) << error;
        sequence.Recover(store.LargestSeq());
        EXPECT_EQ(warnings_.size(), c.warnings);
        // Said at once: the spooled message may be sent and gone before the next frame.
        EXPECT_EQ(std::stoull("0" + ReadText(SeqPath())), c.next - 1);
        EXPECT_EQ(sequence.Take(), c.next);
        // A write cut short is no message; the others are left as they were.
        EXPECT_FALSE(std::filesystem::exists(Folder() + "/c-7.tmp"));
        EXPECT_EQ(store.Keys().size(), c.messages.size());
        for (const auto& [name, text] : c.otherFiles) {
            if (name.ends_with(".msg")) {
                EXPECT_TRUE(std::filesystem::exists(Folder() + "/" + name));
            }
        }
    }
}

// The MQTT client over the store with no broker: frames sent while
// disconnected keep their numbers on disk, and the next client takes them up.
TEST_F(Spool, TheMqttClientStoresEachFrameWithItsNumberAndTakesItUpAgain) {
    auto make = [&](SpoolStore& store, MQTTAsync& client) {
        MQTTAsync_createOptions create = SpoolingClientOptions(1000);
        ASSERT_EQ(MQTTAsync_createWithOptions(&client, "tcp://127.0.0.1:1", "c",
                                              MQTTCLIENT_PERSISTENCE_USER, store.Callbacks(),
                                              &create),
                  MQTTASYNC_SUCCESS);
    };
    SequenceFile sequence;
    std::string error;
    ASSERT_TRUE(sequence.Open(SeqPath(), error)) << error;
    {
        SpoolStore store(Folder(), Warn());
        ASSERT_TRUE(store.Open(error)) << error;
        MQTTAsync client = nullptr;
        make(store, client);
        ASSERT_NE(client, nullptr);
        for (int qos : {1, 0, 1}) {
            const std::uint64_t seq = sequence.Take();
            std::string payload = "frame " + std::to_string(seq);
            MQTTAsync_message message = MQTTAsync_message_initializer;
            message.payload = payload.data();
            message.payloadlen = static_cast<int>(payload.size());
            message.qos = qos;
            std::uint64_t inStore = 0;
            {
                SpoolHandOver handOver(seq, [&] {
                    inStore = store.LargestSeq();
                    sequence.Save();
                });
                ASSERT_EQ(MQTTAsync_sendMessage(client, "ev/c/frame", &message, nullptr),
                          MQTTASYNC_SUCCESS);
            }
            // Stored on the sending thread, within the call.
            EXPECT_EQ(inStore, seq);
        }
        MQTTAsync_destroy(&client);
    }
    EXPECT_EQ(std::stoull(ReadText(SeqPath())), 3u);
    SpoolStore store(Folder(), Warn());
    ASSERT_TRUE(store.Open(error)) << error;
    EXPECT_EQ(store.LargestSeq(), 3u);
    MQTTAsync client = nullptr;
    make(store, client);
    MQTTAsync_token* tokens = nullptr;
    ASSERT_EQ(MQTTAsync_getPendingTokens(client, &tokens), MQTTASYNC_SUCCESS);
    int pending = 0;
    while (tokens != nullptr && tokens[pending] != -1) {
        ++pending;
    }
    MQTTAsync_free(tokens);
    EXPECT_EQ(pending, 3);
    MQTTAsync_destroy(&client);
    EXPECT_TRUE(warnings_.empty());
}

} // namespace
