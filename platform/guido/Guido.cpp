/*
 * Supplies the default layout settings and the two process-wide shades, white page and black ink.
 */
#include "platform/guido/Guido.h"

void GuidoGetDefaultLayoutSettings(GuidoLayoutSettings* settings)
{
    if (!settings) return;
    *settings = {75.0f, kAutoDistrib, 0.25f, 750.0f, 1.1f, 0, 1, 1, 0.0f};
}

namespace Guido {

unsigned char Background = 255;
unsigned char Foreground = 0;

} // namespace Guido
