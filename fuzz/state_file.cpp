// A state file (XML property list) as the host library reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/qxhost/StateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    CFMutableDictionaryRef state = QxHost::stateFromXML(reinterpret_cast<const char*>(data), size, error);
    if (!state) return 0;
    // What was read is written again and reads back.
    std::string xml;
    if (!QxHost::stateToXML(state, xml, error)) __builtin_trap();
    CFMutableDictionaryRef again = QxHost::stateFromXML(xml.data(), xml.size(), error);
    if (!again || CFDictionaryGetCount(again) != CFDictionaryGetCount(state)) __builtin_trap();
    CFRelease(again);
    CFRelease(state);
    return 0;
}
