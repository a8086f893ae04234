/*
 * Serves "itss" URLs out of an open help document. protocolClass() gives the URL loading system
 * the functions that claim a request and create its handler; startLoading() then does the whole
 * load in one synchronous call, reporting to the client. The document and the text encoding travel
 * as properties of the request, so the SpecialProtocol setters must have run on it before loading
 * starts.
 */
#include "help/ITSSProtocol.h"
#include "help/CHMDocument.h"

#include <cctype>

namespace Foundation = Platform::Foundation;

bool ITSSProtocol::canInitWithRequest(const Foundation::URLRequest& request)
{
    return request.url().scheme() == "itss";
}

Foundation::URLRequest ITSSProtocol::canonicalRequestForRequest(const Foundation::URLRequest& request)
{
    return request;
}

std::unique_ptr<Foundation::URLProtocol> ITSSProtocol::create(const Foundation::URLRequest& request,
                                                              const Foundation::URLResponse* cachedResponse,
                                                              Foundation::URLProtocolClient* client)
{
    return std::make_unique<ITSSProtocol>(request, cachedResponse, client);
}

const ITSSProtocol::Class& ITSSProtocol::protocolClass()
{
    static const Class kind{&ITSSProtocol::canInitWithRequest, &ITSSProtocol::canonicalRequestForRequest,
                            &ITSSProtocol::create};
    return kind;
}

void ITSSProtocol::startLoading()
{
    Foundation::URLProtocolClient* listener = client();
    const Foundation::URLRequest& req = request();
    const Foundation::URL& url = req.url();
    // The shared pointer keeps the document alive until this call returns, even if its last other
    // owner lets go meanwhile.
    const std::shared_ptr<CHMDocument> document = SpecialProtocol::chmDoc(req);
    std::optional<std::vector<uint8_t>> bytes;
    std::string path = url.path();
    if (document) {
        // The URL holds what follows a ";" apart from the path, so the entry name is joined again
        // before the lookup: "/a" with "b.htm" gives "/a;b.htm".
        if (url.hasParameterString()) path += ";" + url.parameterString();
        // An entry whose name really holds "%20" is served as it is.
        if (!document->exist(path)) path = Foundation::replacingPercentEscapes(path).value_or(path);
        bytes = document->content(path);
    }
    if (!bytes) {
        if (listener) listener->didFailWithError(*this, Foundation::URLError{Foundation::kURLErrorDomain, 0});
        return;
    }
    Foundation::URLResponse response{url, std::nullopt, int64_t(bytes->size()), std::nullopt};
    // Only a dot in the last path part counts: "/a.b/page" has no extension, "/x/Page.HTM" gives
    // "HTM", lowered to "htm" below.
    const std::string::size_type dot = path.rfind('.');
    std::string extension =
        dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "html" || extension == "htm") response.MIMEType = "text/html";
    const std::string encoding = SpecialProtocol::encodingName(req);
    if (!encoding.empty()) response.textEncodingName = encoding;
    if (!listener) return;
    listener->didReceiveResponse(*this, response, Foundation::URLCacheStoragePolicy::NotAllowed);
    // The data lies in a local vector that is gone once this call returns.
    listener->didLoadData(*this, bytes->data(), bytes->size());
    listener->didFinishLoading(*this);
}

std::shared_ptr<CHMDocument> SpecialProtocol::chmDoc(const Foundation::URLRequest& request)
{
    const std::any* value = Foundation::URLProtocol::propertyForKey("chmdoc", request);
    // The pointer form of any_cast gives null on a type mismatch, so the property must be stored
    // as exactly this weak_ptr type to be found.
    const auto* held = value ? std::any_cast<std::weak_ptr<CHMDocument>>(value) : nullptr;
    return held ? held->lock() : nullptr;
}

void SpecialProtocol::setChmDoc(Foundation::URLRequest& request, const std::shared_ptr<CHMDocument>& document)
{
    Foundation::URLProtocol::setProperty(std::weak_ptr<CHMDocument>(document), "chmdoc", request);
}

std::string SpecialProtocol::encodingName(const Foundation::URLRequest& request)
{
    const std::any* value = Foundation::URLProtocol::propertyForKey("encoding", request);
    const auto* name = value ? std::any_cast<std::string>(value) : nullptr;
    return name ? *name : std::string();
}

void SpecialProtocol::setEncodingName(Foundation::URLRequest& request, const std::string& name)
{
    Foundation::URLProtocol::setProperty(name, "encoding", request);
}
