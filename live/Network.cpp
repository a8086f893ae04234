#include "live/Network.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/Lockable.h"
#include "model/PelornRow.h"
#include "platform/foundation/UserDefaults.h"

namespace Qx::Network {

namespace {

constexpr const char* kServiceKey = "Collaboration Service";
constexpr const char* kConnectTimeoutKey = "Collaboration Connect Timeout";
constexpr const char* kTimeoutKey = "Collaboration Timeout";

// libcurl's global set-up is not thread-safe; every transfer passes through here first.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long millisecondsOf(const Platform::Foundation::UserDefaults& defaults, const char* key, long fallback)
{
    const double seconds = defaults.floatForKey(key);
    return seconds > 0 ? static_cast<long>(seconds * 1000.0) : fallback;
}

int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The form's u and s fields; the user name is escaped so that "&" or "=" cannot add fields.
std::string identity(const Context* context)
{
    std::string body = "u=";
    if (context) body += Escape(context->user);
    body += "&s=" + std::to_string(context ? context->session : 0);
    return body;
}

// The payload read as a text: up to its NUL, never past its size when one is given.
std::string payloadText(const Update& update)
{
    if (!update.data) return {};
    const size_t length =
        update.size > 0 ? strnlen(update.data, static_cast<size_t>(update.size)) : std::strlen(update.data);
    return std::string(update.data, length);
}

} // namespace

Settings settings()
{
    auto& defaults = Platform::Foundation::UserDefaults::standardUserDefaults();
    Settings s;
    s.service = defaults.stringForKey(kServiceKey);
    while (!s.service.empty() && s.service.back() == '/')
        s.service.pop_back();
    s.connectTimeoutMs = millisecondsOf(defaults, kConnectTimeoutKey, s.connectTimeoutMs);
    s.timeoutMs = millisecondsOf(defaults, kTimeoutKey, s.timeoutMs);
    return s;
}

std::string pageURL(const char* page)
{
    return settings().service + page;
}

std::string Escape(const std::string& value)
{
    if (value.empty()) return {};
    char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    if (!escaped) return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

int Perform(const char* url, const std::string* body, const Part* parts, int partCount, Memory* reply)
{
    initialiseOnce();
    if (reply) reply->release();
    CURL* curl = curl_easy_init();
    if (!curl) return -1;
    const Settings s = settings();
    curl_easy_setopt(curl, CURLOPT_URL, url ? url : "");
    // Time-outs keep a hung service from holding a round (and Disconnect) for ever; no signals,
    // since requests run on threads of their own.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, s.timeoutMs);
    if (reply) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
    }
    curl_mime* mime = nullptr;
    if (parts && partCount > 0) {
        mime = curl_mime_init(curl);
        for (int i = 0; i < partCount; ++i) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, parts[i].name);
            if (parts[i].file)
                curl_mime_filedata(part, parts[i].value.c_str());
            else
                curl_mime_data(part, parts[i].value.data(), parts[i].value.size());
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        std::printf("curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
        std::fflush(stdout);
    }
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    return static_cast<int>(result);
}

bool Post(const char* url, const Update& update, Memory* reply)
{
    std::string body = identity(update.context);
    switch (update.kind) {
    case 1:
        body += "&t=" + Escape(payloadText(update));
        break;
    case 2:
        // The session's own field: hex digits, then "&v=" and the version.
        body += "&t=" + payloadText(update);
        break;
    case 3:
        body += "&t=";
        for (int32_t i = 0; i < update.size && update.data; ++i)
            body += HexString[static_cast<uint8_t>(update.data[i])];
        break;
    case 4: {
        // A multipart form replaces the form body, so u and s travel as parts beside the file.
        const Part parts[] = {
            {"u", update.context ? update.context->user : std::string()},
            {"s", std::to_string(update.context ? update.context->session : 0)},
            {"file", payloadText(update), true},
        };
        return Perform(url, nullptr, parts, 3, reply) == CURLE_OK;
    }
    default:
        break;
    }
    return Perform(url, &body, nullptr, 0, reply) == CURLE_OK;
}

void* Post(void* pointer)
{
    static Mutex lock("Network::Post");
    auto* update = static_cast<Update*>(pointer);
    if (!update) return nullptr;
    lock.tryFor(kLockForever);
    Memory reply;
    if (update->kind == 1)
        Post(pageURL("/live/cursor.asp").c_str(), *update, &reply);
    else if (update->kind == 3)
        Post(pageURL("/live/text.asp").c_str(), *update, &reply);
    std::free(update->data);
    delete update;
    lock.unlock();
    return nullptr;
}

bool Get(const char* url, Memory& reply)
{
    Perform(url, nullptr, nullptr, 0, &reply);
    return reply.size > 0;
}

size_t WriteMemoryCallback(void* bytes, size_t size, size_t count, void* block)
{
    auto* memory = static_cast<Memory*>(block);
    if (!memory || (count && size > SIZE_MAX / count)) return 0;
    const size_t n = size * count;
    if (n > kReplyLimit || memory->size > kReplyLimit - n) return 0;
    return memory->append(bytes, n) ? n : 0;
}

uint32_t GetVersion(const Memory& reply, unsigned long position)
{
    if (!reply.data || reply.size < 9) return 0;
    const uint64_t at = position == 0 ? reply.size - 9 : position;
    if (at > reply.size - 9) return 0;
    if (reply.data[at] != 'u') return 0;
    uint32_t version = 0;
    for (int i = 1; i <= 8; ++i) {
        const int digit = hexValue(reply.data[at + i]);
        if (digit < 0) return 0;
        version = version << 4 | static_cast<uint32_t>(digit);
    }
    return version;
}

} // namespace Qx::Network
