// What another program puts on the drag pasteboard: file URLs one per line and a text, read
// into the drop's items as a frame receives them.
#include <cstdint>
#include <string>

#include "platform/cocoa/Pasteboard.h"
#include "platform/vstgui/CDragContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    using Platform::Cocoa::Pasteboard;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses what the drag holds; the rest is its data.
    const uint8_t kind = size ? data[0] : 0;
    const std::string payload = size ? bytes.substr(1) : "";
    Pasteboard& board = Pasteboard::drag();
    board.clearContents();
    if (kind & 1) board.setData(Pasteboard::kTypeFileURL, payload);
    if (kind & 2) board.setData(Pasteboard::kTypeString, payload);
    VSTGUI::CDragContainer drag;
    int32_t itemSize = 0, type = 0;
    int32_t count = 0;
    for (const void* item = drag.first(itemSize, type); item; item = drag.next(itemSize, type)) {
        if (itemSize < 0 || size_t(itemSize) > size) __builtin_trap();
        ++count;
    }
    if (count != drag.getCount()) __builtin_trap();
    return 0;
}
