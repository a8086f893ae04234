// The placing stage of the MIDI file import: each list gets a block of adjacent pattern channels,
// one per simultaneous voice, and its events are written into the cells of the laid-out song at
// the row and subrow of their time.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Palette.h"
#include "engine/MIDIFile.h"
#include "engine/MIDIKeys.h"
#include "engine/Pelorn.h"
#include "formula/FormulaValue.h"
#include "import/MIDIImport.h"
#include "instruments/Library.h"
#include "model/PelornModule.h"
#include "model/PelornSelection.h"

namespace Qx::StandardMIDI {

namespace {

constexpr int kChannels = PelornModule::kChannels;
constexpr int kNoteOff = 127;
constexpr int kLibraryBase = 100;

// Most notes of a list sounding at once, over all its MIDI channels together.
int polyphonyOf(const MidiTrack& list)
{
    uint8_t last[128] = {};
    int sounding = 0, most = 0;
    for (const MidiEvent& e : list.events) {
        if ((e.kind & 0xF0) != 0x90) continue;
        const uint8_t n = e.data[0] & 0x7F, v = e.data[1];
        if (v > 0 && last[n] == 0) most = std::max(most, ++sounding);
        if (v == 0 && last[n] > 0) --sounding;
        last[n] = v;
    }
    return most;
}

bool emptyParameter(const PelornSubrowData& d)
{
    return d.parameterValue() == 0;
}

void setParameter(PelornSubrowData& d, char type, int value)
{
    d.type = type;
    d.parameter[0] = HexString[value & 255][0];
    d.parameter[1] = HexString[value & 255][1];
}

// Where one event lands.
struct Place
{
    int pattern;
    int row;
    int subrow;
};

// The placing of one list.
struct ListPlacer
{
    Pelorn& engine;
    PelornModule& song;
    const PelornPlaylist& timeline;
    const MidiTrack& list;
    int listIndex;
    MIDIChannels state;
    int8_t voiceOf[128];
    int program = 0;

    ListPlacer(Pelorn& e, PelornModule& s, const PelornPlaylist& t, const MidiTrack& l, int index)
        : engine(e), song(s), timeline(t), list(l), listIndex(index)
    {
        std::memset(voiceOf, -1, sizeof voiceOf);
        state.voiceCount = std::min(l.polyphony, MIDIChannels::kVoices);
    }

    // False when the time lies past the timeline: the rest of the list is dropped.
    bool locate(uint32_t time, double scale, Place& place) const
    {
        const double t = double(time) * scale + 0.0001;
        if (!(t < double(timeline.length))) return false;
        int slot = int(t);
        const double f = t - slot;
        const double speed = timeline.slots[slot].speed;
        const double s = f * speed + 0.5;
        int subrow = 0;
        if (s >= speed) {
            if (++slot >= timeline.length) return false;
        } else if (s > 0) {
            subrow = int(s);
        }
        const PelornPlaylist::Slot& at = timeline.slots[slot];
        if (at.source >= PelornOrder::kEntries) return false;
        const int pattern = song.order.entries[at.source].layer[0];
        if (pattern < 0 || pattern >= PelornModule::kPatterns) return false;
        place = {pattern, at.row, subrow};
        return true;
    }

    PelornRow& cell(const Place& p, int channel)
    {
        return song.patterns[p.pattern].tracks[channel].cells[p.row];
    }

    // The data an event starts from: the row's own fields for subrow 0, else a copy of that
    // extra subrow or unset data.
    static PelornSubrow target(const PelornRow& row, int subrow)
    {
        PelornSubrow data(subrow);
        if (subrow == 0) {
            data = static_cast<const PelornSubrow&>(row);
        } else if (const PelornSubrow* extra = row.findSubrow(subrow)) {
            data = *extra;
        }
        data.index = int16_t(subrow);
        return data;
    }

