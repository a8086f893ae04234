/*
 * Creates a file selector for a Qx frame by handing on its CFrame, or a null one without a frame.
 */
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/IFrame.h"

namespace VSTGUI {

CNewFileSelector* CNewFileSelector::create(Qx::IFrame* frame, Style style)
{
    return create(frame ? frame->ptr() : static_cast<CFrame*>(nullptr), style);
}

} // namespace VSTGUI
