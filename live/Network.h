#pragma once
// The HTTP layer of the collaboration client (libcurl's easy interface): form requests to the
// service's pages under "/live/", the report threads, a plain download, the reply block's write
// function and the version record that ends the service's replies.
// Every request may run on any thread; each uses its own handle and buffers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Memory.h"
#include "model/Position.h"

namespace Qx::Network {

// What the session sends as itself and what it last sent.
struct Context
{
    std::string user;
    std::string text;
    Position cursor;
    int32_t session = 0;
    uint64_t version = 0;
};

// One request: 1 cursor, 2 sync, 3 text, 4 file upload (data is the file's path).
struct Update
{
    Context* context = nullptr; // not owned
    int32_t kind = 0;
    char* data = nullptr; // malloc'd, owned by whoever made the update
    int32_t size = 0;
};

// Where the service is and how long a request may take, from the user defaults:
// "Collaboration Service" (the service's address, scheme and host, e.g. "https://host"),
// "Collaboration Connect Timeout" and "Collaboration Timeout" (seconds). The certificate of an
// https service is always verified.
struct Settings
{
    std::string service;
    long connectTimeoutMs = 10000;
    long timeoutMs = 30000;
};
Settings settings();
// The service's address followed by a page ("/live/sync.asp").
std::string pageURL(const char* page);

// A reply beyond this many bytes is refused: the transfer fails and the block keeps the bytes
// that came before.
constexpr uint64_t kReplyLimit = 16u << 20;

// One transfer on its own easy handle: a POST of the form body (a GET when body is null), or a
// multipart form when parts are given; the reply block, when given, is emptied first and
// collects the reply. A failure is printed as "curl_easy_perform() failed: ...". Returns
// libcurl's result code, -1 when no handle could be made.
struct Part
{
    const char* name;
    std::string value;
    bool file = false; // value is a path whose file's bytes are sent
};
int Perform(const char* url, const std::string* body, const Part* parts, int partCount, Memory* reply);
// A form field's value as it must travel: every byte but the unreserved ones as %XX.
std::string Escape(const std::string& value);

// A form POST of the update's fields (u, s, t; kind 4 adds the multipart part "file"); true
// when the transfer succeeded. The reply block, when given, is emptied first and collects the
// reply.
bool Post(const char* url, const Update& update, Memory* reply);
// Thread body: sends a heap update of kind 1 (cursor page) or 3 (text page), one at a time over
// the process, then frees its data and the update. Other kinds send nothing. Returns null.
void* Post(void* update);
// A plain GET into the block; true when any data arrived.
bool Get(const char* url, Memory& reply);
// libcurl's write function for a reply block: the bytes taken (fewer refuses the transfer).
size_t WriteMemoryCallback(void* bytes, size_t size, size_t count, void* block);
// The version record 'u' and eight hex digits at `position` (the last nine bytes when 0);
// 0 when there is none.
uint32_t GetVersion(const Memory& reply, unsigned long position);

} // namespace Qx::Network
