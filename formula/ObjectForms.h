#pragma once
// The object forms of the member, reference, assignment and element operators, for the cell
// operators that meet an object value.

namespace Qx::Formula {

// '·' or '.' with an object on either side, or a range of channel properties with a note-field
// selector.
double objectReference(double a, double b);
// "set" with an object on the left: the stored number, the channel property value, or b.
double objectAssignment(double a, double b);
// "plus" of an object and an address: an element of "synth", "string" or "pluck".
double objectElement(double a, double b);

} // namespace Qx::Formula
