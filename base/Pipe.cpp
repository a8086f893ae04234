#include "base/Pipe.h"

#include "base/System.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <vector>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void printError(const char* text)
{
    std::printf("\nERROR: %s\n", text);
    std::fflush(stdout);
}

bool makeAddress(const char* name, sockaddr_un& address)
{
    std::string path;
    if (!Pipe::socketPath(name, path)) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

bool Pipe::socketPath(const char* name, std::string& out)
{
    std::string folder;
    if (!GetAppGroup(folder) || !name || !name[0]) return false;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return false;
    out = std::move(path);
    return true;
}

bool connectToServer(int& socket, const char* name)
{
    socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        printError("Failed to create socket.");
        socket = -1;
        return false;
    }
    sockaddr_un address;
    if (!makeAddress(name, address)) {
        printError("Failed to obtain App Group container.");
    } else if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return true;
    } else {
        printError("Failed to connect to server.");
    }
    ::close(socket);
    socket = -1;
    return false;
}

Pipe::Pipe(const char* name) : name(name ? name : ""), allowedUser(::geteuid())
{
    Log("PIPE: [%s] in local mode.\n", this->name.c_str());
}

Pipe::~Pipe()
{
    StopServer();
}

void Pipe::Log(const char* format, const char* argument)
{
    // One memory for the whole process, so that a message repeated by any endpoint prints once.
    static std::mutex logMutex;
    static std::string lastFormat, lastArgument;
    std::lock_guard<std::mutex> lock(logMutex);
    const std::string text = argument ? argument : "";
    if (lastFormat == format && (!argument || lastArgument == text)) return;
    lastFormat = format;
    lastArgument = text;
    std::printf(format, text.c_str());
    std::fflush(stdout);
}

void Pipe::setStarted(bool isListening)
{
    listening = isListening;
    std::lock_guard<std::mutex> lock(stateMutex);
    started = true;
    stateChanged.notify_all();
}

bool Pipe::waitListening(int milliseconds)
{
    std::unique_lock<std::mutex> lock(stateMutex);
    stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return started || finished; });
    return listening.load();
}

bool Pipe::StartServer(bool inThread)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        started = finished = false;
        stopping = false;
    }
    if (!inThread) {
        serve();
        std::lock_guard<std::mutex> lock(stateMutex);
        finished = true;
        stateChanged.notify_all();
        return true;
    }
    pthread_t handle;
    if (pthread_create(&handle, nullptr, &Pipe::ServerThread, this) != 0) {
        thread.handle = 0;
        return false;
    }
    thread.handle = handle;
    return true;
}

void* Pipe::ServerThread(void* pipe)
{
    Pipe* self = static_cast<Pipe*>(pipe);
    self->serve();
    Log("PIPE: Server shut down.\n");
    std::lock_guard<std::mutex> lock(self->stateMutex);
    self->finished = true;
    self->stateChanged.notify_all();
    return nullptr;
}

bool Pipe::peerAllowed(int socket) const
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
    return peer.uid == allowedUser;
}

void Pipe::serve()
{
    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0) {
        printError("Failed to create socket.");
        setStarted(false);
        return;
    }
    sockaddr_un address;
    if (!makeAddress(name.c_str(), address)) {
        printError("Failed to obtain App Group container.");
        ::close(server);
        setStarted(false);
        return;
    }
    // One server owns a name: it holds the lock of "<name>.lock" for as long as it serves, so a
    // second endpoint of the same name refuses to start instead of taking the path over, and the
    // lock goes with its holder however that ends.
    const std::string lockPath = std::string(address.sun_path) + ".lock";
    const int lockFile = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile < 0 || ::flock(lockFile, LOCK_EX | LOCK_NB) != 0) {
        Log("PIPE: [%s] is served by another engine; this one does not serve it.\n", name.c_str());
        printError("Another engine serves this socket.");
        if (lockFile >= 0) ::close(lockFile);
        ::close(server);
        setStarted(false);
        return;
    }
    // A socket file left by a server that is gone is replaced; any other kind of file at the
    // path is left alone and the bind below refuses it.
    struct stat old;
    if (::lstat(address.sun_path, &old) == 0 && S_ISSOCK(old.st_mode)) ::unlink(address.sun_path);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        printError("Failed to bind socket.");
        ::close(server);
        ::close(lockFile);
        setStarted(false);
        return;
    }
    struct stat st;
    if (::stat(address.sun_path, &st) == 0) {
        boundDevice = st.st_dev;
        boundInode = st.st_ino;
    }
    if (::listen(server, 64) != 0) {
        printError("Failed to listen.");
        ::close(server);
        ::unlink(address.sun_path);
        ::close(lockFile);
        setStarted(false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (stopping) {
            // Stopped before it could listen.
            ::close(server);
            ::unlink(address.sun_path);
            ::close(lockFile);
            started = true;
            stateChanged.notify_all();
            return;
        }
        // Said before anyone waiting is told, so that the line never lands in their output.
        Log("PIPE: Listening on [%s]...\n", name.c_str());
        listenSocket = server;
        listening = true;
        started = true;
        stateChanged.notify_all();
    }

    serveConnections(server);
    listening = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        listenSocket = -1;
    }
    ::close(server);
    // Only our own socket file goes: another endpoint may have bound the path since.
    struct stat now;
    if (::stat(address.sun_path, &now) == 0 && now.st_dev == boundDevice && now.st_ino == boundInode)
        ::unlink(address.sun_path);
    ::close(lockFile);
}

