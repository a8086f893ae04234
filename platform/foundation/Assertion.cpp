/*
 * Reports a failed assertion and ends the process; null texts print as empty, and the flush comes
 * before abort, which need not flush streams.
 */
#include "platform/foundation/Assertion.h"

#include <cstdio>
#include <cstdlib>

namespace Platform::Foundation {

void handleFailure(const char* method, const char* file, int line, const char* description)
{
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%d\n%s\n", method ? method : "", file ? file : "",
                 line, description ? description : "");
    std::fflush(stderr);
    std::abort();
}

} // namespace Platform::Foundation
