/*
 * Runs a small HTTP server on a loopback port for tests and keeps the requests it receives. One
 * thread accepts connections and starts another for each client. That thread collects bytes until
 * the head and body are complete, records the request, asks the current handler for a response and
 * sends it. The handler, the request log and the thread list are shared under one mutex, while an
 * atomic stop flag ends the loops. Destruction stops accepting first, then waits for the
 * connection threads, so a handler has to return for it to finish.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 and a free port for the network tests: each connection
// is read on a thread of its own, recorded, and answered by the test's handler. Nothing leaves
// the machine. Replies close the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QxTest {

struct HttpRequest
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// The status sent is 200 whatever the fields say. hang wins over streamBytes, and a non-zero
// streamBytes wins over body.
struct HttpResponse
{
    std::string body;
    bool hang = false;        // never answer; hold the connection until the client leaves
    uint64_t streamBytes = 0; // answer with this many bytes of 'x' instead of the body
};

// The fields of a form body, decoded ("+" is a space, "%XX" a byte).
inline std::map<std::string, std::string> formFields(const std::string& body)
{
    // Runs on names and values after the split, so an escaped separator stays data: "a=x%26y"
    // gives a = "x&y". A '%' without two hex digits after it is kept as it stands.
    auto decode = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() + 0 &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // The bound includes body.size(), so an empty last piece is visited too and skipped below.
    // "a=1&&b" gives a = "1" and b = "", and a repeated name keeps its last value.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (!pair.empty())
            fields[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

class LoopbackHttpServer
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackHttpServer(Handler h = {}) : handler(std::move(h))
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname() then reads back the one chosen.
        address.sin_port = 0;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        portNumber = ntohs(address.sin_port);
        ::listen(listener, 16);
        // Started last, once the socket is listening and the port is known.
        acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer()
    {
        // Set before the shutdown, so that the accept() it wakes sees the flag and the loop ends.
        // The descriptor is closed only after the join, when the acceptor can no longer use it.
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        acceptor.join();
        ::close(listener);
        // The threads are joined outside the lock, because a connection may still need the mutex
        // to record its request; joining under it could deadlock. With the acceptor gone, no
        // thread can be added after the swap.
        std::vector<std::thread> all;
        {
            std::lock_guard<std::mutex> guard(mutex);
            all.swap(connections);
        }
        for (std::thread& t : all)
            t.join();
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return portNumber; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(portNumber); }

    void setHandler(Handler h)
    {
        // Affects requests completed from now on; a connection that has already copied the old
        // handler still uses that one.
        std::lock_guard<std::mutex> guard(mutex);
        handler = std::move(h);
    }
    std::vector<HttpRequest> requests() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return seen;
    }
    // The requests to one path, in order of arrival.
    std::vector<HttpRequest> requestsTo(const std::string& path) const
    {
        std::vector<HttpRequest> out;
        // requests() takes the lock and returns a copy, so this method must not lock the mutex
        // itself. The path is compared whole, including any query.
        for (const HttpRequest& r : requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // Connections that are being answered right now.
    int active() const { return activeCount.load(); }

private:
    void acceptLoop()
    {
        while (!stopping) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) {
                if (stopping) break;
                continue;
            }
            std::lock_guard<std::mutex> guard(mutex);
            connections.emplace_back([this, client] { serve(client); });
        }
    }

    // Waits up to 50 ms for the socket; false when it has nothing (or the server stops).
    bool readable(int fd)
    {
        // The short timeout lets the calling loops look at the stop flag again, so an idle client
        // cannot hold up destruction.
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 50) > 0;
    }

    void serve(int client)
    {
        // Counted from here, so a connection whose request is still arriving is included; each way
        // out lowers the count before closing the socket.
        ++activeCount;
        std::string data;
        HttpRequest request;
        size_t headerEnd = std::string::npos;
        size_t contentLength = 0;
        bool continued = false;
        char chunk[65536];
        while (!stopping) {
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    parseHead(data.substr(0, headerEnd), request);
                    // Without this header the body is taken as empty.
                    contentLength = request.headers.count("content-length")
                                        ? std::stoul(request.headers["content-length"])
                                        : 0;
                    // A client that sends this header may hold its body back until told to go on.
                    if (!continued && request.headers["expect"] == "100-continue") {
                        const char go[] = "HTTP/1.1 100 Continue\r\n\r\n";
                        ::send(client, go, sizeof go - 1, MSG_NOSIGNAL);
                        continued = true;
                    }
                }
            }
            // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with a 20-byte body is
            // complete at 124.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
            if (!readable(client)) continue;
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) {
                --activeCount;
                ::close(client);
                return;
            }
            data.append(chunk, static_cast<size_t>(n));
        }
        if (stopping) {
            --activeCount;
            ::close(client);
            return;
        }
        request.body = data.substr(headerEnd + 4, contentLength);
        Handler h;
        {
            // Recorded before the answer goes out, so a client that has its reply can already be
            // found in requests(). The handler is copied and called unlocked, so it may use the
            // server's own methods, and may run on several threads at once.
            std::lock_guard<std::mutex> guard(mutex);
            seen.push_back(request);
            h = handler;
        }
        const HttpResponse response = h ? h(request) : HttpResponse{};
        if (response.hang) {
            // Until the client gives up or the server stops.
            while (!stopping) {
                if (!readable(client)) continue;
                if (::recv(client, chunk, sizeof chunk, 0) <= 0) break;
            }
        } else {
            const uint64_t length = response.streamBytes ? response.streamBytes : response.body.size();
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) +
                "\r\nConnection: close\r\n\r\n";
            bool ok = sendAll(client, head.data(), head.size());
            if (response.streamBytes) {
                // The receive buffer is reused as filler. For 100000 bytes the loop sends 65536,
                // then 34464.
                std::memset(chunk, 'x', sizeof chunk);
                for (uint64_t sent = 0; ok && sent < length && !stopping;) {
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, length - sent));
                    ok = sendAll(client, chunk, n);
                    sent += n;
                }
            } else if (ok) {
                sendAll(client, response.body.data(), response.body.size());
            }
        }
        --activeCount;
        ::close(client);
    }

    static bool sendAll(int fd, const char* bytes, size_t size)
    {
        // send() may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns
        // a client that has left into a false result instead of a SIGPIPE.
        while (size > 0) {
            const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    static void parseHead(const std::string& head, HttpRequest& request)
    {
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which makes the path the 2 characters
        // from 4, "/a".
        const size_t a = first.find(' '), b = first.rfind(' ');
        request.method = first.substr(0, a);
        request.path = a == std::string::npos ? "" : first.substr(a + 1, b - a - 1);
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            // The last header has no line end, since the caller cuts the head before the blank
            // line; it runs to the end of the text.
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            // A repeated header keeps its last value.
            request.headers[name] = line.substr(v);
        }
    }

    Handler handler;
    int listener = -1;
    int portNumber = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> activeCount{0};
    std::thread acceptor;
    // Guards handler, connections and seen; mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::thread> connections;
    std::vector<HttpRequest> seen;
};

} // namespace QxTest
