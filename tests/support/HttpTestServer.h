#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on loopback for the update tests, on a free port of 127.0.0.1. It
// answers GET requests for the paths it was given, one request per connection, and can
// misbehave the ways a real server does: stall half way, drop the connection, leave out the
// length, send slowly. Everything it does is in its own threads; the destructor stops them.

namespace twinfold::test {

class HttpTestServer {
  public:
    struct Response {
        int status = 200;
        std::string body;
        bool sendLength = true;  // false: no Content-Length, the end of the body is the close
        // After this many body bytes: with stall, wait until ReleaseStalls() or until the
        // client goes away, then go on; without it, close the connection there (a drop).
        size_t cutAfter = SIZE_MAX;
        bool stall = false;
        size_t pieceSize = 0;  // when set, the body goes out in pieces of this size, each sent
                               // only after the previous one was taken by the client
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    [[nodiscard]] uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the folder, which begins and ends with "/".
    [[nodiscard]] std::string Url(const std::string& folder = "/") const;

    // Serves the response for the path ("/update/Update.ini"); anything else gets 404.
    void Serve(const std::string& path, Response response);
    void ServeBody(const std::string& path, const std::string& body);
    void Remove(const std::string& path);

    // Lets every stalled response (and any later one) go on.
    void ReleaseStalls();
    // How many responses are waiting in a stall now.
    [[nodiscard]] int StalledCount() const;

    // The paths asked for so far, in order, and the request headers of the last request
    // (names in lower case).
    [[nodiscard]] std::vector<std::string> RequestedPaths() const;
    [[nodiscard]] std::map<std::string, std::string> LastRequestHeaders() const;

  private:
    void AcceptLoop();
    void Handle(int fd);
    bool WaitForRelease(int fd);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Response> m_responses;
    std::vector<std::string> m_requested;
    std::map<std::string, std::string> m_lastHeaders;
    bool m_released = false;
    bool m_stopping = false;
    int m_stalled = 0;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

}  // namespace twinfold::test
