/*
 * Keeps a process-wide list of handler kinds behind a mutex and picks from it the one that answers
 * a request. Registration puts a kind at the end of the list and the lookup walks a copy of it
 * from the end to the front, so the latest kind that accepts the request creates the handler. The
 * property functions work on the store inside the request itself and take no lock.
 */
#include "platform/foundation/URLProtocol.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Platform::Foundation {
namespace {
std::mutex gMutex;
std::vector<URLProtocol::Class> gClasses;

bool same(const URLProtocol::Class& a, const URLProtocol::Class& b)
{
    // The canonicalRequestForRequest pointer is left out, so two kinds that differ just there
    // count as one.
    return a.canInitWithRequest == b.canInitWithRequest && a.create == b.create;
}
} // namespace

URLProtocol::URLProtocol(const URLRequest& request, const URLResponse* cachedResponse,
                         URLProtocolClient* client)
    : req(request), cli(client)
{
    if (cachedResponse) cached = *cachedResponse;
}

const std::any* URLProtocol::propertyForKey(const std::string& key, const URLRequest& request)
{
    const auto it = request.properties.find(key);
    return it == request.properties.end() ? nullptr : &it->second;
}

void URLProtocol::setProperty(std::any value, const std::string& key, URLRequest& request)
{
    request.properties[key] = std::move(value);
}

void URLProtocol::removeProperty(const std::string& key, URLRequest& request)
{
    request.properties.erase(key);
}

bool URLProtocol::registerClass(const Class& kind)
{
    if (!kind.canInitWithRequest || !kind.create) return false;
    std::lock_guard<std::mutex> g(gMutex);
    // Dropping the earlier entry first moves a kind registered again to the end, where it is asked
    // first.
    gClasses.erase(
        std::remove_if(gClasses.begin(), gClasses.end(), [&](const Class& c) { return same(c, kind); }),
        gClasses.end());
    gClasses.push_back(kind);
    return true;
}

void URLProtocol::unregisterClass(const Class& kind)
{
    std::lock_guard<std::mutex> g(gMutex);
    gClasses.erase(
        std::remove_if(gClasses.begin(), gClasses.end(), [&](const Class& c) { return same(c, kind); }),
        gClasses.end());
}

std::unique_ptr<URLProtocol> URLProtocol::protocolForRequest(const URLRequest& request,
                                                             URLProtocolClient* client)
{
    // The kinds' functions run on a copy with the lock released, so they may register or
    // unregister kinds without a deadlock on gMutex.
    std::vector<Class> classes;
    {
        std::lock_guard<std::mutex> g(gMutex);
        classes = gClasses;
    }
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        if (!it->canInitWithRequest(request)) continue;
        // This function may be null, unlike the two that registerClass demands; the request then
        // goes on unchanged.
        const URLRequest canonical =
            it->canonicalRequestForRequest ? it->canonicalRequestForRequest(request) : request;
        return it->create(canonical, nullptr, client);
    }
    return nullptr;
}

} // namespace Platform::Foundation
