/*
 * Routes the widgets' fonts, messages and note names to the installed services, or to built-in
 * defaults when none are installed.
 */
#include "ui/WidgetServices.h"

#include "base/NoteNames.h"
#include "ui/BitmapFonts.h"

#include <utility>

namespace Qx {

namespace {
WidgetServices defaults;
WidgetServices* installed = nullptr;
} // namespace

const char* WidgetServices::noteName(int pitchClass) const
{
    return pitchClass >= 0 && pitchClass < 12 ? kNoteNames[pitchClass] : "?";
}

WidgetServices& WidgetServices::current()
{
    return installed ? *installed : defaults;
}

void WidgetServices::install(WidgetServices* services)
{
    installed = services;
}

BitmapFonts& widgetFonts()
{
    if (BitmapFonts* fonts = WidgetServices::current().fonts()) return *fonts;
    // Built at the first call that finds no fonts in the services, then kept for later ones.
    static BitmapFonts own;
    return own;
}

void widgetNotify(std::string text, Listener::Type type, float value)
{
    if (Listener* log = WidgetServices::current().log()) log->notify(std::move(text), type, value);
}

const char* widgetNoteName(int pitch)
{
    // Pitch 61 gives class 1; a negative pitch reads as class 0.
    return WidgetServices::current().noteName(pitch >= 0 ? pitch % 12 : 0);
}

} // namespace Qx
