#pragma once
// The built-in instrument library. Its tables and the set's own loaders stand with the
// instruments; the loaders that fill the engine's synthesiser patches and guitar instruments
// are defined here, with the engine.
#include "instruments/Library.h"
