// Pasted text of any bytes into the text boxes: the first byte picks the maximum and the cursor,
// the rest is the pasteboard's text. Pasting must keep the box's text valid UTF-8 and within its
// maximum; the same bytes then go in as keys to a multi-line editor.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Clipboard.h"
#include "base/PelornCommandScheme.h"
#include "ui/TextEdit.h"

namespace {

bool validUTF8(const std::string& s)
{
    return Qx::utf8Prefix(s, s.size()) == s.size();
}

class Info : public Qx::Graphics::EditInfo
{
public:
    Info()
    {
        charWidth = 8;
        columnGap = 1;
        rowHeight = 14;
    }
    int getCellX(const Qx::Position&, int) const override { return 0; }
    int getCellY(const Qx::Position&, int) const override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 200000) return 0;
    static bool scheme = [] {
        Qx::_commands.init();
        return true;
    }();
    (void)scheme;
    const int maximum = 1 + data[0] % 64;
    const std::string pasted(reinterpret_cast<const char*>(data + 1), size - 1);
    Qx::System::Clipboard::setText(pasted);

    Qx::PelornTextBox box(Qx::Rect{0, 0, 100, 11}, maximum, "ab", false);
    box.setCursorIndex(data[0] % 3);
    Qx::PelornKeyCode paste = Qx::PelornKeyCode::fromString("Cmd-v");
    box.keyboard(paste);
    if (!validUTF8(box.getText()) || int(box.getText().size()) > maximum) std::abort();

    Info info;
    Qx::PelornTextEdit editor;
    editor.init(Qx::Rect{0, 0, 120, 70}, Qx::PelornTextEdit::kMultiLine, "one\ntwo", false);
    editor.editInfo = &info;
    for (size_t i = 1; i + 1 < size && i < 512; i += 2) {
        Qx::PelornKeyCode key;
        key.virt = uint8_t(data[i] % 60);
        key.modifier = uint8_t(data[i] >> 4);
        key.character = data[i + 1] < 128 ? data[i + 1] : 0;
        key.typed = key.character ? uint8_t(key.character) : 255;
        editor.keyboard(key);
    }
    Qx::PelornKeyCode last = paste;
    editor.keyboard(last);
    if (editor.getCursor() > int(editor.getText().size())) std::abort();
    return 0;
}
