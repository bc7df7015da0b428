/*
 * Runs one MQTT session over a disk spool, sharing state between the caller's thread and the Paho
 * client's callbacks through atomics and one mutex. Create must succeed first; Tend then makes
 * connection attempts until one succeeds, after which the client reconnects by itself. Publish
 * raises outstanding_, OnDelivered or OnSent lowers it once a message is taken, and Reconcile
 * replaces it with the client's own count. The callbacks get the session as their context pointer,
 * so the object must stay in place while the client exists.
 */
#include "cli/broker_session.h"

#include <algorithm>
#include <thread>

namespace {

// MQTT 3.1.1 CONNACK codes, as the client reports a refused connection.
const char* RefusalText(int code) {
    switch (code) {
    case 1:
        return "the broker refused the protocol version";
    case 2:
        return "the broker refused the client id";
    case 3:
        return "the broker is unavailable";
    case 4:
        return "the broker refused the user name or password";
    case 5:
        return "the broker refused the connection: not authorized";
    default:
        return nullptr;
    }
}

} // namespace

BrokerSession::~BrokerSession() {
    // This body runs before the members are destroyed, so the client is gone by the time store_
    // is.
    if (client_ != nullptr) {
        MQTTAsync_destroy(&client_);
    }
}

bool BrokerSession::Create(const Settings& settings, std::string& error) {
    settings_ = settings;
    store_ = std::make_unique<SpoolStore>(settings.spoolDir + "/" + settings.clientId + ".spool");
    if (!store_->Open(error)) {
        return false;
    }
    spooledSeq_ = store_->LargestSeq();
    MQTTAsync_createOptions create = SpoolingClientOptions(settings.maxSpooled);
    const int rc =
        MQTTAsync_createWithOptions(&client_, settings.uri.c_str(), settings.clientId.c_str(),
                                    MQTTCLIENT_PERSISTENCE_USER, store_->Callbacks(), &create);
    if (rc != MQTTASYNC_SUCCESS) {
        // A null client_ is what Tend, Finish and the destructor test, so a failed Create leaves
        // them with nothing to do.
        client_ = nullptr;
        error = std::string("cannot make the MQTT client: ") + MQTTAsync_strerror(rc);
        return false;
    }
    // Paho wants its callbacks set before the client connects, so this is done here, ahead of any
    // StartConnect.
    MQTTAsync_setCallbacks(client_, this, OnConnectionLost, OnMessage, OnDelivered);
    MQTTAsync_setConnected(client_, this, OnConnected);
    // What an earlier run left in the spool is sent first.
    Reconcile();
    return true;
}

void BrokerSession::Reconcile() {
    MQTTAsync_token* tokens = nullptr;
    std::int64_t pending = 0;
    if (MQTTAsync_getPendingTokens(client_, &tokens) != MQTTASYNC_SUCCESS) {
        return;
    }
    if (tokens != nullptr) {
        // The list ends in -1: {7, 9, -1} counts as 2. A null list means nothing is pending and
        // sets the count to 0.
        while (tokens[pending] != -1) {
            ++pending;
        }
        MQTTAsync_free(tokens);
    }
    outstanding_ = pending;
}

void BrokerSession::StartConnect() {
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.keepAliveInterval = 20;
    // The session is kept: messages in flight when the line dropped go again.
    options.cleansession = 0;
    options.maxInflight = 32;
    options.connectTimeout = 10;
    // No fall-back to 3.1: a refusal is told at once.
    options.MQTTVersion = MQTTVERSION_3_1_1;
    options.automaticReconnect = 1;
    options.minRetryInterval = 1;
    options.maxRetryInterval = 30;
    // OnConnected, registered in Create, reports the first connection and later reconnects alike,
    // so no success callback per attempt is needed.
    options.onSuccess = nullptr;
    options.onFailure = OnConnectFailed;
    options.context = this;
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    will.topicName = settings_.willTopic.c_str();
    will.message = settings_.willPayload.c_str();
    will.retained = 1;
    will.qos = settings_.qos;
    if (!settings_.willTopic.empty()) {
        options.will = &will;
    }
    if (!settings_.user.empty()) {
        options.username = settings_.user.c_str();
        options.password = settings_.password.c_str();
    }
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    if (settings_.tls) {
        ssl.trustStore = settings_.tlsCa.empty() ? nullptr : settings_.tlsCa.c_str();
        ssl.keyStore = settings_.tlsCert.empty() ? nullptr : settings_.tlsCert.c_str();
        ssl.privateKey = settings_.tlsKey.empty() ? nullptr : settings_.tlsKey.c_str();
        ssl.enableServerCertAuth = 1;
        ssl.verify = 1;
        options.ssl = &ssl;
    }
    // Raised before the call because OnConnectFailed may run on the client's thread before
    // MQTTAsync_connect returns; raised afterwards, it could stay set and keep Tend from trying
    // again.
    attempting_ = true;
    const int rc = MQTTAsync_connect(client_, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        attempting_ = false;
        std::lock_guard lock(failureMutex_);
        lastFailure_ = MQTTAsync_strerror(rc);
    }
}

