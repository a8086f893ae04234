#pragma once
// The song preview page, the only page of the import window: a bar of five buttons ("Load",
// "Play", "Stop", "Copy", "Select All"), the song's overview strip down the left edge and the
// preview grid filling the rest, with an 8-pixel band over the grid whose press mutes a
// channel. It plays the window's song through the engine, follows the playing pattern with a
// playback cursor, auditions instruments and hands the selected block to the importer's copy.
// It also carries the analysis hooks that measure the song against its analysis record. The
// song's instruments take the grid's place on Tab; the file list and comments page it builds
// are never placed on screen.
// Main thread only.
#include "engine/Tuning.h"
#include "score/Analysis.h"
#include "score/AnalysisView.h"
#include "ui/Button.h"
#include "ui/PelornUI.h"

#include <memory>

namespace Qx {

class FileView;
class GeneralView;
class IFrame;
class Importer;
class OrderView;
class PatternView;
class PelornClipboard;
class PelornEditor;
class PelornPattern;
class PelornPlayback;
class PelornPlaylist;
class SampleView;

class PelornViewerUI : public PelornUI
{
public:
    static constexpr PELORN_CLASS_TYPE kClassType = PELORN_CLASS_TYPE(41);
    static constexpr int kButtons = 5;
    enum ButtonIndex : int
    {
        Load = 0,
        Play = 1,
        Stop = 2,
        Copy = 3,
        SelectAll = 4,
    };
    // The strip's width and the band over the grid whose press mutes a channel.
    static constexpr int kOrderWidth = 64;
    static constexpr int kMuteBand = 8;
    static constexpr int kInstrumentSlots = 262;
    static constexpr int kOwnInstruments = 99;
    static constexpr int kPitches = 120;
    // The grid's "select all" command.
    static constexpr int kSelectAll = 133;

    struct ButtonDescriptor
    {
        const char* caption;
        int width; // nominal, in sixteenths of the line height
        ColourRGB colour;
    };

    // Pitch statistics of the notes of a pattern or a song.
    struct Statistics
    {
        struct Sum
        {
            double sum = 0.0;
            double number = 0.0;
        };
        int lowest = -1;
        int highest = -1;
        int histogram[kPitches] = {};
        int count = 0;
        int lowestClass = -1;
        int highestClass = -1;
        int classHistogram[12] = {};
        int classCount = 0;
        Sum instruments[kInstrumentSlots];

        void reset() { *this = Statistics{}; }
        // Counts pitch x (0..119) for instrument i.
        void add(int x, int instrument);
    };

    // The page over the importer's song; timeline is where the importer keeps the preview's
    // timeline, which the overview strip reads.
    PelornViewerUI(Importer* importer, PelornEditor* editor, PelornModule* song, PelornPlaylist*& timeline);
    ~PelornViewerUI() override;

    bool isModal() const override { return true; }
    bool setSize(Rect r) override;
    void draw(IDrawContext* target) override;
    using PelornUI::draw;
    // The page's flag, the preview playing, a dirty visible cell, or the strip's state.
    bool isDirty() const override;
    // Tab turns between the grid and the song's instruments; Return, Up, Down and Enter go to
    // the file list (a chosen song is loaded), or on the instruments to their list (an answered
    // instrument is auditioned); the page keys to the strip. Always None.
    Value keyboard(PelornKeyCode& key) override;
    // Buttons, strip, mute band and grid. Always None.
    Value mouse(Point p, int buttons) override;
    Value wheel(Point p, float dy, float dx) override;
    using PelornUI::wheel;

    // Rebuilds the views after the song changed; with listFolder the file list lists the
    // importer's folder again.
    void update(bool listFolder);
    void setPattern(int pattern);
    void setOrder(int order);
    void resetCursor();
    // Plays instrument 0..99 of the song, unless the preview plays.
    void audition(int instrument);
    void drawPlaybackCursor(IDrawContext& ctx, const PelornPlayback& playback);
    // The engine plays this page's song.
    bool isPlaying() const;
    void copySelection(PelornClipboard& clipboard);
    void setFrame(IFrame* frame);

    // ---- analysis hooks ------------------------------------------------------------------
    // Bit 0 the whole song, bit 1 the current pattern, bit 2 the samples; -1 the last flags.
    void analyse(int flags);
    void analysePattern(Statistics& s, int pattern, bool reset);
    void analyseSong(Statistics& s);
    // Colours the instruments by their mean pitch; the instrument of the lowest mean, or -1.
    int highlight(const Statistics& s);
    void analyseSamples();
    void analyseSamples(const Analysis::ID<64>& id);
    void updatePitch();
    void setCorpus(Analysis::Corpus* corpus);
    // The pitch an instrument is auditioned at: middle C, or with a corpus the instrument's own
    // pitch class in octave 5 with its detune cancelled.
    Pitch auditionPitch(int instrument) const;
    // The analysis tuning of the song's instruments 0..98 as updatePitch leaves it.
    int32_t analysisTuning(int instrument) const;

    // ---- parts ---------------------------------------------------------------------------
    const Rect& buttonRect(int i) const;
    const Rect& barRect() const { return buttons.getSize(); }
    Rect patternRect() const;
    Rect orderRect() const;
    // The band over the grid whose press mutes the channel under it.
    Rect muteBand() const;
    // Where the song's instruments show in place of the grid and its band (sub-page 1).
    Rect instrumentRect() const;
    // The channel whose column lies under x (page coordinates); -1 for none.
    int channelAt(int x) const;
    int barValue() const { return buttons.getValue(); }

    PatternView& patternView() { return *pattern; }
    OrderView& orderView() { return *order; }
    FileView& fileList() { return *files; }
    SampleView& sampleView() { return *samples; }
    AnalysisView& analysisView() { return *analysis; }
    PelornPattern* currentPattern() const { return current; }
    const Statistics& statistics() const { return *stats; }

    ButtonDescriptor descriptors[kButtons];
    ButtonGroup buttons;
    bool playing = false;
    bool redrawSuppressed = false;
    // 0 the grid (the strip and the file list take the keys), 1 the song's instruments in the
    // grid's place; 2 the comments page, which no key selects.
    int subPage = 0;
    int analysisFlags = 0;
    Analysis::Corpus* corpus = nullptr;
    Control::Metrics metrics;

private:
    int lineHeight() const { return metrics.size; }
    int gap() const { return metrics.margin; }
    int barHeight() const { return metrics.size + 6 * metrics.margin; }
    // The order position of the current entry's pattern in list or timeline mode, else -1.
    int entryPattern(int entry) const;
    // A visible cell of the current pattern has dirty bits.
    bool cellsDirty() const;
    // The instruments show and have changed.
    bool instrumentsDirty() const;
    void pressButton(int index);
    void toggleMute(int channel);
    // The record entry of an instrument 0..99 of the attached record; null without one.
    const Analysis::Song::Instrument* entryOf(int instrument) const;

    std::unique_ptr<AnalysisView> analysis;
    std::unique_ptr<PatternView> pattern;
    std::unique_ptr<OrderView> order;
    std::unique_ptr<FileView> files;
    std::unique_ptr<SampleView> samples;
    std::unique_ptr<GeneralView> general;
    std::unique_ptr<Statistics> stats;
    std::unique_ptr<class VSTDrawContext> offscreen;
    PelornModule* song;
    PelornPattern* current = nullptr;
    Importer* importer;
    PelornEditor* pageEditor;
    int32_t tuning[kOwnInstruments] = {};
};

} // namespace Qx
