// Row processing: how a channel's cell starts, changes, delays and releases its voices.
// render thread: no allocation, no waiting (voices and groups come from the shared pools).
#include "base/Utility.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "engine/PelornNotes.h"
#include "engine/Tuning.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornInstruments.h"
#include "model/Channel.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Qx {

namespace {

constexpr int kInstruments = 262;
constexpr int kPitches = 120;
constexpr uint16_t kNotSet = 65535;
constexpr char kPolyphony[] = "ERROR: Polyphony limit reached - more than 1024 notes playing.";

// Pitch codes of a cell: 0-119 notes, 125 repeat, 126 cut, 127 off; 120-124 and negative none.
bool isNote(int pitch)
{
    return pitch >= 0 && (pitch & 127) < 120;
}
bool isCode(int pitch, int code)
{
    return pitch >= 0 && (pitch & 127) == code;
}
bool isPortamento(const PelornSubrowData& cell)
{
    return cell.type == 'G' || cell.type == 'L';
}

PelornModule* songOf(const PelornPlayback& playback)
{
    return playback.getModule();
}

// A 1-based instrument number through the song's chained sets; null for 0.
PelornInstrument* resolve(const PelornModule* song, int number)
{
    if (number <= 0) return nullptr;
    const PelornInstrument& found = song ? song->instruments.at(number - 1) : PelornInstruments::empty();
    return const_cast<PelornInstrument*>(&found);
}

// Sample s (from 1) of the song's own set for instruments below 100, else of the chained set.
PelornSample* sampleOf(const PelornModule* song, int instrument, int s)
{
    if (!song || s <= 0) return nullptr;
    const PelornInstruments* set = instrument < 100 ? &song->instruments : song->instruments.chain;
    if (!set || s > set->sampleCount()) return nullptr;
    return const_cast<PelornSample*>(&set->samples()[s - 1]);
}

// u in [0, 1) from the rendering thread's own generator (xorshift64*): std::rand takes a lock
// of the C library on every call.
double uniform()
{
    static thread_local uint64_t state = 0x9E3779B97F4A7C15ull;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return double((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
}

// The key row a voice plays: none for key 255, empty for keys past the map.
const PelornRow* keyRow(const Note& voice)
{
    if (voice.key == 255 || !voice.instrument) return nullptr;
    return &voice.instrument->keyMap.row(voice.key);
}

void forVoices(NoteGroup& group, auto&& f)
{
    for (Note* voice : group.notes)
        if (voice) f(*voice);
}

// The group at a position of the list, or null.
NoteGroup* at(NoteGroup* head, int position)
{
    for (NoteGroup* g = head; g; g = g->next, --position)
        if (position == 0) return g;
    return nullptr;
}

// The activity levels of a starting voice's instrument and sample: its starting volume, or for
// a MIDI voice its velocity scaled to 0..64.
void raiseLevels(const Note& voice, const PelornModule* song)
{
    if (!_global || !voice.frame.flags) return;
    const bool midi = voice.frame.flags & kNoteMIDI;
    const int level = midi ? (voice.velocity * 64 + 63) / 127 : int(voice.volume);
    int number = 0;
    if (const auto* S = dynamic_cast<const PelornSample*>(voice.synth); S && song) {
        const PelornSample* first = song->instruments.getSamplesPtr(voice.instrumentNumber - 1);
        if (first && S >= first && S < first + song->instruments.sampleCount()) number = int(S - first) + 1;
    }
    _global->display.raiseLevels(voice.instrumentNumber, number, level);
}

} // namespace

// ---- the voice

void Note::processRowData(int offset, bool sendsMIDI)
{
    PelornInstrument* I = instrument;
    ChannelX* R = effects;
    Channel* C = R ? R->record : nullptr;
    PelornSample* S = dynamic_cast<PelornSample*>(synth);
    const bool midiInstrument = I && I->midiOut;
    const PelornRow* K = keyRow(*this);

    if (rowFlags & kRowPitch) {
        if (R)
            for (PelornEffectX& state : R->effects)
                state.portamentoTarget = int16_t(pitch);
        increment = getIncrement(semitone(), cents());
        frame.sample.incrementWhole = int32_t(increment);
        frame.sample.incrementFraction = increment - float(frame.sample.incrementWhole);
        Pitch{int16_t(pitch)}.getString(pitchText, 0);
        pitchText[3] = 0;
    }

    if ((rowFlags & kRowInstrument) && I) {
        if (midiInstrument) {
            velocity = uint8_t(I->midiDefaultVelocity);
            volume = 64;
        } else if (S) {
            volume = uint16_t(std::clamp(S->defaultVolume, 0, 64));
        }
    }

    const bool noteOn = rowFlags & kRowNoteOn;
    if (noteOn && I && C) {
        if (midiInstrument)
            frame.flags = kNoteOn | kNoteMIDI;
        else if (synth && (!S || S->data.length > 0))
            frame.flags = kNoteOn | kNoteAudio;
        else
            frame.flags = 0;
        if (frame.flags) {
            if (_global && instrumentNumber >= 1 && instrumentNumber <= kInstruments && semitone() < kPitches)
                ++_global->display.voices[instrumentNumber - 1][semitone()];
            if (_global && C->index >= 0 && C->index < 64)
                Qx::snprintf(_global->display.noteTexts[64 + C->index], 9, " +%2s%02X%02u", I->label,
                             unsigned(semitone()), unsigned(C->index + 1));
        }
        prepare();
        baseIncrement = increment;
        const bool isAudio = (frame.flags & (kNoteOn | kNoteAudio)) == (kNoteOn | kNoteAudio) && synth;

        if (K && K->volume != kNotSet) {
            const int v = int8_t(K->volume);
            if (frame.flags & kNoteMIDI) {
                velocity = uint8_t(std::clamp(v, 0, 127));
                volume = 64;
            } else {
                volume = uint16_t(std::clamp(v, 0, 64));
            }
        }
        if (I->volumeSwing != 0) volume = uint16_t(swing(volume, I->volumeSwing));

        const int ownCutoff = I->cutoffOf(layer), ownResonance = I->resonanceOf(layer);
        cutoff = uint8_t(ownCutoff != -1 ? ownCutoff : C->cutoff);
        resonance = uint8_t(ownResonance != -1 ? ((ownResonance % 16) * 128) / 15 : C->resonance);

        if (K && K->panning != kNotSet)
            panning = K->panning;
        else if (I->defaultPanning != -1)
            panning = uint16_t(I->defaultPanning);
        else if (isAudio && S && S->defaultPanning != -1)
            panning = uint16_t(S->defaultPanning);
        else
            panning = uint16_t(C->panning);

        int d;
        if (K && K->depth != kNotSet)
            d = K->depth;
        else if (I->defaultDepth != -1)
            d = I->defaultDepth;
        else if (isAudio && S && S->defaultDepth != -1)
            d = S->defaultDepth;
        else
            d = C->depth;
        depth = uint16_t(int8_t(d));

        if (I->defaultRotation != -1)
            rotation = uint8_t(I->defaultRotation);
        else if (isAudio && S && S->defaultRotation != -1)
            rotation = uint8_t(S->defaultRotation);
        else
            rotation = uint8_t(C->theta);

        if (const int w = I->panningSwing; w != 0) {
            int p = swing(panning & 127, w);
            p += int(uniform() * (2 * std::abs(w) + 1)) - std::abs(w);
            panning = uint16_t(std::clamp(p, 0, 64));
        }
    }

    if ((rowFlags & kRowPitch) && I && I->pitchSeparation != 0)
        pitchPanning = int8_t(((semitone() - I->pitchCentre) * I->pitchSeparation) / 8);

    if (cell.volume <= 64 && !((frame.flags & kNoteReleased) && releaseAction == 0)) {
        if ((frame.flags & kNoteMIDI) && noteOn)
            velocity = uint8_t(cell.volume);
        else
            volume = cell.volume;
        rowFlags |= kRowVolume;
        if (I && I->volumeSwing != 0) volume = uint16_t(swing(volume, I->volumeSwing));
    }

    if (noteOn && I && I->cutoffOf(layer) != -1 && I->filterDynamics == 0)
        cutoff = uint8_t(std::clamp(cutoff + (volume * I->filterVelocity) / 64, 0, 127));

    // Positions 0-64 replace the value and clear the other column's flag bits; 128-65534 keep
    // the position and set the flag bits.
    auto column = [this](uint16_t value, uint16_t& target, uint16_t& other) {
        if (value >= 128 && value != kNotSet) {
            target = uint16_t((target & 127) | (value & ~127));
            rowFlags |= kRowPanning;
        } else if (value <= 64) {
            target = value;
            other &= 127;
            rowFlags |= kRowPanning;
        }
    };
    column(cell.panning, panning, depth);
    column(cell.depth, depth, panning);

    if (noteOn && R && R->speech)
        for (Larynth::Voice& speaker : R->speechVoices)
            speaker.noteOn();
    if (R) R->processEffects(*this);

    frame.gains[0] = float(volumeLeft) * 0x1p-24f;
    frame.gains[1] = float(volumeRight) * 0x1p-24f;
    if (R && sendsMIDI) processMIDI(*R, offset);
}

// ---- the group

void NoteGroup::processRelease()
{
    forVoices(*this, [](Note& v) { v.processRelease(); });
}

NoteGroup* NoteGroup::processRow(PelornPlayback& playback, ChannelX& runtime, int offset,
                                 const PelornSubrowGroup& cells, int pattern)
{
    Note* first = notes[0];
    if (!first) return nullptr;
    const PelornSubrow* cell = cells.cell;
    // A group without a pending delay has nothing to do again.
    if (!cell && !delayed) return nullptr;
    PelornModule* song = songOf(playback);

    Channel* live = runtime.record;
    Channel* record = live;
    if (live && live->index != 64 && song && live->index >= 0 && live->index < PelornModule::kChannels)
        record = &song->channels[live->index];
    const PelornSubrow* source = cells.linked ? cells.linked : cell;
    const uint32_t stage = playback.engine ? playback.engine->stage : 0;
    forVoices(*this, [&](Note& v) {
        if (cell) {
            v.cell.pitch = cell->pitch;
            v.cell.instrument = source->instrument;
            v.cell.volume = source->volume;
            v.cell.panning = source->panning;
            v.cell.depth = source->depth;
            v.cell.type = source->type;
            v.cell.parameter[0] = source->parameter[0];
            v.cell.parameter[1] = source->parameter[1];
            if (pattern >= 0) {
                v.patternIndex = uint16_t(pattern);
                v.cell.index = cell->index;
            }
        }
        v.effects = &runtime;
        v.channelRecord = record;
        v.rowFlags = uint16_t(stage);
    });

    // Delays: "S" Dx on the cell, "+" on the cell, or "S" Dx as the key row's default effect.
    const PelornSubrowData& c = first->cell;
    const int high = HexValues[uint8_t(c.parameter[0])], low = HexValues[uint8_t(c.parameter[1])];
    const bool digits = high >= 0 && low >= 0;
    PelornEffectX& second = runtime.effects[1];
    const bool cellDelay =
        c.type == 'S' && (digits ? high == 0xD : (second.memory[uint8_t('S')].value >> 4) == 0xD);
    const bool plusDelay = c.type == '+';
    const PelornRow* delayRow = nullptr;
    if (c.instrument.number != 0 && (isNote(c.pitch) || isCode(c.pitch, 125))) {
        const PelornRow& row = resolve(song, c.instrument.number)->keyMap.row(c.pitch & 127);
        const int v = row.parameterValue();
        if (static_cast<const PelornSubrowData&>(row).type == 'S' && v >= 0xD0 && v <= 0xDF) delayRow = &row;
    }
    if (!delayed) {
        if (cellDelay || plusDelay || delayRow) {
            int ticks = 0;
            if (cellDelay) ticks = second.remember('S', uint8_t(digits ? c.parameterValue() : 0)) & 15;
            if (plusDelay) ticks += second.remember('+', uint8_t(c.parameterValue()));
            if (delayRow) ticks += runtime.effects[0].remember('S', uint8_t(delayRow->parameterValue())) & 15;
            // Counted modulo 256; a delay longer than its row ends when the next row comes.
            delay = uint8_t(ticks);
            delayed = true;
            forVoices(*this, [](Note& v) { v.frame.flags |= kNoteDelayed; });
            return nullptr;
        }
    } else if (delay >= 1) {
        --delay;
        return nullptr;
    } else {
        delay = 255;
        delayed = false;
        forVoices(*this, [](Note& v) { v.frame.flags &= uint8_t(~kNoteDelayed); });
    }

    // The channel's instrument plays the notes and repeats of the channel.
    const int pitch = c.pitch;
    const bool repeat = isCode(pitch, 125);
    if (live && live->instrument != 0) {
        const uint16_t number = (isNote(pitch) || repeat) ? uint16_t(live->instrument) : 0;
        forVoices(*this, [number](Note& v) { v.cell.instrument.number = number; });
    } else if (repeat) {
        const uint16_t number = uint16_t(first->instrumentNumber);
        forVoices(*this, [number](Note& v) { v.cell.instrument.number = number; });
    }
    const int number = c.instrument.number;
    const bool portamento = isPortamento(c);
    // Tone portamento slides the running voice of the same instrument; another instrument starts
    // a note of its own.
    const bool slides = portamento && (number == 0 || number == first->instrumentNumber);
    const bool hasPitchCode = pitch >= 0 && !((pitch & 127) >= 120 && (pitch & 127) <= 124);

    // The old voices, kept aside for the new-note action.
    NoteGroup* copy = nullptr;
    if (number != 0 && hasPitchCode && !slides) {
        copy = _global ? _global->groupPool.allocate() : nullptr;
        Note* voice = copy ? _global->notePool.allocate() : nullptr;
        if (!voice) {
            if (copy) _global->groupPool.release(copy);
            if (_global) _global->notify(kPolyphony, Listener::Message, 1.0f);
            return nullptr;
        }
        copy->notes[0] = voice;
        *copy = *this;
        copy->notes[0]->playback = &playback;
        playbackIndex = uint32_t(playback.index);
    }

    PelornInstrument* instrument = number != 0 ? resolve(song, number) : nullptr;
    forVoices(*this, [&](Note& v) {
        v.rowFlags |= kRowEvent;
        if (number != 0) {
            v.rowFlags |= kRowInstrument;
            v.instrumentNumber = int16_t(number);
            v.instrument = instrument;
            v.layer = -1;
        }
    });
    if (repeat && !portamento) forVoices(*this, [](Note& v) { v.rowFlags |= kRowNoteOn; });

    if (PelornInstrument* I = first->instrument) {
        // The releasing row stays with the voices: the guitar and speech release by it.
        const uint16_t rowPitch = uint16_t(pitch), rowVolume = c.volume;
        if (isCode(pitch, 126)) {
            forVoices(*this, [=](Note& v) {
                std::memcpy(v.pitchText, "^^^", 4);
                v.rowPitch = rowPitch;
                v.rowVolume = rowVolume;
                v.cut(false);
            });
        } else if (isCode(pitch, 127)) {
            forVoices(*this, [=](Note& v) {
                std::memcpy(v.pitchText, "===", 4);
                v.rowPitch = rowPitch;
                v.rowVolume = rowVolume;
                v.off(false);
            });
        } else if (isNote(pitch) && !(first->hasPitch() && slides)) {
            const uint8_t key = uint8_t(pitch & 127);
            forVoices(*this, [key](Note& v) { v.key = key; });
            const PelornRow& row = I->keyMap.row(key);
            const bool plays = isNote(row.pitch);
            if (plays && !(first->hasPitch() && isPortamento(row))) {
                const int cents = (pitch & 0xFF) < 121 ? (pitch >> 8) & 0xFF : 0;
                int16_t played = int16_t((row.pitch & 127) | (cents << 8));
                // A key row may carry cents of its own (a scale of other than 100 cents a key):
                // they add to the cell's.
                if (const int keyCents = (row.pitch >> 8) & 0xFF;
                    keyCents > 0 && keyCents < 100 && cents < 100) {
                    const int total = std::min((row.pitch & 127) * 100 + keyCents + cents, 119 * 100 + 99);
                    played = int16_t(total / 100 | (total % 100) << 8);
                }
                if (played < 0) {
                    processRelease();
                } else {
                    forVoices(*this, [played](Note& v) {
                        v.pitch = uint16_t(played);
                        v.rowPitch = v.rowVolume = 65535;
                        v.rowFlags |= kRowNoteOn | kRowPitch;
                    });
                }
            }
        }
    }

    // Sample layers: one voice per sample that the key map gives for the key and velocity.
    const bool noteOn = first->rowFlags & kRowNoteOn;
    if (noteOn && first->instrument) {
        PelornInstrument* I = first->instrument;
        if (!I->midiOut && first->key < 255) {
            const uint8_t velocity = uint8_t(c.volume <= 64 ? c.volume : 64);
            forVoices(*this, [velocity](Note& v) { v.velocity = velocity; });
            for (int k = 0; k < kVoices; ++k) {
                const int s = I->sample(first->key, velocity, k);
                if (s == 0) {
                    if (notes[k]) notes[k]->synth = nullptr, notes[k]->layer = -1;
                    if (k > 0 && notes[k]) {
                        _global->notePool.release(notes[k]);
                        notes[k] = nullptr;
                    }
                    continue;
                }
                if (k > 0) {
                    if (!notes[k]) {
                        notes[k] = _global ? _global->notePool.allocate() : nullptr;
                        if (!notes[k]) continue;
                        notes[k]->playback = &playback;
                    }
                    *notes[k] = *first;
                    notes[k]->playback = &playback;
                }
                notes[k]->synth = sampleOf(song, number != 0 ? number : first->instrumentNumber, s);
                notes[k]->layer = int16_t(I->layerOf(s));
            }
        } else {
            forVoices(*this, [](Note& v) { v.synth = nullptr, v.layer = -1; });
        }
    }

    const bool sendsMIDI = !(playback.engine && playback.engine->isOffline);
    // The row's effects read the song's unit of the sample offset before the first tick sets it.
    const bool offsetInFrames = song && song->offsetInFrames;
    const uint8_t offsetPastEnd = song ? song->offsetPastEnd : 0;
    forVoices(*this, [offset, sendsMIDI, offsetInFrames, offsetPastEnd](Note& v) {
        v.offsetInFrames = offsetInFrames;
        v.offsetPastEnd = offsetPastEnd;
        v.processRowData(offset, sendsMIDI);
    });
    if (noteOn && first->instrument) forVoices(*this, [song](const Note& v) { raiseLevels(v, song); });
    forVoices(*this, [](Note& v) { v.rowFlags &= uint16_t(~(kRowNoteOn | kRowEvent)); });
    if (first->instrument && noteOn) return copy;
    if (copy && _global) _global->groupPool.release(copy);
    return nullptr;
}

// ---- the channel list

void Notes::processRow(PelornPlayback& playback, const PelornModule& song, int offset, int group,
                       const PelornSubrow* cell, int pattern)
{
    // Past-note actions on the groups behind the addressed one.
    bool past = false;
    if (cell) {
        int action = -1;
        for (int a = 0; a < 3 && action < 0; ++a)
            if (cell->hasEffect('S', 7, a)) action = a;
        if (action >= 0) {
            past = true;
            int position = 0;
            for (NoteGroup* g = head; g; g = g->next, ++position) {
                if (group >= 0 && position <= group) continue;
                forVoices(*g, [action](Note& v) {
                    if (action == 0) v.cut(false);
                    if (action == 1) v.off(false);
                    if (action == 2) v.fade(false);
                });
            }
        }
    }

    // The runtime of the container that holds this list; the private channel otherwise.
    const int own = playback.channelOf(*this);
    const int channel = own >= 0 ? own : PelornPlayback::kChannels - 1;
    ChannelX* runtime = playback.notes[channel].runtime;
    if (!runtime) return;

    // A linked channel plays its lead channel's cell on the same row, with its own pitch. The
    // record names the lead from 1; 0, or a number that names no channel, is the channel itself.
    PelornSubrowGroup cells{cell, nullptr};
    const int slave = runtime->record ? runtime->record->slave : 0;
    const int lead = slave >= 1 && slave <= 64 ? slave - 1 : channel;
    if (cell && lead != channel) {
        const PelornPattern* p =
            pattern >= 0 && pattern < PelornModule::kPatterns ? &song.patterns[pattern] : playback.pattern;
        if (p) cells.linked = p->getRow(lead, playback.row, pattern < 0 ? cell->index : 0);
    }

    const int position = std::max(group, 0);
    NoteGroup* target = at(head, position);
    if (!target) return;
    if (cell && target->delayed) {
        // The next row came before the delay ran out: the waiting row plays now, at the end of
        // its own row, and the new cell follows it.
        target->delay = 0;
        processRow(playback, song, offset, group, nullptr, -1);
        target = at(head, position);
        if (!target) return;
    }
    NoteGroup* copy = target->processRow(playback, *runtime, offset, cells, pattern);
    if (!copy) return;

    Note* old = copy->notes[0];
    const bool released = old && (old->frame.flags & kNoteReleased);
    if (old && (old->frame.flags & (kNoteOn | kNoteReleased))) {
        if (!past && !released) copy->processRelease();
        // A new note cuts the voice it replaces also while that is released (a key-off's fade
        // would ring under every later note): its gain glides to 0 within a few ms.
        if (!past && released && old->instrument && !old->instrument->midiOut &&
            old->instrument->newNoteAction == 0)
            forVoices(*copy, [](Note& v) { v.cut(true); });
        if (old->instrument && old->instrument->midiOut && old->instrument->newNoteAction == 1)
            forVoices(*copy, [](Note& v) { v.frame.flags = 0; }); // sounds on its device, forgotten here
        else
            push_back(*copy);
    }

    Note* fresh = target->notes[0];
    if (!past && !released && fresh && old) {
        PelornInstrument* I = fresh->instrument;
        // Envelope carry: the new voices go on where the old ones stood.
        if (I && fresh->instrumentNumber == old->instrumentNumber)
            for (int e = 0; e < 4; ++e) {
                if (!I->envelopes[e].carry) continue;
                for (int k = 0; k < NoteGroup::kVoices; ++k)
                    if (target->notes[k] && copy->notes[k])
                        target->notes[k]->envelopes[e] = copy->notes[k]->envelopes[e];
            }
        // Duplicate check against the other groups of the same instrument.
        if (fresh->frame.flags != 0 && I) {
            const int check = I->duplicateCheck;
            int index = 0;
            for (NoteGroup* g = head; g; g = g->next, ++index) {
                Note* v = g->notes[0];
                if (index == position || !v || v->instrumentNumber != fresh->instrumentNumber) continue;
                bool match = false;
                if (check == 1) match = v->pitch == fresh->pitch;
                if (check == 2)
                    match = I->keyMap.keySample(v->semitone()) == I->keyMap.keySample(fresh->semitone());
                if (check == 3) match = true;
                if (!match) continue;
                forVoices(*g, [action = I->duplicateAction](Note& n) {
                    if (action == 0) {
                        if (n.frame.flags) std::memcpy(n.pitchText, "^^^", 4);
                        n.cut(false);
                    } else if (action == 1) {
                        if (n.frame.flags) std::memcpy(n.pitchText, "===", 4);
                        n.off(false);
                    } else if (action == 2) {
                        n.fade(false);
                    }
                });
            }
        }
    }
    if (_global) _global->groupPool.release(copy);
}

// ---- the context's pass-throughs

void PelornPlayback::processSubrow(int channel, const PelornModule& song, int offset, int group,
                                   const PelornSubrow* cell, int pattern)
{
    if (channel < 0 || channel >= kChannels) return;
    notes[channel].list.processRow(*this, song, offset, group, cell, pattern);
}

void PelornPlayback::processRow(int channel, const PelornModule& song, int offset, int group,
                                const PelornRow* row, int pattern)
{
    processSubrow(channel, song, offset, group, row, pattern);
}

} // namespace Qx
