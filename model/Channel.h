#pragma once
// The settings record of one mixer channel. The song keeps 64 as its stored defaults, the shared
// state 65 live ones; records are copied whole between them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Qx {

struct XMLTag;
class CMemoryFile;
class Pelorn;
class PelornModule;
class PelornInstrument;
class Stream;

class Channel
{
public:
    // 0 = the song's records, anything else = the live records.
    using Mode = std::int32_t;

    Channel();
    Channel(const Channel&) = default;
    Channel& operator=(const Channel&) = default;
    virtual ~Channel() = default;
    // Resets everything but the speech-voice settings for channel `index`.
    virtual void clear(int index);

    // Writes the record as one `channel` element.
    void save(FILE* file) const;
    // Reads a `channel` element whose start tag has just been read; false when the file ended first.
    bool load(CMemoryFile& file, XMLTag* tag);

    bool muted() const { return (state & 1) == 0; }

    // Song delta stream: the channel record of the carried settings; returns its flags.
    int encode(Stream& stream) const;
    // The channel record that turns this record into `newer`; false when no carried setting
    // differs.
    bool diff(const Channel& newer, Stream& stream) const;
    // Applies one channel record of at most `size` bytes; returns the bytes used, 0 when the data
    // holds no complete channel record (nothing is changed then).
    int decode(const char* data, std::size_t size);

    // The records and instrument a playback context resolves for one channel of an engine.
    // Defined with the engine, which it reads.
    struct Context
    {
        Context(int channel, Pelorn& engine, Mode mode);

        PelornModule* song;
        Channel* record;              // the song's record of the channel
        PelornInstrument* instrument; // null when the record names none
        bool guitar;                  // the instrument drives a guitar model
        Channel* songRecord;
        Channel* active;   // the song's record for guitar channels, else the live one
        Channel* settings; // active, or the song's record in mode 0
        Channel* effects;  // the record whose EQ and compressor apply
    };

    std::int32_t index;
    std::int32_t panning;
    std::int32_t volume;
    std::int32_t cutoff;
    std::int32_t resonance;
    std::uint8_t state; // bit 0: audible; bit 1: mute changed by a formula
    std::uint8_t solo;
    char name[12];
    std::uint32_t colour; // 0xRRGGBBAA
    std::int32_t instrument;
    std::int32_t polyphony;
    std::int32_t master;
    std::uint32_t setting1;
    std::uint32_t setting2;
    std::int32_t depth;
    std::int32_t theta;
    std::uint32_t outputType;
    std::int32_t slave; // 1-based channel whose EQ and compressor apply; 0 = own
    float eqlow;
    float eqmid;
    float eqhigh;
    float attack;
    float release;
    float knee;
    float threshold;
    float ratio;
    float gain;
    std::int32_t reverb; // -1 = the song's or pattern's reverb setting
    float voice[8];      // voicing, aspiration, frication, dry, resonance, detune, noise, tone
    std::uint8_t flags;
};

} // namespace Qx
