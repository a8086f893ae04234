#include "engine/Guitar.h"

namespace Qx {

const Guitar::Preset Guitar::presets[Guitar::kPresetCount] = {
    {"acoustic", {}}, {"classical", {}}, {"flamenco1", {}},    {"flamenco2", {}}, {"nylon", {}},
    {"steel1", {}},   {nullptr, {}},     {"steel2", {}},       {"bass", {}},      {"banjo", {}},
    {"mandolin", {}}, {"electric", {}},  {"semiacoustic", {}}, {"solidbody", {}}, {"overdrive", {}},
    {"metal", {}},    {"thrash", {}},    {"rock", {}},         {"slide", {}},
};

} // namespace Qx
