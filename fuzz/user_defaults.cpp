// The user defaults' property-list reader on any bytes. What it reads, written and read again,
// writes the same text.
#include <cstdint>
#include <string>

#include "platform/foundation/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    const auto read = Platform::Foundation::readPropertyList(data, size);
    if (!read) return 0;
    const std::string once = Platform::Foundation::writePropertyList(*read);
    const auto again =
        Platform::Foundation::readPropertyList(reinterpret_cast<const uint8_t*>(once.data()), once.size());
    if (!again || Platform::Foundation::writePropertyList(*again) != once) __builtin_trap();
    return 0;
}
