#include "model/Channel.h"

#include <cstdio>
#include <cstring>

#include "editor/Palette.h"

namespace Qx {

Channel::Channel()
{
    static const float kVoice[8] = {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 12000.0f};
    for (int i = 0; i < 8; ++i)
        voice[i] = kVoice[i];
    Channel::clear(0);
}

void Channel::clear(int channel)
{
    index = channel;
    master = channel;
    panning = 32;
    volume = 64;
    cutoff = 127;
    resonance = 0;
    state = 1;
    solo = 0;
    char text[32];
    std::snprintf(text, sizeof text, "Channel %d", channel + 1);
    std::memcpy(name, text, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    colour = COLOUR_WHITE;
    instrument = 0;
    polyphony = 1;
    setting1 = 1;
    setting2 = 0;
    depth = 0;
    theta = 0;
    outputType = 2;
    slave = 0;
    eqlow = eqmid = eqhigh = 64.0f;
    attack = 5.0f;
    release = 5.0f;
    knee = 10.0f;
    threshold = 60.0f;
    ratio = 0.0f;
    gain = 64.0f;
    reverb = -1;
    flags = 0;
}

} // namespace Qx
