#pragma once
// The colour type lives with the other UI value types.
#include "ui/Types.h"
