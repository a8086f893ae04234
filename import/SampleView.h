#pragma once
// The preview's instrument column: the audible instruments of the preview song as "%02d: %s"
// rows with their analysis annotation (timbre class, pitch, chord type) and colour swatch. Keys,
// the wheel and a right-click menu edit the annotation through the analysis view; Return
// measures the selected instrument's variance and plots it under the list. Main thread; the
// analysis renders through the engine under its song lock.
#include "score/Feature.h"
#include "score/SampleAnalyser.h"
#include "ui/ListBox.h"

#include <memory>

namespace Qx {

class AnalysisView;
class Pelorn;
class PelornInstrument;
class PelornModule;

class SampleView : public Control
{
public:
    static constexpr int kInstruments = 99;
    // The timbre row of the analysis tables that Return runs (variance).
    static constexpr int kVarianceSetup = 8;
    static constexpr int kMaxPitch = 120;
    static constexpr int kMaxDetune = 99;

    SampleView(Pelorn* engine, PelornModule* song, AnalysisView* analysis, const Rect& rect);
    ~SampleView() override;

    // Lists the audible instruments of the song again.
    void update();
    // Lays the list out under the heading; true when the list was laid out anew.
    bool setSize(Rect r) override;
    using Control::getSize;
    // 0 n c p s d m M o u set the timbre class, Backspace and Delete reset the annotation,
    // Return and Enter analyse; other keys go to the list ({1, index} after Up or Down).
    Value keyboard(PelornKeyCode& key) override;
    // {1, index} for a click on an instrument; a right click opens the "Timbre" and "Chord"
    // menu and answers {1, -index}.
    Value mouse(Point p, int buttons) override;
    // The annotated pitch by a semitone (0..120), with Shift the detune by a cent (-99..99).
    Value wheel(Point p, float delta, float unused);
    Value wheel(Point p, float delta) override { return wheel(p, delta, 0.0f); }
    void draw(IDrawContext* ctx, Value value, bool focused) override;
    using Control::draw;

    bool isSample(int index) const;
    bool isInstrument(int index) const;
    // The instrument's name, else its label, else the sample's name, else its file name, else
    // "(no sample name)" padded to 25 characters; a name without its trailing blanks.
    const char* getCaption(int index) const;

    // The console tables of every audible instrument: the four pitch trackers beside the
    // annotated pitch (at most four jobs at once, each row printed once its job has ended), and
    // the timbre features. Standard output; the caller's thread.
    void analysePitch();
    void analyseTimbre();
    // One row of either table.
    void print(int index, const Analysis::Pitches& pitches);
    void print(int index, const Analysis::Timbres& timbres);

    // The instrument index of the selected row, or -1.
    int selectedInstrument() const;
    // The plot's area inside the view after the last draw; empty when none was drawn.
    const Rect& plotArea() const { return plot; }
    // The top of the text of the list's visible row k, where its annotation is written.
    int rowTextTop(int k) const;

    PelornModule* song;
    PelornListBox list;
    AnalysisView* analysis;
    SampleAnalysers<4> analysers;
    SampleAnalyser analyser;
    PelornInstrument* prepared = nullptr;
    // The Return analysis, one row per step of the run, so that the plot runs along the sound.
    std::unique_ptr<Feature_Plot> timbres;
    // Marked dirty on a right click; the page sets it.
    View* page = nullptr;

private:
    // The instrument at index, through the song's chained sets.
    const PelornInstrument* instrumentAt(int index) const;
    void drawPlot(IDrawContext* ctx, int top);

    Rect plot{0, 0, 0, 0};
};

} // namespace Qx
