#pragma once
// The bundle the kit loads its resources from; the host view points it at the component's.
#include "platform/foundation/CoreFoundation.h"

namespace VSTGUI {

extern CFBundleRef gBundleRef;

} // namespace VSTGUI
