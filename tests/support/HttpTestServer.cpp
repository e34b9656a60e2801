/*
 * Answers HTTP requests on a loopback socket from a table of canned responses, with one acceptor
 * thread and one further thread per connection. The acceptor sleeps in poll on the listening
 * socket and a wake pipe, and hands each accepted socket to a handler, which reads the request
 * head, looks up the path, sends the response and closes. One mutex guards the response table, the
 * request log and the stop, release and stall state shared between the handlers and the test's own
 * thread. Handlers don't hold it while they send or sleep, so a slow or stalled response doesn't
 * block the test's calls.
 */
#include "tests/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace twinfold::test {

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a client that
// has gone into a false return; without it SIGPIPE would end the whole test process.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

const char* ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative char values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

HttpTestServer::HttpTestServer() {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below overwrites the address with the
    // port chosen. The socket already listens before the thread starts, so a client can connect as
    // soon as the constructor returns.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(m_listenFd, 64) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("HTTP test server: ") + std::strerror(errno));
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    const char byte = 0;
    (void)!write(m_wakePipe[1], &byte, 1);
    // The acceptor is joined first: after that m_connections can't grow, so it can be walked
    // without the lock. The descriptors are closed last, when no thread uses them.
    m_acceptor.join();
    for (std::thread& connection : m_connections) connection.join();
    close(m_listenFd);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
}

std::string HttpTestServer::Url(const std::string& folder) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + folder;
}

void HttpTestServer::Serve(const std::string& path, Response response) {
    std::lock_guard lock(m_mutex);
    m_responses[path] = std::move(response);
}

void HttpTestServer::ServeBody(const std::string& path, const std::string& body) {
    Response response;
    response.body = body;
    Serve(path, std::move(response));
}

void HttpTestServer::Remove(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_responses.erase(path);
}

void HttpTestServer::ReleaseStalls() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

int HttpTestServer::StalledCount() const {
    std::lock_guard lock(m_mutex);
    return m_stalled;
}

std::vector<std::string> HttpTestServer::RequestedPaths() const {
    std::lock_guard lock(m_mutex);
    // The copy is made while the lock is still held, so handlers may go on appending afterwards.
    return m_requested;
}

std::map<std::string, std::string> HttpTestServer::LastRequestHeaders() const {
    std::lock_guard lock(m_mutex);
    return m_lastHeaders;
}

void HttpTestServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The stop flag is checked and the thread stored under one lock, so no handler is started
        // once stopping is set.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            close(fd);
            return;
        }
        m_connections.emplace_back([this, fd] {
            Handle(fd);
            close(fd);
        });
    }
}

// Waits in a stall until the test releases it, the client goes away or the server stops.
// True when the response should go on.
bool HttpTestServer::WaitForRelease(int fd) {
    std::unique_lock lock(m_mutex);
    ++m_stalled;
    bool goOn = false;
    for (;;) {
        if (m_stopping) break;
        if (m_released) {
            goOn = true;
            break;
        }
        // The lock is dropped around poll, so the flags may have changed by the time it is taken
        // again; the loop tests them afresh each round.
        lock.unlock();
        pollfd peer{fd, POLLIN | POLLRDHUP, 0};
        const int ready = poll(&peer, 1, 0);
        lock.lock();
        if (ready > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;
        // Release and stop wake this at once, but a client leaving notifies nobody, so the wait
        // ends after 20 ms to look at the socket again.
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    --m_stalled;
    return goOn;
}

void HttpTestServer::Handle(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // The size is tested before appending, so a request can exceed 65536 bytes by up to one
        // buffer before the connection is dropped unanswered.
        if (n <= 0 || request.size() > 65536) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    const size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t firstBlank = line.find(' ');
    const size_t secondBlank = line.find(' ', firstBlank + 1);
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the path is substr(4, 2), "/a". Without
    // a second blank the count is huge and the rest of the line is taken.
    std::string path = firstBlank == std::string::npos
                           ? std::string()
                           : line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    std::map<std::string, std::string> headers;
    size_t at = lineEnd + 2;
    for (;;) {
        const size_t end = request.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        const std::string header = request.substr(at, end - at);
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
            size_t valueStart = colon + 1;
            while (valueStart < header.size() && header[valueStart] == ' ') ++valueStart;
            // Lower-case keys make lookup independent of the client's spelling; a repeated header
            // keeps its last value.
            headers[Lower(header.substr(0, colon))] = header.substr(valueStart);
        }
        at = end + 2;
    }

    Response response;
    {
        std::lock_guard lock(m_mutex);
        m_requested.push_back(path);
        m_lastHeaders = headers;
        const auto found = m_responses.find(path);
        if (found == m_responses.end()) {
            response.status = 404;
            response.body = "not here\n";
        } else {
            // A copy, so Serve or Remove during a slow or stalled send doesn't change the response
            // under way.
            response = found->second;
        }
    }

    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       ReasonOf(response.status) +
                       "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (response.sendLength) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    head += "\r\n";
    if (!SendAll(fd, head.data(), head.size())) return;

    const std::string& body = response.body;
    const size_t cut = std::min(response.cutAfter, body.size());
    // With a body of 10, cutAfter 6 and pieceSize 4, the sends are 4 and 2 bytes, then 4 after the
    // stall. An empty body gives a piece of 0, but then the loop in sendRange doesn't run.
    const size_t piece = response.pieceSize == 0 ? body.size() : response.pieceSize;
    auto sendRange = [&](size_t from, size_t to) {
        for (size_t offset = from; offset < to; offset += piece) {
            const size_t size = std::min(piece, to - offset);
            if (!SendAll(fd, body.data() + offset, size)) return false;
            if (response.pieceSize != 0) {
                // A slow server: the next piece a moment later.
                {
                    std::lock_guard lock(m_mutex);
                    if (m_stopping) return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return true;
    };
    if (!sendRange(0, cut)) return;
    if (cut < body.size()) {
        // The head has already announced the full body size if sendLength is set, so a client can
        // tell that a dropped body is short.
        if (!response.stall || !WaitForRelease(fd)) return;  // a drop, or a client gone
        if (!sendRange(cut, body.size())) return;
    }
    // Ends the sending side only, which marks the end of a body sent without a length. Reading
    // goes on until the client closes, because closing with unread input can reset the connection
    // and lose data still on its way.
    shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket closes.
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
        }
        pollfd peer{fd, POLLIN, 0};
        if (poll(&peer, 1, 20) > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

}  // namespace twinfold::test