    int voice(int note)
    {
        if (voiceOf[note] >= 0) return voiceOf[note];
        if (state.voiceCount == 0) return -1;
        int found = -1;
        for (int i = 0; i < state.voiceCount && found < 0; i++)
            if (state.voices[i].sounding && state.voices[i].note == note) found = i;
        if (found < 0) {
            for (int i = 0; i < state.voiceCount; i++) {
                const MIDIChannels::Voice& v = state.voices[i];
                if (v.sounding) continue;
                if (found < 0) {
                    found = i;
                    continue;
                }
                const MIDIChannels::Voice& best = state.voices[found];
                if (v.note >= 0 && best.note < 0)
                    found = i;
                else if (std::abs(v.note - note) < std::abs(best.note - note))
                    found = i;
            }
        }
        voiceOf[note] = int8_t(found);
        return found;
    }

    int instrumentFor(uint8_t kind) const
    {
        if ((kind & 15) == 9) return engine.library.find("DR") + kLibraryBase;
        // A program the library has no instrument for plays the nearest one below it that it
        // has, rather than nothing.
        for (int p = program & 127; p >= 0; p--) {
            const char* code = Library::GMLibraryMap[p];
            const int index = code ? engine.library.find(code) : -1;
            if (index >= 0) return index + kLibraryBase;
        }
        return kLibraryBase - 1;
    }

    void note(const MidiEvent& e, const Place& p)
    {
        const int n = e.data[0] & 0x7F;
        const int v = std::min<int>(e.data[1], 127);
        const int found = voice(n);
        if (found < 0) return;
        MIDIChannels::Voice& used = state.voices[found];
        used.note = int8_t(n);
        used.sounding = v > 0;
        const int channel = list.firstChannel + found;
        PelornRow& row = cell(p, channel);
        PelornSubrow data = target(row, p.subrow);
        if (v > 0) {
            data.pitch = int16_t(n);
            const int instrument = instrumentFor(e.kind);
            data.instrument.number = uint16_t(instrument);
            song.channels[channel].instrument = instrument;
            data.volume = v == 127 ? 65535 : uint16_t((v + 1) / 2);
        } else {
            voiceOf[n] = -1;
            if (data.pitch < 0) data.pitch = kNoteOff;
        }
        if (p.subrow != 0 && row.isEmpty() && data.type == '.' && emptyParameter(data)) {
            // A note between rows in an empty cell is delayed within the row instead.
            setParameter(data, 'S', 0xD0 | (p.subrow & 15));
            row.addSubrow(0, data);
        } else {
            row.addSubrow(p.subrow, data);
        }
    }

    void macro(int key, int channel, int value, const Place& p)
    {
        const int column = state.getEffect(key);
        if (column < 0) return;
        PelornRow& row = cell(p, channel);
        PelornSubrow data = target(row, p.subrow);
        if (data.type == '.' && emptyParameter(data)) setParameter(data, char('0' + column), value);
        row.addSubrow(p.subrow, data);
    }

    void tempo(const MidiEvent& e, const Place& p)
    {
        const uint32_t micro = uint32_t(e.data[0]) << 16 | e.data[1] << 8 | e.data[2];
        if (micro == 0) return;
        const int bpm = int(60000000.0 / micro + 0.5);
        if (bpm < 1 || bpm > 254 || list.firstChannel > 63) return;
        for (int c = list.firstChannel; c < kChannels; c++) {
            PelornSubrowData& own = cell(p, c);
            if (own.type == '.' && emptyParameter(own)) {
                setParameter(own, '@', bpm);
                return;
            }
        }
    }

    void keySignature(const MidiEvent& e, const Place& p)
    {
        const char* name = MIDI_KEY_TO_STRING(int8_t(e.data[0]), e.data[1]);
        if (!name) return;
        Annotation a;
        a.start.row = a.end.row = int16_t(p.row);
        a.text = std::string("# ") + name;
        a.colour = COLOUR_LIGHTERRED;
        a.value = Formula::NaN::none;
        song.patterns[p.pattern].annotations.add(a);
    }

