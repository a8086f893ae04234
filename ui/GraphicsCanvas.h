#pragma once
// Draws the formula graphics through the drawing contexts of this floor.
namespace Qx {

// Registers the canvas over Qx::IDrawContext with the formula graphics; the screens that draw
// them call it once before their first drawing.
void registerGraphicsCanvas();

} // namespace Qx
