/*
 * Resets one channel record to its defaults, writes the settings that differ from them as a single
 * XML tag, and reads such a tag back. Loading clears the record first, so whatever saving left out
 * returns as the default; the constants in save must therefore match those in clear. Some members
 * are not written: master is one, so a loaded channel is its own master until other code groups
 * it.
 */
#include "model/Channel.h"

#include <cstdio>
#include <cstring>

#include "base/MemoryFile.h"
#include "base/Palette.h"
#include "base/Utility.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

Channel::Channel()
{
    // The voice values are set here and not in clear, so clearing or loading a record keeps them.
    static const float kVoice[8] = {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 12000.0f};
    for (int i = 0; i < 8; ++i)
        voice[i] = kVoice[i];
    Channel::clear(0);
}

void Channel::clear(int channel)
{
    index = channel;
    // A cleared channel is a group of its own: with master equal to index and polyphony 1,
    // Annotation::check computes index + 1 - 1 and leaves the corner where it is.
    master = channel;
    panning = 32;
    volume = 64;
    cutoff = 127;
    resonance = 0;
    state = 1;
    solo = 0;
    // 64-bit, so that a document's largest index cannot overflow.
    Qx::snprintf(name, sizeof name - 1, "Channel %lld", static_cast<long long>(channel) + 1);
    name[sizeof name - 1] = '\0';
    colour = COLOUR_WHITE.value;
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

void Channel::save(FILE* file) const
{
    XMLTag tag("channel", XMLTag::Empty);
    tag.add("index", index);
    struct IntField
    {
        const char* name;
        std::int32_t value, cleared;
    };
    const IntField ints[] = {
        {"panning", panning, 32},    {"volume", volume, 64},        {"cutoff", cutoff, 127},
        {"resonance", resonance, 0}, {"instrument", instrument, 0}, {"polyphony", polyphony, 1},
        {"slave", slave, 0},
    };
    for (const IntField& f : ints)
        if (f.value != f.cleared) tag.add(f.name, f.value);
    struct RealField
    {
        const char* name;
        float value, cleared;
    };
    const RealField reals[] = {
        {"eqlow", eqlow, 64.0f},  {"eqmid", eqmid, 64.0f},         {"eqhigh", eqhigh, 64.0f},
        {"attack", attack, 5.0f}, {"release", release, 5.0f},      {"knee", knee, 10.0f},
        {"ratio", ratio, 0.0f},   {"threshold", threshold, 60.0f}, {"gain", gain, 64.0f},
    };
    // Exact comparison is enough here, because an untouched field holds the very constant that
    // clear stored.
    for (const RealField& f : reals)
        if (f.value != f.cleared) tag.add(f.name, double(f.value), "%f");
    if (reverb != -1) tag.add("reverb", reverb);
    if (muted()) tag.add("mute", "1");
    if (solo != 0) tag.add("solo", solo);
    tag.add("name", name);
    if (colour != COLOUR_WHITE.value) tag.add("colour", static_cast<std::int32_t>(colour));
    putXMLTag(file, tag, true, true);
}

bool Channel::load(CMemoryFile& file, XMLTag* tag)
{
    int channel = 0;
    tag->getValue("index", &channel);
    // The reset has to precede the other reads, or it would wipe them. A tag without an index
    // becomes channel 0.
    clear(channel);
    tag->getValue("panning", &panning);
    tag->getValue("volume", &volume);
    tag->getValue("cutoff", &cutoff);
    tag->getValue("resonance", &resonance);
    tag->getValue("instrument", &instrument);
    tag->getValue("polyphony", &polyphony);
    tag->getValue("slave", &slave);
    tag->getValue("reverb", &reverb);
    tag->getValue("eqlow", &eqlow);
    tag->getValue("eqmid", &eqmid);
    tag->getValue("eqhigh", &eqhigh);
    tag->getValue("attack", &attack);
    tag->getValue("release", &release);
    tag->getValue("knee", &knee);
    tag->getValue("ratio", &ratio);
    tag->getValue("threshold", &threshold);
    tag->getValue("gain", &gain);
    int value = 0;
    // The flag is stored inverted: mute 1 gives state 0, while a missing mute or 0 gives state 1.
    state = tag->getValue("mute", &value) && value != 0 ? 0 : 1;
    if (tag->getValue("solo", &value)) solo = value != 0;
    tag->getValue("name", name, sizeof name); // cut to 11 characters
    if (tag->getValue("colour", &value)) colour = static_cast<std::uint32_t>(value);
    colour |= 0xFF; // colours are opaque once read
    // A self-closing tag has no content. Otherwise reading moves on to the closing tag, so that
    // the caller does not continue inside this channel.
    if (tag->kind == XMLTag::Empty) return true;
    return Element::skipTo(file, "channel");
}

} // namespace Qx
