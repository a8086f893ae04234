#pragma once
// The handler of "itss" URLs: answers a request with the bytes of the named entry of the help
// file that tagged it (CHMDocument::willSendRequest), typed "text/html" for .htm and .html
// pages and untyped otherwise, in the document's text encoding, never cached. A request
// without its document, or naming no entry, fails in the URL error domain with code 0.
// Runs on the URL loading threads; the document serialises its reads.
#include "platform/foundation/URLProtocol.h"

#include <memory>
#include <string>

class CHMDocument;

class ITSSProtocol : public Platform::Foundation::URLProtocol
{
public:
    using URLProtocol::URLProtocol;

    static bool canInitWithRequest(const Platform::Foundation::URLRequest& request);
    static Platform::Foundation::URLRequest
    canonicalRequestForRequest(const Platform::Foundation::URLRequest& request);
    static std::unique_ptr<URLProtocol> create(const Platform::Foundation::URLRequest& request,
                                               const Platform::Foundation::URLResponse* cachedResponse,
                                               Platform::Foundation::URLProtocolClient* client);
    // The class operations, for URLProtocol::registerClass.
    static const Class& protocolClass();

    void startLoading() override;
    void stopLoading() override {}
};

// The request properties the handler reads: "chmdoc" (the document, held weakly) and
// "encoding" (its encoding name; empty for none).
struct SpecialProtocol
{
    static std::shared_ptr<CHMDocument> chmDoc(const Platform::Foundation::URLRequest& request);
    static void setChmDoc(Platform::Foundation::URLRequest& request,
                          const std::shared_ptr<CHMDocument>& document);
    static std::string encodingName(const Platform::Foundation::URLRequest& request);
    static void setEncodingName(Platform::Foundation::URLRequest& request, const std::string& name);
};
