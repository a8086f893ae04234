#pragma once
// A 32-bit colour 0xRRGGBBAA, alpha in the low byte (255 opaque); defined once with the other
// plain UI value types.
#include "ui/Types.h"
