#pragma once
// Our stand-in for the framework's URL loading: requests with a per-request property store,
// responses, errors, and protocol handlers that answer the requests of their URL schemes. A
// web view hands every request to the handler registered for it (protocolForRequest) and
// takes the answer through its client interface.
#include "platform/foundation/URL.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Foundation {

class URLRequest
{
public:
    explicit URLRequest(URL url) : address(std::move(url)) {}
    const URL& url() const { return address; }

private:
    friend class URLProtocol;
    URL address;
    std::map<std::string, std::any> properties;
};

enum class URLCacheStoragePolicy
{
    Allowed,
    AllowedInMemoryOnly,
    NotAllowed,
};

struct URLResponse
{
    URL url;
    // None: the receiver decides the type itself.
    std::optional<std::string> MIMEType;
    int64_t expectedContentLength = -1;
    std::optional<std::string> textEncodingName;
};

inline constexpr char kURLErrorDomain[] = "NSURLErrorDomain";

struct URLError
{
    std::string domain;
    long code = 0;
};

class URLProtocol;

// What a loader hears of one request, in order: a response, the bytes, the end; or a failure.
class URLProtocolClient
{
public:
    virtual ~URLProtocolClient() = default;
    virtual void didReceiveResponse(URLProtocol& protocol, const URLResponse& response,
                                    URLCacheStoragePolicy policy) = 0;
    virtual void didLoadData(URLProtocol& protocol, const uint8_t* bytes, size_t length) = 0;
    virtual void didFinishLoading(URLProtocol& protocol) = 0;
    virtual void didFailWithError(URLProtocol& protocol, const URLError& error) = 0;
};

// One handler object serves one request.
class URLProtocol
{
public:
    URLProtocol(const URLRequest& request, const URLResponse* cachedResponse, URLProtocolClient* client);
    virtual ~URLProtocol() = default;
    URLProtocol(const URLProtocol&) = delete;
    URLProtocol& operator=(const URLProtocol&) = delete;

    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

    const URLRequest& request() const { return req; }
    URLProtocolClient* client() const { return cli; }
    const URLResponse* cachedResponse() const { return cached ? &*cached : nullptr; }

    // The request's property store: null when the key is not set.
    static const std::any* propertyForKey(const std::string& key, const URLRequest& request);
    static void setProperty(std::any value, const std::string& key, URLRequest& request);
    static void removeProperty(const std::string& key, URLRequest& request);

    // A handler kind, by its class operations.
    struct Class
    {
        bool (*canInitWithRequest)(const URLRequest& request);
        URLRequest (*canonicalRequestForRequest)(const URLRequest& request);
        std::unique_ptr<URLProtocol> (*create)(const URLRequest& request, const URLResponse* cachedResponse,
                                               URLProtocolClient* client);
    };
    // The most recently registered kind is asked first. Registering a kind twice keeps one.
    static bool registerClass(const Class& kind);
    static void unregisterClass(const Class& kind);
    // A handler for the canonical form of the request, or null when no registered kind takes it.
    static std::unique_ptr<URLProtocol> protocolForRequest(const URLRequest& request,
                                                           URLProtocolClient* client);

private:
    URLRequest req;
    std::optional<URLResponse> cached;
    URLProtocolClient* cli;
};

} // namespace Platform::Foundation
