#pragma once
// The instrument editor page and its tab pages. The page shows the song's instruments in a name
// list beside seven tabs (General, Volume, Panning, Pitch, Filter, Samples, Library), the key map
// of the current instrument, the sample editor as the Samples tab and a file box of instrument
// files as the Library; it clears, loads, saves, swaps and copies whole instruments.
//
// Each tab page is a controller over one model object: the general, MIDI, samples, volume,
// panning, pitch and filter pages edit an instrument, the envelope page one of its four
// envelopes. The editor builds the pages (create), lays them out (resize), draws the current one
// with its model (attach runs first) and routes input to it; every event a page takes writes the
// whole page back into the model (update).
//
// Every key, mouse and wheel event edits a working copy of the current instrument, made outside
// the song lock and exchanged with the song's record under it, so the render thread never waits
// for a copy; when the lock is not had within 1000 ms the edit is dropped. Main thread only.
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
#include "panels/PelornKeyMapUI.h"
#include "panels/PelornNameList.h"
#include "ui/Button.h"
#include "ui/FileBox.h"
#include "ui/PelornUI.h"

#include <string>
#include <vector>

namespace Qx {

namespace MIDI {
class IO;
}

class PelornEditInfo;
class PelornEnvelopeGraph2;
class PelornModule;
class PelornSampleListUI;

// Exchanges a prepared instrument with the song's record under the song lock (timeout in ms):
// the record keeps its index and the old contents come back in `prepared`, to be freed after the
// lock is released. False, and nothing changed, when the lock is not had.
bool commitInstrument(PelornModule& song, PelornInstrument& target, PelornInstrument& prepared,
                      uint32_t timeout);

class PelornInstrumentListUI : public PelornUI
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

    static constexpr int kTabs = 7;
    static constexpr int kSamplesTab = 5;
    static constexpr int kLibraryTab = 6;
    static constexpr int kLastInstrument = 262;
    static constexpr uint32_t kLockTimeout = 1000;
    // The library's close box, in panel coordinates (edges included).
    static constexpr Rect kCloseBox{677, 19, 690, 29};

    PelornInstrumentListUI(const Rect& rect, int page, PelornEditor* editor);
    ~PelornInstrumentListUI() override;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    bool isDirty() const override;
    void setDirty(bool dirty) override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int flags) override;
    using PelornUI::wheel;
    Value wheel(Point p, float delta) override;
    bool isModal() const override;
    // Lays every child out again; the panel's own rectangle follows the base's rule.
    bool setSize(Rect r) override;
    void setFocus(char f) override;
    using PelornUI::setCurrentSample;
    // Makes sample s of the current instrument current, else the first listed entry of s; the
    // sample editor shows s clamped to 1..2000.
    void setCurrentSample(int s) override;

    // Tab value 8 switches the current instrument's MIDI output on, 9 off (both show General);
    // other values are shown as tabs. Then the focus, unless it is 255.
    void setFocus(int tab, char focus);
    int getFocusCount() const;
    void setCurrentTab(int t);
    // Follows the name list's entry: a sample shows the Samples tab, an instrument leaves it.
    void checkCursor();
    // n clamped to 1..262; the name list, the key map, the editor and the pages follow.
    using PelornUI::setCurrentInstrument;
    void setCurrentInstrument(int n, bool);
    PelornEditInfo* getKeyMapEditInfo();

    // ---- whole instruments --------------------------------------------------------------------
    // Asks, then clears the current instrument under the song lock.
    void newInstrument();
    // The current instrument through the save dialog as an instrument archive.
    void saveInstrument();
    // An instrument file, a song's instrument ("song.kv::7"), an archive entry ("x.zip::a.kvi"),
    // a SoundFont preset ("bank.sf2::Piano") or a sample file into `instrument`; the samples it
    // brings go straight into the song's free slots. keepView leaves the tabs as they are.
    void loadInstrument(const char* path, PelornInstrument& instrument, bool keepView);
    // Opens or closes the library that fits the name list's entry: samples or instruments.
    void showLibrary(bool show);
    // Exchanges song instruments a and b (1..99, different); with renumber also their numbers in
    // the row events of every pattern, all under one hold of the song lock. Nothing changes when
    // a number is out of range or the lock is not had.
    void swapInstruments(int a, int b, bool renumber);

    // The name list's current entry: instrument number (0 for none) and sample number (0 for the
    // instrument's own entry, 0xFFFF for its MIDI entry).
    int currentInstrument() const;
    int currentSampleEntry() const;

    PelornFileBox* fileBox = nullptr;
    uint8_t tab = 0;
    uint8_t previousTab = 0;
    GeneralTab generalTab;
    GeneralMIDITab generalMIDITab;
    GeneralSamplesTab generalSamplesTab;
    EnvelopeTab envelopeTab;
    VolumeTab volumeTab;
    PanningTab panningTab;
    PitchTab pitchTab;
    FilterTab filterTab;
    ButtonGroup commandButtons;
    ButtonGroup tabButtons;
    class NameList* nameList = nullptr;
    PelornSampleListUI* sampleEditor = nullptr;
    IBitmapPtr keyMapButton;
    PelornKeyMapUI keyMap;
    PelornInstrument clipboard;

