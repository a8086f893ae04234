// The score formats on any pattern and selection: steps, pickup and length of the pattern, the
// selection's corners, cursor and flags, then cells (channel, row, pitch, instrument, effect) and
// annotation texts. Every text must come out with its brackets paired and its strings closed.
//
// Layout: major, minor, pickup (signed bytes), length (0 = 256), first channel, first row (two
// bytes), last channel, last row (two bytes), flags (1 active, 2 no pattern, 4 no part, 8
// playing), cursor (signed); then records of six bytes: channel, row, pitch (two bytes, signed),
// instrument, effect; a record whose channel byte is 0xFF starts the annotations: start channel,
// start row, end row, text length, text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "score/Formats.h"
#include "score/Rules.h"
#include "tests/support/GmnText.h"
#include "ui/View.h"

namespace {

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    int byte() { return at < size ? data[at++] : 0; }
    int signedByte() { return int8_t(byte()); }
    int word()
    {
        const int low = byte();
        return int16_t(low | byte() << 8);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 14) return 0;
    static Qx::PelornModule* song = [] {
        auto* s = new Qx::PelornModule();
        s->clear(120.0, 6.0, 4);
        return s;
    }();
    Qx::PelornPattern& pattern = song->patterns[0];
    Reader in{data, size};
    pattern.clear(64);
    pattern.majorStep = in.signedByte();
    pattern.minorStep = in.signedByte();
    pattern.anacrusis = in.signedByte();
    const int length = in.byte();
    pattern.setLength(length ? length : 256);

    Qx::PelornSelection selection;
    selection.start.channel = int16_t(in.signedByte());
    selection.start.row = int16_t(in.word());
    selection.end.channel = int16_t(in.signedByte());
    selection.end.row = int16_t(in.word());
    const int flags = in.byte();
    const int cursor = in.signedByte();
    selection.active = flags & 1;
    selection.pattern = flags & 2 ? nullptr : &pattern;
    selection.song = song;

    while (in.more()) {
        const int channel = in.byte();
        if (channel == 0xFF) break;
        const int row = in.byte();
        const int pitch = in.word();
        const int instrument = in.byte();
        const char effect = char(in.byte());
        if (row >= pattern.length()) continue;
        Qx::PelornRow& cell = pattern.tracks[channel & 63].cells[row];
        cell.pitch = int16_t(pitch);
        cell.instrument.number = uint16_t(instrument);
        Qx::Score::effectOf(cell) = effect;
    }
    while (in.more()) {
        Qx::Annotation a;
        a.start.channel = a.end.channel = int16_t(in.byte() & 63);
        a.start.row = int16_t(in.byte());
        a.end.row = int16_t(in.byte());
        const int n = in.byte();
        for (int i = 0; i < n && in.more(); ++i)
            a.text += char(in.byte());
        pattern.annotations.add(a);
    }

    Qx::Score::Part part{};
    for (auto& i : part.instruments)
        i = 1;
    for (auto& c : part.channels)
        c = 1;
    Qx::Score::Full full;
    Qx::Score::Interactive interactive;
    Qx::Score::Piano piano;
    Qx::Score::Format* formats[] = {&full, &interactive, &piano};
    for (Qx::Score::Format* format : formats) {
        format->cursor = cursor;
        format->playing = flags & 8;
        format->part = flags & 4 ? nullptr : &part;
        Qx::Score::Stream out;
        format->convert(selection, {300, 100}, out);
        const std::string fault = QxTest::gmnMalformed(out.str());
        if (!fault.empty()) {
            std::fprintf(stderr, "%s in:\n%s\n", fault.c_str(), out.str().c_str());
            std::abort();
        }
    }
    return 0;
}
