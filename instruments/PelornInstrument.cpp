#include "instruments/PelornInstrument.h"

#include <cstring>

#include "base/MemoryFile.h"
#include "instruments/PelornSample.h"
#include "model/ElementIO.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"

namespace Qx {

// ---- key map ------------------------------------------------------------------------------------

PelornKeyMap::PelornKeyMap() : rows(-1, kKeys) {}

void PelornKeyMap::reset(int sample)
{
    rows.cells.eraseFrom(0);
    rows.setRows(kKeys);
    for (int k = 0; k < kKeys; k++) {
        setKey(k, k, sample);
        for (Region& r : regions[k])
            r = Region();
    }
}

int PelornKeyMap::keySample(int key) const
{
    const PelornRow* row = rows.cell(key);
    return row ? row->instrument.number : 0;
}

void PelornKeyMap::setKey(int key, int pitch, int sample)
{
    if (key < 0 || key >= kKeys) return;
    PelornRow& row = rows.cells[key];
    row.pitch = int16_t(pitch);
    row.instrument.number = uint16_t(sample);
}

bool PelornKeyMap::hasRegions() const
{
    for (const auto& key : regions)
        for (const Region& r : key)
            if (!r.isZero()) return true;
    return false;
}

// ---- instrument ---------------------------------------------------------------------------------

bool PelornInstrument::Envelope::isEmpty() const
{
    return !enabled && !carry && !loopOn && !sustainOn && loopBegin == 0 && loopEnd == 0 &&
           sustainBegin == 0 && sustainEnd == 0 && count == 0;
}

PelornInstrument::PelornInstrument() : index(0)
{
    clear();
}

PelornInstrument::PelornInstrument(const PelornInstrument& other) : index(other.index)
{
    *this = other;
}

PelornInstrument& PelornInstrument::operator=(const PelornInstrument& other)
{
    if (this == &other) return *this;
    std::memcpy(name, other.name, sizeof name);
    category = other.category;
    std::memcpy(label, other.label, sizeof label);
    colour = other.colour;
    newNoteAction = other.newNoteAction;
    midiOut = other.midiOut;
    midiPortName = other.midiPortName;
    midiPortIndex = other.midiPortIndex;
    midiChannel = other.midiChannel;
    midiProgram = other.midiProgram;
    keyMap.rows.copyFrom(other.keyMap.rows);
    std::memcpy(keyMap.regions, other.keyMap.regions, sizeof keyMap.regions);
    for (int i = 0; i < 4; i++)
        envelopes[i] = other.envelopes[i];
    return *this;
}

void PelornInstrument::clear()
{
    std::memset(name, ' ', 25);
    name[25] = 0;
    category = "User Instruments";
    label[0] = label[1] = label[2] = 0;
    colour = 0xFFFFFFFFu;
    newNoteAction = 0;
    midiOut = 0;
    midiPortName = "(Plugin Host)";
    midiPortIndex = 0;
    midiChannel = 1;
    midiProgram = -1;
    // A document can give any index; the key rows hold 16-bit sample numbers.
    keyMap.reset(int(defaultSample() & 0xFFFF));
    for (auto& e : envelopes)
        e.clear();
}

bool PelornInstrument::isEmpty() const
{
    if (!label[0]) return true;
    char defaultLabel[8];
    std::snprintf(defaultLabel, sizeof defaultLabel, "%.2lld", defaultSample() % 100);
    if (std::strspn(name, " ") != 25 || std::strcmp(label, defaultLabel) != 0 || colour != 0xFFFFFFFFu)
        return false;
    if (keyMap.hasRegions() || newNoteAction != 0 || midiOut != 0 || midiPortIndex != 0 || midiChannel != 1 ||
        midiProgram != -1)
        return false;
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        const PelornSubrow* row = keyMap.rows.cell(k);
        if (!row || (row->pitch & 127) != k || row->pitch < 0 || row->volume != 65535 ||
            row->panning != 65535 || row->depth != 65535 || row->instrument.number != defaultSample() ||
            row->type != '.' || row->parameterValue() != 0)
            return false;
    }
    for (const auto& e : envelopes)
        if (!e.isEmpty()) return false;
    return true;
}

std::string PelornInstrument::trimmedName() const
{
    std::string s(name, strnlen(name, sizeof name));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void PelornInstrument::setName(const char* text)
{
    std::memset(name, ' ', 25);
    name[25] = 0;
    if (text) std::memcpy(name, text, strnlen(text, 25));
}

const PelornSample* PelornInstrument::findSample(const char* wanted, const PelornSample* samples,
                                                 int count) const
{
    if (!wanted || !samples) return nullptr;
    // The sample numbers in use, lowest first.
    bool used[2001] = {};
    auto mark = [&](int s) {
        if (s >= 1 && s <= count && s <= 2000) used[s] = true;
    };
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        const int s = keyMap.keySample(k);
        if (s >= 1) {
            mark(s);
            continue;
        }
        for (const auto& r : keyMap.regions[k]) {
            if (r.isZero()) break;
            mark(r.sample);
        }
    }
    int lowest = 0;
    for (int s = 1; s <= 2000 && !lowest; s++)
        if (used[s]) lowest = s;
    if (!lowest) return nullptr;
    if (trimmedName() == wanted) return &samples[lowest - 1];
    for (int s = lowest; s <= 2000; s++)
        if (used[s] && samples[s - 1].data.filename == wanted) return &samples[s - 1];
    return nullptr;
}

bool PelornInstrument::load(CMemoryFile& file, XMLTag* tag)
{
    int stored = index;
    tag->getValue("index", &stored);
    index = stored;
    clear();
    char text[64];
    if (tag->getValue("name", text, sizeof text)) setName(text);
    if (tag->getValue("label", text, sizeof text)) {
        label[0] = text[0];
        label[1] = text[0] ? text[1] : 0;
        label[2] = 0;
    }
    tag->getValue("category", &category);
    ColourRGB c;
    if (tag->getValue("colour", &c)) colour = c.value;
    if (tag->kind == XMLTag::Empty) return true;
    // The settings sections belong to the instrument element's full reader.
    return Element::skipTo(file, "instrument");
}

void PelornInstrument::save(int slot, FILE* file, SAVE_MODE mode) const
{
    (void)mode;
    XMLTag tag("instrument", XMLTag::Empty);
    tag.add("index", slot);
    tag.add("name", trimmedName());
    tag.add("label", label);
    if (colour != 0xFFFFFFFFu) tag.add("colour", int(int32_t(colour)));
    putXMLTag(file, tag, true, true);
}

} // namespace Qx
