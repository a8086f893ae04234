#pragma once
// A fresh instance of the component with its editor open in a window of the display.
#include "tools/qxhost/Host.h"
#include "tools/qxhost/ViewHost.h"

#include <memory>
#include <string>

namespace QxTest {

// False with the reason in error when a step fails; what was made so far stays in host and view.
inline bool openEditorWindow(const std::string& display, std::unique_ptr<QxHost::Host>& host,
                             std::unique_ptr<QxHost::PluginView>& view, std::string& error)
{
    QxHost::Settings settings;
    settings.component = QX_COMPONENT_BUNDLE;
    host = std::make_unique<QxHost::Host>(settings);
    if (!host->load(error) || !host->initialise(error)) return false;
    view = QxHost::openView(*host->plugIn(), error);
    return view && view->openWindow(display.c_str(), "Quorvalen", error);
}

} // namespace QxTest
