// Random typing into the code text box with the keyword pop-up and the address and label
// recognition running: two bytes per key (kind, value). Whatever arrives, nothing crashes, the
// cursor stays inside the text, the completion is a continuation of a reference key and the
// labels and addresses found lie inside the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/PelornCommandScheme.h"
#include "formula/FormulaHelp.h"
#include "fuzz/FuzzSupport.h"
#include "panels/PelornCodeEdit.h"
#include "pattern/PelornEditInfo.h"

namespace {

struct Rig
{
    Rig()
    {
        QxFuzz::scratch();
        Qx::_commands.init();
        info.charWidth = 8;
        info.rowHeight = 12;
        static_cast<Qx::Graphics::EditInfo&>(info).charWidth = 8;
        static_cast<Qx::Graphics::EditInfo&>(info).rowHeight = 12;
    }
    Qx::PelornEditInfo info;
};

// Virtual keys the box treats on their own: Back, Tab, Return, Escape, the arrows, End, Home,
// Enter and Delete.
constexpr uint8_t kKeys[] = {1, 2, 4, 6, 9, 10, 11, 12, 13, 14, 19, 22};

void check(const Qx::PelornCodeEdit& box)
{
    const std::string& text = box.getText();
    const int n = int(text.size());
    if (box.cursorIndex() < 0 || box.cursorIndex() > n) __builtin_trap();
    if (box.matches.size() > size_t(Qx::FormulaHelp::kEntryCount)) __builtin_trap();
    for (const Qx::Syntax::Match& m : box.matches)
        if (!m.row || !m.row->key) __builtin_trap();
    for (int pos = -1; pos <= n + 1; ++pos) {
        int start = -1;
        if (int length = Qx::Code::labelAt(text, pos, &start))
            if (start < 0 || start + length > n || text[size_t(start)] != '@') __builtin_trap();
        start = -1;
        if (int length = Qx::Code::addressAt(text, pos, &start))
            if (start < 0 || start + length > n) __builtin_trap();
    }
    std::string token;
    box.getToken(token, box.cursorIndex(), true);
    if (token.size() > size_t(n) + 1) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    Qx::PelornCodeEdit box;
    box.init(Qx::Rect{0, 0, 400, 200}, Qx::PelornTextEdit::kMultiLine, "", false);
    box.editInfo = &rig.info;
    for (size_t i = 0; i + 1 < size && i < 2048; i += 2) {
        Qx::PelornKeyCode key;
        const uint8_t kind = data[i], value = data[i + 1];
        if (kind & 1) {
            key.virt = kKeys[value % sizeof kKeys];
            key.modifier = uint8_t(kind >> 4) & 15;
        } else {
            key.character = value;
            key.typed = value;
        }
        box.keyboard(key);
        if ((kind & 6) == 6) box.mouse(Qx::Point{value % 400, (kind >> 3) % 200}, 1);
        check(box);
    }
    return 0;
}
