/*
 * Routes edits to the annotation record currently shown. Every setter first asks one of two
 * bounds-checked lookups for its entry and does nothing on null, so a missing record and an index
 * outside it end the same way. The comments text needs no such test, because it has a fallback
 * string.
 */
#include "score/AnalysisView.h"

namespace Qx {

// Callers pass order positions and -1 too: only the record's own indices are edited.
Analysis::Song::Instrument* AnalysisView::instrumentAt(int instrument) const
{
    if (!current || instrument < 0 || instrument >= Analysis::Song::kInstruments) return nullptr;
    return &current->instruments[instrument];
}

Analysis::Song::Key* AnalysisView::patternAt(int pattern) const
{
    if (!current || pattern < 0 || pattern >= Analysis::Song::kPatterns) return nullptr;
    return &current->patterns[pattern];
}

void AnalysisView::setPitch(int instrument, Analysis::Pitch pitch, int detune)
{
    Analysis::Song::Instrument* entry = instrumentAt(instrument);
    if (!entry) return;
    if (entry->timbre != Analysis::kTimbreNote && entry->timbre != Analysis::kTimbreChord)
        entry->timbre = Analysis::kTimbreNote;
    entry->pitch.pitchclass = pitch.pitchclass;
    entry->pitch.octave = pitch.octave;
    // The low byte is read as signed: 300 becomes 44 and 200 becomes -56.
    entry->pitch.detune = std::int8_t(detune & 0xFF);
}

void AnalysisView::setTonic(int pattern, Analysis::Tonic tonic)
{
    if (Analysis::Song::Key* key = patternAt(pattern)) key->tonic = tonic;
}

void AnalysisView::setMode(int pattern, Analysis::Mode mode)
{
    if (Analysis::Song::Key* key = patternAt(pattern)) key->mode = mode;
}

void AnalysisView::setTimbre(int instrument, int timbre)
{
    if (Analysis::Song::Instrument* entry = instrumentAt(instrument)) entry->timbre = timbre;
}

void AnalysisView::setChord(int instrument, int chord)
{
    if (Analysis::Song::Instrument* entry = instrumentAt(instrument)) entry->chord = chord;
}

std::string& AnalysisView::comments()
{
    // The reference stays bound to the text chosen now, so fetch it again after `current` changes.
    return current ? current->text : ownComments;
}

} // namespace Qx
