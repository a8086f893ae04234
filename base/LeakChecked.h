#pragma once
// QX_LEAK_CHECKED is 1 in builds whose leak checker runs at exit (AddressSanitizer): such
// builds free everything they hold, where others may leave it to the system.
#if defined(__SANITIZE_ADDRESS__)
#define QX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_LEAK_CHECKED 1
#endif
#endif
