#pragma once
// The platform's assertion failure: prints "*** Assertion failure in <method>, <file>:<line>"
// and the description to standard error, then aborts the process.
namespace Platform::Foundation {

[[noreturn]] void handleFailure(const char* method, const char* file, int line, const char* description);

} // namespace Platform::Foundation
