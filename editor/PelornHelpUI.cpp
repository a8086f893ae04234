#include "editor/PelornHelpUI.h"

#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"

#include <cstring>

namespace Qx {

void PelornHelpUI::event(const Live::Event* e)
{
    if (!editor || !e) return;
    const uint64_t used = e->size < sizeof e->payload ? e->size : sizeof e->payload;
    switch (e->type) {
    case 10:
        visible = used > 0 && e->payload[0] != 0;
        break;
    case 7: {
        if (used < sizeof scene) break;
        uint32_t index;
        std::memcpy(&index, e->payload, sizeof index);
        const auto* shell = dynamic_cast<const PelornEditor*>(editor);
        const size_t scenes = shell ? shell->vision.video.frames.size() : 0;
        if (scenes && index >= scenes) index = uint32_t(scenes - 1);
        scene = index;
        break;
    }
    default:
        Live::status &= ~16u;
        if (editor->engine) editor->engine->live.input(e);
        break;
    }
}

} // namespace Qx
