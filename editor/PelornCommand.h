#pragma once
// Command numbers handled by the dispatchers of the editor and its panels; the numbers and the
// key scheme stand in the base floor so that the widgets resolve keys too.
#include "base/PelornCommandScheme.h"
