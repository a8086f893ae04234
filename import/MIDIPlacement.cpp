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

// Most notes of a list sounding at once. A key is a key of one MIDI channel: a track that plays
// the same key on two channels (two instruments) sounds two notes.
int polyphonyOf(const MidiTrack& list)
{
    uint8_t last[16][128] = {};
    int sounding = 0, most = 0;
    for (const MidiEvent& e : list.events) {
        if ((e.kind & 0xF0) != 0x90) continue;
        const uint8_t n = e.data[0] & 0x7F, v = e.data[1];
        uint8_t& was = last[e.kind & 15][n];
        if (v > 0 && was == 0) most = std::max(most, ++sounding);
        if (v == 0 && was > 0) --sounding;
        was = v;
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
    int slot; // of the timeline
    int pattern;
    int row;
    int subrow;
};

// Where a voice last struck a note.
struct Strike
{
    int key = -1; // MIDI channel x 128 + note
    int slot = -1;
    int subrow = -1;
};

// The placing of one list. It starts with `voices` voices and takes one more, up to `limit`,
// whenever a note finds none free. A dry placing writes nothing: it counts the voices, the
// channels of the list's block, that the placing then takes the same way.
struct ListPlacer
{
    Pelorn& engine;
    PelornModule& song;
    const PelornPlaylist& timeline;
    const MidiTrack& list;
    int listIndex;
    bool dry;
    MIDIChannels state;
    int8_t voiceOf[16][128]; // by MIDI channel and key
    int keyOf[MIDIChannels::kVoices];
    Strike struck[MIDIChannels::kVoices];
    // A note-off moved on from the subrow of its own note, while it may still be withdrawn.
    Place movedOff[MIDIChannels::kVoices];
    bool offMoved[MIDIChannels::kVoices] = {};
    int program[16] = {}; // by MIDI channel
    int limit;

    ListPlacer(Pelorn& e, PelornModule& s, const PelornPlaylist& t, const MidiTrack& l, int index, int voices,
               int most, bool dryRun = false)
        : engine(e), song(s), timeline(t), list(l), listIndex(index), dry(dryRun),
          limit(std::min(most, MIDIChannels::kVoices))
    {
        std::memset(voiceOf, -1, sizeof voiceOf);
        std::fill(std::begin(keyOf), std::end(keyOf), -1);
        state.voiceCount = std::min(voices, MIDIChannels::kVoices);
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
        place = {slot, pattern, at.row, subrow};
        return true;
    }

    // The subrow after the place's, which may be the next row's first.
    bool following(const Place& p, Place& next) const
    {
        if (p.subrow + 1 < timeline.slots[p.slot].speed) {
            next = p;
            next.subrow++;
            return true;
        }
        const int slot = p.slot + 1;
        if (slot >= timeline.length) return false;
        const PelornPlaylist::Slot& at = timeline.slots[slot];
        if (at.source >= PelornOrder::kEntries) return false;
        const int pattern = song.order.entries[at.source].layer[0];
        if (pattern < 0 || pattern >= PelornModule::kPatterns) return false;
        next = {slot, pattern, at.row, 0};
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

    // A voice that struck another key at this place holds that note there: a note struck in
    // the same subrow needs a channel of its own, else it would replace the first.
    bool taken(int i, int key, const Place& p) const
    {
        const Strike& s = struck[i];
        return s.slot == p.slot && s.subrow == p.subrow && s.key != key;
    }

    // The voice of a key of a MIDI channel; for a note-on (`strike`) never one that holds
    // another note at the place. The same key struck again at the same place takes its voice
    // there again, one note in the cell.
    int voice(int channel, int note, const Place& p, bool strike)
    {
        const int key = channel << 7 | note;
        int8_t& of = voiceOf[channel][note];
        if (of >= 0 && keyOf[of] == key && !(strike && taken(of, key, p))) return of;
        of = -1;
        int found = -1;
        for (int i = 0; i < state.voiceCount && found < 0 && strike; i++)
            if (struck[i].key == key && struck[i].slot == p.slot && struck[i].subrow == p.subrow) found = i;
        for (int i = 0; i < state.voiceCount && found < 0; i++)
            if (state.voices[i].sounding && keyOf[i] == key && !(strike && taken(i, key, p))) found = i;
        if (found < 0) {
            for (int i = 0; i < state.voiceCount; i++) {
                const MIDIChannels::Voice& v = state.voices[i];
                if (v.sounding || (strike && taken(i, key, p))) continue;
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
        if (found < 0 && strike && state.voiceCount < limit) found = state.voiceCount++;
        if (found >= 0) {
            of = int8_t(found);
            keyOf[found] = key;
        }
        return found;
    }

    int instrumentFor(uint8_t kind) const
    {
        if ((kind & 15) == 9) return engine.library.find("DR") + kLibraryBase;
        // A program the library has no instrument for plays the nearest one below it that it
        // has, rather than nothing.
        for (int p = program[kind & 15] & 127; p >= 0; p--) {
            const char* code = Library::GMLibraryMap[p];
            const int index = code ? engine.library.find(code) : -1;
            if (index >= 0) return index + kLibraryBase;
        }
        return kLibraryBase - 1;
    }

    void note(const MidiEvent& e, const Place& struckAt)
    {
        const int n = e.data[0] & 0x7F;
        const int v = std::min<int>(e.data[1], 127);
        const int found = voice(e.kind & 15, n, struckAt, v > 0);
        if (found < 0) return;
        MIDIChannels::Voice& used = state.voices[found];
        used.note = int8_t(n);
        used.sounding = v > 0;
        const bool here = struck[found].slot == struckAt.slot && struck[found].subrow == struckAt.subrow;
        if (v > 0)
            struck[found] = {keyOf[found], struckAt.slot, struckAt.subrow};
        else
            voiceOf[e.kind & 15][n] = -1;
        if (dry) return;
        const int channel = list.firstChannel + found;
        Place p = struckAt;
        if (v > 0 && offMoved[found] && here) {
            // Struck again where its note-off came from: the note goes on.
            PelornRow& later = cell(movedOff[found], channel);
            PelornSubrow* off =
                movedOff[found].subrow == 0 ? &later : later.findSubrow(movedOff[found].subrow);
            if (off && off->pitch == kNoteOff) off->pitch = -1;
            later.releaseSubrows();
        }
        offMoved[found] = false;
        if (v == 0 && here && struck[found].key == ((e.kind & 15) << 7 | n)) {
            // A note ended in the subrow it began in would hold on to the channel's next
            // note: its end goes into the following subrow.
            if (!following(struckAt, p)) return;
            movedOff[found] = p;
            offMoved[found] = true;
        }
        PelornRow& row = cell(p, channel);
        // A row delayed to this subrow is the channel's entry at this time.
        const bool delayed = p.subrow != 0 && !row.findSubrow(p.subrow) && row.hasEffect('S', -1, -1) &&
                             row.parameterValue() == (0xD0 | (p.subrow & 15));
        const int at = delayed ? 0 : p.subrow;
        PelornSubrow data = target(row, at);
        if (v > 0) {
            data.pitch = int16_t(n);
            const int instrument = instrumentFor(e.kind);
            data.instrument.number = uint16_t(instrument);
            song.channels[channel].instrument = instrument;
            data.volume = v == 127 ? 65535 : uint16_t((v + 1) / 2);
        } else if (data.pitch < 0) {
            data.pitch = kNoteOff;
        }
        if (at != 0 && row.isEmpty() && data.type == '.' && emptyParameter(data)) {
            // A note between rows in an empty cell is delayed within the row instead.
            setParameter(data, 'S', 0xD0 | (p.subrow & 15));
            row.addSubrow(0, data);
        } else {
            row.addSubrow(at, data);
        }
    }

    void macro(int key, int channel, int value, const Place& p)
    {
        const int column = state.getEffect(key);
        if (column < 0 || dry) return;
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
        if (dry || bpm < 1 || bpm > 254 || list.firstChannel > 63) return;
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
        if (!name || dry) return;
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
                const int found = voice(e.kind & 15, e.data[0] & 0x7F, p, false);
                if (found < 0) break;
                state.voices[found].note = int8_t(e.data[0] & 0x7F);
                macro(MIDIChannels::kPolyPressure, list.firstChannel + found, e.data[1], p);
                break;
            }
            case 0xB0:
                macro(MIDIChannels::controllerKey(e.data[0]), list.firstChannel, e.data[1], p);
                break;
            case 0xC0:
                program[e.kind & 15] = e.data[0];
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
    for (int p = 0; p < PelornModule::kPatterns; p++)
        song.order.entries[p].layer[0] = p;
    song.order.updateLength();

    PelornPlaylist timeline(Pelorn::kSongSlots, 120.0, 6.0);
    PelornPlayback playback(&engine, 0, nullptr);
    playback.module = &song;
    playback.timeline = &timeline;
    // The timeline is this import's own: nobody else reads it, so no lock guards its filling.
    engine.prepareSong(true, &playback, true);

    // A block holds the notes sounding at once, and more where notes of the list meet in one
    // subrow: a dry placing counts them.
    std::vector<int> sounding(size_t(lists.count), 0);
    int total = 0;
    for (int i = format == 0 ? 1 : 0; i < lists.count; i++) {
        MidiTrack& list = lists.tracks[size_t(i)];
        sounding[size_t(i)] = polyphonyOf(list);
        ListPlacer dry(engine, song, timeline, list, i, sounding[size_t(i)], MIDIChannels::kVoices, true);
        dry.run(scale);
        list.polyphony = dry.state.voiceCount;
        list.firstChannel = total + list.polyphony <= kChannels - 1 ? total : -1;
        total += list.polyphony;
    }

    for (int i = 0; i < lists.count; i++) {
        const MidiTrack& list = lists.tracks[size_t(i)];
        if (list.firstChannel < 0) continue;
        ListPlacer(engine, song, timeline, list, i, sounding[size_t(i)], list.polyphony).run(scale);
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
