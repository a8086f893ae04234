#pragma once
// The host toolbar panel (class type 17), shown in the host's plug-in view by a frame of its
// own. Only its identity is known here: a panel that redraws through that frame.
#include "ui/PelornUI.h"

namespace Qx {

class PelornToolbarUI : public PelornUI
{
public:
    explicit PelornToolbarUI(IEditor* editor, const Rect& r = {0, 0, 1, 1})
        : PelornUI(r, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_TOOLBAR, nullptr)
    {
    }
    bool isModal() const override { return controls.isModal(); }
};

} // namespace Qx
