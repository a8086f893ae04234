#pragma once
// The preview's editing interface onto the analysis record of the song it shows: the order
// view sets key and mode per pattern, the sample view an instrument's timbre class, pitch and
// chord type. Without a record every edit does nothing; indices outside the record change
// nothing either. The general view edits the comments text through it. Main thread.
#include "score/Analysis.h"
#include "ui/Palette.h"

#include <string>

namespace Qx {

class IFrame;

class AnalysisView : public CommentsSource
{
public:
    // Makes the instrument's pitch class and octave those of the pitch and its detune the low
    // byte of `detune`; an instrument that is neither Note nor Chord becomes Note.
    virtual void setPitch(int instrument, Analysis::Pitch pitch, int detune);
    virtual void setTonic(int pattern, Analysis::Tonic tonic);
    virtual void setMode(int pattern, Analysis::Mode mode);
    void setTimbre(int instrument, int timbre);
    void setChord(int instrument, int chord);

    // The record's text while there is a record, else a text of the view's own.
    std::string& comments() override;

    Analysis::Song* current = nullptr; // the record edited; not owned
    IFrame* frame = nullptr;           // where the preview shows its menus; not owned

private:
    Analysis::Song::Instrument* instrumentAt(int instrument) const;
    Analysis::Song::Key* patternAt(int pattern) const;

    std::string ownComments;
};

} // namespace Qx