    void run(double scale)
    {
        for (const MidiEvent& e : list.events) {
            Place p;
            if (!locate(e.time, scale, p)) return;
            // Meta kinds (below 0x80) and the start marker stand for themselves.
            switch (e.kind < 0x80 || e.kind >= 0xF0 ? e.kind : e.kind & 0xF0) {
            case 0x51:
                tempo(e, p);
                break;
            case 0x59:
                if (listIndex == 0) keySignature(e, p);
                break;
            case 0x90:
                note(e, p);
                break;
            case 0xA0: {
                if (state.getEffect(MIDIChannels::kPolyPressure) < 0) break;
                const int found = voice(e.data[0] & 0x7F);
                if (found < 0) break;
                state.voices[found].note = int8_t(e.data[0] & 0x7F);
                macro(MIDIChannels::kPolyPressure, list.firstChannel + found, e.data[1], p);
                break;
            }
            case 0xB0:
                macro(MIDIChannels::controllerKey(e.data[0]), list.firstChannel, e.data[1], p);
                break;
            case 0xC0:
                program = e.data[0];
                break;
            case 0xD0:
                macro(MIDIChannels::kChannelPressure, list.firstChannel, e.data[0], p);
                break;
            default:
                break;
            }
        }
    }
};

// Rows that most notes start after the bar line: the count of an upbeat that shifts the song.
int upbeat(const PelornModule& song)
{
    int counters[256] = {};
    for (const PelornPattern& p : song.patterns) {
        const int m = p.majorStep;
        if (m <= 0 || m > 256 || p.isEmpty(false)) continue;
        for (const PelornTrack* track : p.tracks.tracks) {
            if (!track || !track->hasCells()) continue;
            for (int r = 0; r < p.length(); r++) {
                const PelornRow* row = track->cell(r);
                if (!row || row->instrument.number == 0 || row->hasEffect('G', -1, -1) ||
                    row->hasEffect('L', -1, -1))
                    continue;
                counters[(m - r % m) % m]++;
            }
        }
    }
    int best = 0;
    for (int i = 1; i < 256; i++)
        if (counters[i] * 0.75 > counters[best]) best = i;
    return best;
}

} // namespace

void place(Pelorn& engine, PelornModule& song, Lists& lists, int format, double scale)
{
    int total = 0;
    for (int i = format == 0 ? 1 : 0; i < lists.count; i++) {
        MidiTrack& list = lists.tracks[size_t(i)];
        list.polyphony = polyphonyOf(list);
        list.firstChannel = total + list.polyphony <= kChannels - 1 ? total : -1;
        total += list.polyphony;
    }

    for (int p = 0; p < PelornModule::kPatterns; p++)
        song.order.entries[p].layer[0] = p;
    song.order.updateLength();

    PelornPlaylist timeline(Pelorn::kSongSlots, 120.0, 6.0);
    PelornPlayback playback(&engine, 0, nullptr);
    playback.module = &song;
    playback.timeline = &timeline;
    // The timeline is this import's own: nobody else reads it, so no lock guards its filling.
    engine.prepareSong(true, &playback, true);

    for (int i = 0; i < lists.count; i++) {
        const MidiTrack& list = lists.tracks[size_t(i)];
        if (list.firstChannel < 0) continue;
        ListPlacer(engine, song, timeline, list, i).run(scale);
    }

    if (const int shift = upbeat(song)) {
        PelornSelection block;
        block.active = 1;
        block.pattern = &song.patterns[0];
        block.song = &song;
        block.end.channel = kChannels - 1;
        block.end.row = int16_t(shift - 1);
        timeline.insert(song, block);
    }

    for (int p = PelornModule::kPatterns - 1; p >= 0 && song.patterns[p].isEmpty(true); p--)
        song.order.entries[p].layer[0] = -1;
    song.order.updateLength();
}

} // namespace Qx::StandardMIDI