private:
    PelornEditor* owner() const;
    void layout(const Rect& r);
    // Reads an instrument file (or a sample file into a single-sample instrument); `named` is the
    // name the user gave, whose extension may differ from the file's. The loader's result, with
    // the file's kind (0 none).
    int loadFile(const char* file, const char* named, PelornInstrument& instrument, int& kind);
    // The messages of a load's result; true when loaded.
    bool loadOutcome(int kind, int result, PelornInstrument& instrument, bool keepView);
    // The help panel's width while the editor view shows it, else 0.
    int helpWidth() const;
    bool onSampleEntry() const;
    // Instrument n (1..262) through the chained sets; the empty instrument past them.
    const PelornInstrument& instrumentAt(int n) const;
    // A working copy of instrument n: the copy keeps the label, even one that is its number.
    PelornInstrument copyOf(int n) const;
    // An instrument that a load or paste left without a label takes its slot's number.
    static void labelIfEmpty(PelornInstrument& in);
    // The same as a writable record; null past the chained sets.
    PelornInstrument* slot(int n) const;
    // The copy back into instrument n under the song lock; dropped when the lock is not had.
    void writeBack(PelornInstrument& copy, int n);
    PelornEnvelopeGraph2* graph() const;
    // The own page of envelope tabs 1..4; null on the others.
    InstrumentPage* envelopePage();
    bool midiOutOn() const;
    bool libraryShown() const;
    // The tab buttons show tab t.
    void followTab(int t);
    void drawPage(IDrawContext* dc);
    void drawCloseBox(IDrawContext* dc);
    void pageMouse(Point p, int flags, PelornInstrument& copy);
    // The view after a successful load: the General tab, the sample editor in normal mode.
    void resetView();
    // A file box result: a path loads into the copy, anything else keeps the box's folder.
    void libraryResult(const Value& v, PelornInstrument& copy, bool keepView);
    // The name list's cursor to the previous or next entry of the tree.
    void walk(bool forward);
    // The toolbar's instrument menu, and the pattern page when it shows instrument n.
    void refreshMenus(int n);
    void refreshToolbarMenu();
    void sampleMapEnter();
    void releaseNote(const PelornKeyCode& key);
    // Steps of keyboard(): the commands, the focus ring and the keys of the focused child; each
    // true when the key was used.
    bool commandKey(int command, PelornKeyCode& key, PelornInstrument& copy);
    bool focusKey(PelornKeyCode& key);
    void pageKey(PelornKeyCode& key, PelornInstrument& copy);
    Rect nameListRect{0, 0, 1, 1};
    Rect keyMapRect{0, 0, 1, 1};
};

} // namespace Qx
