#pragma once
// Cell tests and log messages shared by the block operations of the selection and the clipboard.
#include "model/Annotation.h"
#include "model/PelornRow.h"

namespace Qx {

struct PelornSelection;

// '@', 'A', 'B', 'C', or 'S' whose parameter is two hex digits with high digit B: effects that
// change the timing of the rows after them.
bool isTimingEffect(const PelornSubrow& cell);
// A sounding note: pitch set and its low 7 bits below the ditto, cut and off codes (125..127).
bool isNote(const PelornSubrow& cell);
// A new semitone for a note; the hundredths in the high byte stay.
void setNote(PelornSubrow& cell, int semitone);
// Removes the formulas that drive a field (a selection field code; 1 = every formula).
void eraseFormulas(PelornSubrow& cell, int field);
// Both corners of the annotation lie inside the block.
bool annotationInside(const PelornSelection& block, const Annotation& a);
// A log message to the shared log: warnings with 0.0, errors with 1.0; nothing without a log.
void logMessage(const char* text, float value);

} // namespace Qx
