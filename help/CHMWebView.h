#pragma once
// The help viewer's web view: the platform's web view that the help document loads its
// pages into.
#include "help/CHMDocument.h"
#include "platform/webkit/WebView.h"

class CHMWebView : public Platform::WebKit::WebView, public ICHMWebView
{
public:
    using WebView::WebView;
    void loadRequest(const Platform::Foundation::URLRequest& request) override
    {
        WebView::loadRequest(request);
    }
    std::optional<Platform::Foundation::URL> mainFrameURL() const override { return WebView::mainFrameURL(); }
};
