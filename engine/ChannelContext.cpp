#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornMIDI.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornInstruments.h"
#include "model/Channel.h"
#include "model/PelornModule.h"

namespace Qx {

namespace {
// Record s - 1 of a table of n records; null for a number that names none.
Channel* slaveRecord(Channel* table, int n, int s)
{
    return s >= 1 && s <= n ? &table[s - 1] : nullptr;
}
} // namespace

Channel::Context::Context(int channel, Pelorn& engine, Mode mode)
    : song(&engine.song), record(nullptr), instrument(nullptr), guitar(false), songRecord(nullptr),
      active(nullptr), settings(nullptr), effects(nullptr)
{
    // Channel 64 (auditions) has a live record but no song record.
    Channel* live =
        _global && channel >= 0 && channel < Global::kChannels ? &_global->channels[channel] : nullptr;
    if (channel >= 0 && channel < PelornModule::kChannels) record = &song->channels[channel];
    songRecord = record;
    if (record && record->instrument != 0) {
        // Past the set (or negative), the set gives its empty instrument.
        instrument = const_cast<PelornInstrument*>(record->instrument > 0
                                                       ? &song->instruments.at(record->instrument - 1)
                                                       : &PelornInstruments::empty());
        guitar = instrument->midiOut && instrument->midiPortIndex == MIDI::IO::kInternal &&
                 (instrument->midiChannel == 2 || instrument->midiChannel == 3);
    }
    active = guitar ? record : live;
    if (mode != 0) {
        settings = active;
        // A slave that names no record leaves the channel's own settings in force.
        Channel* slave =
            active && _global ? slaveRecord(_global->channels, Global::kChannels, active->slave) : nullptr;
        effects = slave ? slave : active;
    } else {
        settings = record;
        Channel* slave =
            record ? slaveRecord(song->channels, PelornModule::kChannels, record->slave) : nullptr;
        effects = slave ? slave : record;
    }
}

} // namespace Qx
