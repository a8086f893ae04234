/*
 * Defines the shared bundle reference, null until it is assigned.
 */
#include "platform/vstgui/BundleRef.h"

namespace VSTGUI {

CFBundleRef gBundleRef = nullptr;

} // namespace VSTGUI
