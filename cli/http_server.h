// A small HTTP/1.1 server for evtool serve: GET requests answered whole (the
// connection then closes), and event streams (Server-Sent Events) that stay
// open and get an event each time the owner says there is news. One thread
// of its own serves every connection; nothing blocks it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string path;                           // without the query
    std::string query;                          // after '?', as sent
    std::map<std::string, std::string> headers; // names in lower case

    // A query parameter, %XX and '+' decoded; empty when absent.
    std::string Param(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A file sent as the body, read as the connection takes it (a long log
    // never sits in memory whole); `body` is left out then.
    std::string file;
    // An event stream: `body` is its first event; later events come from the
    // server's stream callback with this key.
    bool stream = false;
    std::string streamKey;
};

class HttpServer {
  public:
    // Server thread. Answers a request.
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Server thread. The next event of the stream with this key, after news;
    // empty for none.
    using StreamEvent = std::function<std::string(const std::string& key)>;

    HttpServer() = default;
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds a numeric IPv4 or IPv6 address (port 0: a free one). False with
    // `error` saying why.
    bool Listen(const std::string& host, std::uint16_t port, std::string& error);
    std::uint16_t Port() const { return port_; }
    // Starts serving on the server thread.
    void Start(Handler handler, StreamEvent streamEvent);
    // Ends the thread and closes every connection. Safe to call twice.
    void Stop();
    // Any thread: every open stream gets its next event.
    void Notify();

    // Limits that keep a client from holding the server's memory.
    static constexpr std::size_t kMaxRequest = 16 * 1024;
    static constexpr std::size_t kMaxPending = 4 * 1024 * 1024; // a stream that lags is closed
    static constexpr std::size_t kMaxClients = 64;
    static constexpr int kRequestSeconds = 30; // to send a whole request head

  private:
    struct Client {
        int fd = -1;
        std::string in;
        std::string out;
        bool stream = false;
        std::string key;
        bool closeWhenSent = false;
        int file = -1; // the rest of a file body, sent as `out` drains
        std::chrono::steady_clock::time_point since;
    };
    void Serve();
    void Accept();
    void Answer(Client& client);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> news_{false};
    std::atomic<bool> stop_{false};
    Handler handler_;
    StreamEvent streamEvent_;
    std::vector<Client> clients_;
    std::thread thread_;
};

// A whole response; a plain text unless `type` says otherwise.
HttpResponse MakeResponse(int status, std::string body,
                          std::string type = "text/plain; charset=utf-8");

// The reason phrase of the statuses the server uses.
const char* HttpReason(int status);
