#pragma once
// Argument readers of the formula drawing functions. Each reads the values a formula passed
// (cells, ranges, numbers, keywords) and fails with the function's message (false after failing).
// Render thread: no allocation, no waiting (failures are kept as a status).
#include "base/Types.h"
#include "formula/Graphics.h"

namespace Qx::Formula {

// Two corners: a cell, a range, two cells, a cell or range plus offsets, or four numbers.
// False when the arguments fit no form.
bool GraphicsArgs(Graphics::Position& first, Graphics::Position& second, const double* args, int count);
// One position: a cell, two numbers, or a cell and two numbers. False when they fit no form.
bool GraphicsArgs(Graphics::Position& position, const double* args, int count);
// The two-corner form, then corners without offsets cover their cells whole.
bool GraphicsArgsBox(Graphics::Position& first, Graphics::Position& second, const double* args, int count);
// Trailing animation arguments (a keyword, or a keyword and seconds) come off the count; true
// when they chose an effect (written to effect and seconds).
bool GraphicsArgsAnim(AnimText::Effect& effect, double& seconds, const double* args, int& count);
// A colour of 1 (0xRRGGBBAA), 3 (red, green, blue) or 4 (and alpha) numbers.
ColourRGB ColourArgs(const double* args, int count);

} // namespace Qx::Formula
