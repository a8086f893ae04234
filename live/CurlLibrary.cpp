// libcurl opened when a program first calls it. The calls of the collaboration client and the
// editor's set-up keep their names; these definitions stand in for the library's and forward to
// it, so a program that never goes on line (a render, the tests of the engine) neither loads
// libcurl nor the TLS, Kerberos and LDAP libraries behind it. Without libcurl every call fails
// as libcurl's own calls fail: no handle, CURLE_FAILED_INIT.
#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

namespace {

struct Curl
{
    CURLcode (*globalInit)(long) = nullptr;
    void (*globalCleanup)() = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    char* (*easyEscape)(CURL*, const char*, int) = nullptr;
    void (*free)(void*) = nullptr;
    curl_mime* (*mimeInit)(CURL*) = nullptr;
    void (*mimeFree)(curl_mime*) = nullptr;
    curl_mimepart* (*mimeAddpart)(curl_mime*) = nullptr;
    CURLcode (*mimeName)(curl_mimepart*, const char*) = nullptr;
    CURLcode (*mimeData)(curl_mimepart*, const char*, size_t) = nullptr;
    CURLcode (*mimeFiledata)(curl_mimepart*, const char*) = nullptr;
    bool complete = false;
};

template <class F> bool bind(void* library, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(::dlsym(library, name));
    return slot != nullptr;
}

// Opened once for the process and kept: handles made through it may outlive any one caller.
const Curl& curl()
{
    static Curl table;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        Curl t;
        t.complete =
            bind(library, "curl_global_init", t.globalInit) &&
            bind(library, "curl_global_cleanup", t.globalCleanup) &&
            bind(library, "curl_easy_init", t.easyInit) &&
            bind(library, "curl_easy_cleanup", t.easyCleanup) &&
            bind(library, "curl_easy_setopt", t.easySetopt) &&
            bind(library, "curl_easy_perform", t.easyPerform) &&
            bind(library, "curl_easy_strerror", t.easyStrerror) &&
            bind(library, "curl_easy_escape", t.easyEscape) && bind(library, "curl_free", t.free) &&
            bind(library, "curl_mime_init", t.mimeInit) && bind(library, "curl_mime_free", t.mimeFree) &&
            bind(library, "curl_mime_addpart", t.mimeAddpart) &&
            bind(library, "curl_mime_name", t.mimeName) && bind(library, "curl_mime_data", t.mimeData) &&
            bind(library, "curl_mime_filedata", t.mimeFiledata);
        if (t.complete) table = t;
    });
    return table;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    return curl().complete ? curl().globalInit(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void)
{
    if (curl().complete) curl().globalCleanup();
}

CURL* curl_easy_init(void)
{
    return curl().complete ? curl().easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* handle)
{
    if (curl().complete) curl().easyCleanup(handle);
}

// Every option the program sets takes one word: a long, a pointer, a function or a curl_off_t,
// each passed in an integer register, so the word is handed on as it came.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    if (!curl().complete) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    void* value = va_arg(arguments, void*);
    va_end(arguments);
    return curl().easySetopt(handle, option, value);
}

CURLcode curl_easy_perform(CURL* handle)
{
    return curl().complete ? curl().easyPerform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code)
{
    return curl().complete ? curl().easyStrerror(code) : "libcurl cannot be loaded";
}

char* curl_easy_escape(CURL* handle, const char* text, int length)
{
    return curl().complete ? curl().easyEscape(handle, text, length) : nullptr;
}

void curl_free(void* p)
{
    if (curl().complete) curl().free(p);
}

curl_mime* curl_mime_init(CURL* handle)
{
    return curl().complete ? curl().mimeInit(handle) : nullptr;
}

void curl_mime_free(curl_mime* mime)
{
    if (curl().complete) curl().mimeFree(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime)
{
    return curl().complete ? curl().mimeAddpart(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name)
{
    return curl().complete ? curl().mimeName(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size)
{
    return curl().complete ? curl().mimeData(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* path)
{
    return curl().complete ? curl().mimeFiledata(part, path) : CURLE_FAILED_INIT;
}

} // extern "C"
