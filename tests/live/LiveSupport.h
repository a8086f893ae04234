#pragma once
// The collaboration tests' surroundings: a temporary user root whose defaults point the client
// at a loopback server, with short time-outs.
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "tests/support/LoopbackHttp.h"
#include "tests/support/TempDir.h"

namespace QxTest {

class LoopbackService
{
public:
    explicit LoopbackService(double timeoutSeconds = 5.0)
    {
        auto& defaults = Platform::Foundation::UserDefaults::standardUserDefaults();
        defaults.setString(server.url(), "Collaboration Service");
        defaults.setFloat(timeoutSeconds, "Collaboration Timeout");
        defaults.setFloat(timeoutSeconds, "Collaboration Connect Timeout");
    }
    std::string page(const char* path) const { return server.url() + path; }

    TempDir root;
    LoopbackHttpServer server;
};

} // namespace QxTest
