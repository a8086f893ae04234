#include "base/Pipe.h"

#include "base/System.h"

#include <cerrno>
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

int Pipe::Read(char* buffer, int capacity)
{
    ssize_t n = ::recv(acceptSocket, buffer, size_t(capacity - 1), 0);
    if (n < 0) {
        printError(std::strerror(errno));
        return 0;
    }
    buffer[n] = 0;
    return int(n);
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
    // A socket file left by an earlier run (or another engine) is replaced; any other kind of
    // file at the path is left alone and the bind below refuses it.
    struct stat old;
    if (::lstat(address.sun_path, &old) == 0 && S_ISSOCK(old.st_mode)) ::unlink(address.sun_path);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        printError("Failed to bind socket.");
        ::close(server);
        setStarted(false);
        return;
    }
    struct stat st;
    if (::stat(address.sun_path, &st) == 0) {
        boundDevice = st.st_dev;
        boundInode = st.st_ino;
    }
    if (::listen(server, 1) != 0) {
        printError("Failed to listen.");
        ::close(server);
        ::unlink(address.sun_path);
        setStarted(false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (stopping) {
            // Stopped before it could listen.
            ::close(server);
            ::unlink(address.sun_path);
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

    char buffer[kMessageSize];
    while (!stopping) {
        int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR) continue;
            break;
        }
        acceptSocket = accepted;
        // A peer that connects and never writes must not hold the server (or its stop) up.
        timeval timeout{1, 0};
        ::setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        bool quit = false;
        if (!peerAllowed(accepted)) {
            ++refused;
            Log("PIPE: Refused a connection from another user.\n");
        } else {
            std::memset(buffer, 0, sizeof buffer);
            int n = Read(buffer, kMessageSize);
            if (n == 0) {
                Log("PIPE: Read failed.\n");
            } else if (n == 4 && std::memcmp(buffer, "quit", 4) == 0) {
                quit = true;
            } else if (buffer[0] == ' ' || buffer[0] == '\r' || buffer[0] == '\n') {
                // blank lines are keep-alives
            } else if (receiver) {
                receiver->Receive(buffer);
            } else {
                Log("PIPE: \"%s\"\n", buffer);
            }
        }
        ::close(accepted);
        acceptSocket = -1;
        if (quit) break;
    }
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
    while (!stateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
        lock.unlock();
        Send("quit", 4, name.c_str());
        lock.lock();
    }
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
