#pragma once
// A named endpoint for local messages over UNIX-domain stream sockets in the application-group
// container. A server endpoint listens on "<container>/<name>" and hands each message (one
// connection, at most 1023 bytes, ended by a line end or by closing) to its receiver; clients
// connect, write one message and close. A longer message is refused with a line back saying so.
// One server owns a name at a time: a second endpoint of the name refuses to serve it.
// Only processes of the same user may talk to a server: the container folder is private (0700)
// and the server checks each peer's user id.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/types.h>

class Pipe
{
public:
    class Receiver
    {
    public:
        virtual ~Receiver() = default;
        // Called on the server thread with the received text (zero-terminated).
        virtual void Receive(const char* text) = 0;
    };

    // The server thread: joinable here so that stopping can wait for it to end.
    class Thread
    {
    public:
        virtual ~Thread() = default;
        bool isActive() const { return handle != 0; }

        pthread_t handle = 0;
        uint8_t flag = 0;
    };

    // A message holds fewer than this many bytes; longer ones are refused.
    static constexpr int kMessageSize = 1024;

    explicit Pipe(const char* name);
    // Stops the server first.
    virtual ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // With a thread: starts the server on a new thread and returns at once (false when the
    // thread cannot be made). Without: serves on the calling thread until stopped.
    bool StartServer(bool thread);
    static void* ServerThread(void* pipe);
    // Ends a running server and waits (at most 10 s) for its thread; nothing without one.
    void StopServer();

    // One message to the server of `name`; false when no connection was made or it failed.
    static bool Send(const char* text, size_t length, const char* name);

    // True once the server is bound and accepting.
    bool isListening() const { return listening.load(); }
    // Waits up to `milliseconds` for the server to listen (or to give up).
    bool waitListening(int milliseconds);

    // "<container>/<name>"; false when the container cannot be had or the path does not fit a
    // socket address (the path is refused, never cut, so no other file is reached).
    static bool socketPath(const char* name, std::string& out);

    static void Log(const char* format, const char* argument = nullptr);

    std::string name;
    int listenSocket = -1;
    int acceptSocket = -1;
    Thread thread;
    Receiver* receiver = nullptr;
    // The user whose processes may send; the server's own by default.
    uid_t allowedUser;
    // Messages refused because the peer was another user (or unknown).
    std::atomic<int> refused{0};

private:
    void serve();
    void serveConnections(int server);
    void deliver(const std::string& text);
    bool peerAllowed(int socket) const;
    void setStarted(bool isListening);

    std::atomic<bool> listening{false};
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool started = false;  // the server got past its set-up (listening or failed)
    bool finished = false; // the server loop has returned
    std::atomic<bool> stopping{false};
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
};

// Connects `socket` to the server of `name` in the container; -1 and false on failure.
bool connectToServer(int& socket, const char* name);