void BrokerSession::Tend(Clock::time_point now) {
    if (client_ == nullptr || everConnected_ || attempting_ || refused_ || now < nextAttempt_) {
        return;
    }
    // The first call finds nextAttempt_ at zero and tries at once, keeping the 1 s wait; each
    // later try doubles it first. Waits run from the start of an attempt, so quick failures give
    // tries at about 0, 1, 3, 7, 15, 31 and 61 s.
    if (nextAttempt_ != Clock::time_point{}) {
        retry_ = std::min(retry_ * 2, std::chrono::milliseconds(30000));
    }
    nextAttempt_ = now + retry_;
    StartConnect();
}

bool BrokerSession::Publish(const std::string& topic, const std::string& payload, bool retained) {
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char*>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = settings_.qos;
    message.retained = retained ? 1 : 0;
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    // QoS 0 is never acknowledged: it is taken once it is written.
    if (settings_.qos == 0) {
        response.onSuccess = OnSent;
        response.context = this;
    }
    // A full spool drops its oldest message to take this one.
    if (outstanding_.load() >= settings_.maxSpooled) {
        ++dropped_;
    } else {
        // Counted before the send, because the acknowledgement may arrive on the client's thread
        // before MQTTAsync_sendMessage returns.
        ++outstanding_;
    }
    const int rc = MQTTAsync_sendMessage(client_, topic.c_str(), &message, &response);
    if (rc != MQTTASYNC_SUCCESS) {
        --outstanding_;
        return false;
    }
    return true;
}

std::string BrokerSession::LastFailure() const {
    std::lock_guard lock(failureMutex_);
    return lastFailure_;
}

std::uint64_t BrokerSession::Spooled() const {
    // The count is signed and is lowered from callbacks, so a value below zero shows as 0 instead
    // of wrapping to a huge unsigned number.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, outstanding_.load()));
}

void BrokerSession::Finish(std::chrono::milliseconds timeout) {
    if (client_ == nullptr) {
        return;
    }
    const auto until = Clock::now() + timeout;
    // A lost connection ends the wait at once: nothing can drain then, and the spool keeps the
    // rest.
    while (connected_ && outstanding_.load() > 0 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (MQTTAsync_isConnected(client_)) {
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.timeout = 2000;
        MQTTAsync_disconnect(client_, &options);
        const auto gone = Clock::now() + std::chrono::milliseconds(3000);
        while (MQTTAsync_isConnected(client_) && Clock::now() < gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    connected_ = false;
}

void BrokerSession::OnConnected(void* context, char*) {
    auto* self = static_cast<BrokerSession*>(context);
    self->everConnected_ = true;
    self->attempting_ = false;
    self->connected_ = true;
}

void BrokerSession::OnConnectionLost(void* context, char*) {
    static_cast<BrokerSession*>(context)->connected_ = false;
}

int BrokerSession::OnMessage(void*, char* topic, int, MQTTAsync_message* message) {
    // Incoming messages are not used, but returning 1 tells the client they were taken, which
    // leaves freeing both parts to this callback.
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    return 1;
}

void BrokerSession::OnDelivered(void* context, MQTTAsync_token) {
    --static_cast<BrokerSession*>(context)->outstanding_;
}

void BrokerSession::OnSent(void* context, MQTTAsync_successData*) {
    --static_cast<BrokerSession*>(context)->outstanding_;
}

void BrokerSession::OnConnectFailed(void* context, MQTTAsync_failureData* response) {
    auto* self = static_cast<BrokerSession*>(context);
    const int code = response != nullptr ? response->code : 0;
    std::string text;
    if (const char* refusal = RefusalText(code)) {
        text = refusal;
        // Codes 1 and 3 leave refused_ unset, so Tend goes on trying after them.
        if (code == 2 || code == 4 || code == 5) {
            self->refused_ = true;
        }
    } else if (response != nullptr && response->message != nullptr) {
        text = response->message;
    } else {
        text = MQTTAsync_strerror(code);
    }
    {
        std::lock_guard lock(self->failureMutex_);
        self->lastFailure_ = text;
    }
    // Cleared last: whoever sees the attempt over finds its reason in lastFailure_ and its verdict
    // in refused_.
    self->attempting_ = false;
}
