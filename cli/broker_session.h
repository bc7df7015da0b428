// One charger's MQTT session with the broker (Paho MQTT C, asynchronous
// client): its own client id and Last Will, messages kept in a file spool
// while the broker cannot be reached and sent in order once it is back, also
// after a restart of the process.
#pragma once

#include <MQTTAsync.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cli/spool_store.h"

class BrokerSession {
  public:
    struct Settings {
        std::string uri; // tcp://HOST:PORT or ssl://HOST:PORT
        std::string clientId;
        std::string spoolDir;  // the session's files go to DIR/CLIENTID.spool/
        int maxSpooled = 1000; // messages; the oldest are dropped past it
        int qos = 1;
        std::string willTopic;
        std::string willPayload;
        std::string user;
        std::string password;
        bool tls = false;
        std::string tlsCa;
        std::string tlsCert;
        std::string tlsKey;
    };
    using Clock = std::chrono::steady_clock;

    BrokerSession() = default;
    ~BrokerSession();
    BrokerSession(const BrokerSession&) = delete;
    BrokerSession& operator=(const BrokerSession&) = delete;

    // Creates the client over its spool (messages left there by an earlier run
    // are taken up, to be sent first). False with `error` set.
    bool Create(const Settings& settings, std::string& error);
    // The largest sequence number among the messages the spool held at Create.
    std::uint64_t LargestSpooledSeq() const { return spooledSeq_; }
    // Main thread, often: starts the first connection and, until one has
    // succeeded, tries again 1 s after a failure, doubling to 30 s. After the
    // first, the client reconnects by itself on the same back-off.
    void Tend(Clock::time_point now);
    // Queues a message (spooled while disconnected). False when the client
    // refused it outright. A frame's number goes with it through a
    // SpoolHandOver open around the call.
    bool Publish(const std::string& topic, const std::string& payload, bool retained);

    // Any thread.
    bool Connected() const { return connected_.load(); }
    // Set once the broker refused the user name or password (or the client
    // id): trying again would not help.
    bool Refused() const { return refused_.load(); }
    // What the last failed connection attempt said (empty before one).
    std::string LastFailure() const;
    // Messages not yet taken by the broker, and those dropped from a full spool.
    std::uint64_t Spooled() const;
    std::uint64_t Dropped() const { return dropped_.load(); }

    // Main thread, now and then: takes the client's own count of the messages
    // it still holds.
    void Reconcile();

    // Waits up to `timeout` for the spool to empty while connected, then
    // disconnects; what is still spooled stays on disk for the next run.
    void Finish(std::chrono::milliseconds timeout);

  private:
    static void OnConnected(void* context, char* cause);
    static void OnConnectionLost(void* context, char* cause);
    static int OnMessage(void* context, char* topic, int topicLen, MQTTAsync_message* message);
    static void OnDelivered(void* context, MQTTAsync_token token);
    static void OnSent(void* context, MQTTAsync_successData* response);
    static void OnConnectFailed(void* context, MQTTAsync_failureData* response);
    void StartConnect();

    Settings settings_;
    // Outlives the client, which calls into it until it is destroyed.
    std::unique_ptr<SpoolStore> store_;
    std::uint64_t spooledSeq_ = 0;
    MQTTAsync client_ = nullptr;
    std::atomic<bool> connected_{false};
    std::atomic<bool> everConnected_{false};
    std::atomic<bool> attempting_{false};
    std::atomic<bool> refused_{false};
    std::atomic<std::uint64_t> dropped_{0};
    // Messages given to the client (or found in the spool) and not yet taken.
    std::atomic<std::int64_t> outstanding_{0};
    Clock::time_point nextAttempt_{};
    std::chrono::milliseconds retry_{1000};
    mutable std::mutex failureMutex_;
    std::string lastFailure_;
};
