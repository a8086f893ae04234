#pragma once
// The instrument editor and its tab pages. Each page is a controller over one model object: the
// general, MIDI, samples, volume, panning, pitch and filter pages edit an instrument, the envelope
// page one of its four envelopes. The editor builds the pages (create), lays them out (resize),
// draws the current one with its model (attach runs first) and routes input to it; every event
// a page takes writes the whole page back into the model (update). Main thread only.
//
// The instrument's field names differ from its XML attributes: global = globalVolume, volume
// swing = volumeSwing, panning default = defaultPanning, pitchSeperation = pitchSeparation,
// panning swing = panningSwing, DisableTranspose = disableTranspose, MIDIOut = midiOut,
// MIDIOutPort = midiPortName, MIDIChannel … MIDIDefaultVelocity = midiChannel …
// midiDefaultVelocity, MIDIEffect0..9 = midiEffects[10], duplicateCheckType = duplicateCheck,
// velocity / dynamics = filterVelocity / filterDynamics.
#include "instruments/PelornEnvelope.h"
#include "instruments/PelornInstrument.h"
#include "panels/PelornGroup.h"

#include <string>
#include <vector>

namespace Qx {

namespace MIDI {
class IO;
}

class PelornInstrumentListUI
{
public:
    using InstrumentPage = PelornController<PelornInstrument>;
    using EnvelopePage = PelornController<PelornEnvelope>;

    // One envelope: the graph (id 1) over switches for on/ticks/ms (2), carry (3), the loop's
    // type and node range (4 to 6) and the sustain loop's (7 to 9).
    class EnvelopeTab : public EnvelopePage
    {
    public:
        static constexpr int kGraph = 1;

        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornEnvelope& e) override;
        // Also cuts range ends to the last node, switches off a range whose begin lies beyond its
        // end (with a log message) and cuts node values to 64.
        void update(PelornEnvelope& e) override;
        // size: the graph's width and height; the switches stand in three rows below it.
        void resize(Point origin, Size size) override;
    };

    // New note action (2), duplicate check (3), duplicate action (4), samples or MIDI (5).
    class GeneralTab : public InstrumentPage
    {
    public:
        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornInstrument& in) override;
        void update(PelornInstrument& in) override;
        void resize(Point origin, Size size) override;
    };

    // Channel (6), program (7), bank LSB (8) and MSB (9), device (10), effect slots (11 to 20).
    class GeneralMIDITab : public InstrumentPage
    {
    public:
        static constexpr int kDevice = 10;
        static constexpr int kFirstEffect = 11;

        void draw(IDrawContext* ctx, const PelornInstrument& in, int focusId) override;
        using InstrumentPage::draw;
        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornInstrument& in) override;
        // The device's own name goes into the instrument (the engine finds its port by it).
        void update(PelornInstrument& in) override;
        void resize(Point origin, Size size) override;
        // One entry per output port of the engine in port order, "%s%.2d:%s" of a prefix, the
        // index and the name; the prefix "-T" makes a title entry for a port that is closed.
        void fillDevices(MIDI::IO& io);

    private:
        std::vector<std::string> portNames;
    };

    // The samples the instrument plays (6); nothing to attach or write back.
    class GeneralSamplesTab : public InstrumentPage
    {
    public:
        static constexpr int kSampleMap = 6;

        void draw(IDrawContext* ctx, const PelornInstrument& in, int focusId) override;
        using InstrumentPage::draw;
        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornInstrument&) override {}
        void update(PelornInstrument&) override {}
        void resize(Point origin, Size size) override;
    };

    // Global volume (10), release (11), volume swing (12), default MIDI velocity (13).
    class VolumeTab : public InstrumentPage
    {
    public:
        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornInstrument& in) override;
        void update(PelornInstrument& in) override;
        void resize(Point origin, Size size) override;
    };

    // Default pan (10), pitch-pan centre (11, shown only), separation (12), pan swing (13).
    class PanningTab : public InstrumentPage
    {
    public:
        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornInstrument& in) override;
        void update(PelornInstrument& in) override;
        void resize(Point origin, Size size) override;
    };

    // MIDI pitch-bend range (10) and resolution (11), transpose switch (12).
    class PitchTab : public InstrumentPage
    {
    public:
        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornInstrument& in) override;
        void update(PelornInstrument& in) override;
        void resize(Point origin, Size size) override;
    };

    // Cutoff (10), resonance (11), dynamics to filter (12), dynamics mode (13), range (14).
    class FilterTab : public InstrumentPage
    {
    public:
        void create(const Point& origin, IFrame* frame) override;
        void attach(const PelornInstrument& in) override;
        void update(PelornInstrument& in) override;
        void resize(Point origin, Size size) override;
    };
};

} // namespace Qx