namespace {

using Clock = std::chrono::steady_clock;

// A connection being read: what it sent so far, and when it must have sent it.
struct Connection
{
    int socket;
    std::string text;
    Clock::time_point deadline;
    bool tooLong = false;
};

// Whole messages are due within this time; a peer that holds its connection longer is cut off.
constexpr auto kMessageTime = std::chrono::milliseconds(1000);
// Connections read at once; a newcomer past them takes the place of the oldest, so a flood of
// silent peers cannot keep a new one waiting.
constexpr size_t kConnections = 128;

// One line back on the connection, without waiting for a peer that does not read.
void reply(int socket, const char* line)
{
    (void)::send(socket, line, std::strlen(line), MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace

void Pipe::deliver(const std::string& text)
{
    // The text ends at its first zero byte, as every receiver reads it.
    const char* message = text.c_str();
    if (!message[0]) {
        Log("PIPE: Read failed.\n");
    } else if (message[0] == ' ' || message[0] == '\r' || message[0] == '\n') {
        // blank lines are keep-alives
    } else if (receiver) {
        receiver->Receive(message);
    } else {
        Log("PIPE: \"%s\"\n", message);
    }
}

void Pipe::serveConnections(int server)
{
    // Peers are read side by side, each against its own deadline, so a flood of connections, a
    // peer that never writes or one that writes without end holds no other up; only the engine
    // ends the loop (a message is never a command to the server).
    const int flags = ::fcntl(server, F_GETFL);
    ::fcntl(server, F_SETFL, flags | O_NONBLOCK);
    std::vector<Connection> open;
    std::vector<pollfd> waits;
    char chunk[4096];
    while (!stopping) {
        waits.assign(1, pollfd{server, POLLIN, 0});
        for (const Connection& c : open)
            waits.push_back(pollfd{c.socket, POLLIN, 0});
        // Short waits, so a stop is seen soon even without a wake-up.
        if (::poll(waits.data(), waits.size(), 100) < 0 && errno != EINTR) break;
        if (stopping) break;
        if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < open.size();) {
            Connection& c = open[i];
            const short events = waits[i + 1].revents;
            bool done = false, complete = false;
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(c.socket, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) {
                    if (!c.tooLong) c.text.append(chunk, size_t(n));
                    if (c.text.size() > size_t(kMessageSize - 1)) {
                        // Refused whole: a cut line would run as another command.
                        c.tooLong = true;
                        c.text.clear();
                        reply(c.socket, "ERROR: Message longer than 1023 bytes refused.\n");
                        Log("PIPE: Refused a message longer than 1023 bytes.\n");
                        done = true;
                    } else if (!c.text.empty() && c.text.back() == '\n') {
                        complete = done = true;
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    complete = done = true;
                }
            }
            if (!done && now >= c.deadline) {
                // What arrived in time is the message.
                complete = done = true;
            }
            if (!done) {
                ++i;
                continue;
            }
            acceptSocket = c.socket;
            if (complete) deliver(c.text);
            acceptSocket = -1;
            ::close(c.socket);
            open.erase(open.begin() + std::ptrdiff_t(i));
            waits.erase(waits.begin() + std::ptrdiff_t(i + 1));
        }
        if (!(waits[0].revents & POLLIN)) continue;
        for (;;) {
            const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted < 0) break;
            if (!peerAllowed(accepted)) {
                ++refused;
                Log("PIPE: Refused a connection from another user.\n");
                ::close(accepted);
                continue;
            }
            if (open.size() >= kConnections) {
                ::close(open.front().socket);
                open.erase(open.begin());
            }
            open.push_back(Connection{accepted, std::string(), Clock::now() + kMessageTime});
        }
    }
    for (const Connection& c : open)
        ::close(c.socket);
}

void Pipe::StopServer()
{
    if (!thread.isActive()) return;
    std::unique_lock<std::mutex> lock(stateMutex);
    stopping = true;
    stateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return started || finished; });
    const int server = listenSocket;
    listenSocket = -1;
    // Shutting the listening socket down wakes a waiting accept, which then fails.
    if (server != -1 && !finished) ::shutdown(server, SHUT_RDWR);
    // Never cancelled: a server stopped inside its receiver could leave the receiver's locks
    // held. The shutdown wakes accept and a read times out after 1 s, so the loop always ends.
    // The loop looks at the flag between short waits; it is never told to stop by a message.
    stateChanged.wait(lock, [&] { return finished; });
    lock.unlock();
    pthread_join(thread.handle, nullptr);
    thread.handle = 0;
    stopping = false;
}

bool Pipe::Send(const char* text, size_t length, const char* name)
{
    int socket = -1;
    if (!connectToServer(socket, name)) return false;
    if (length == 0) length = std::strlen(text);
    const bool sent = ::send(socket, text, length, MSG_NOSIGNAL) == ssize_t(length);
    ::close(socket);
    return sent;
}
