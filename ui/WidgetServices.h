#pragma once
// What the widgets need from the program around them: the bitmap fonts they draw with, the log
// that takes their status lines and messages, and the note names. The editor installs its own
// (the shared fonts and log) while it is open; without any, the widgets draw with fonts of
// their own, drop their messages and take the standard note names. Main thread only.
#include "base/Log.h"

#include <string>

namespace Qx {

class BitmapFonts;

class WidgetServices
{
public:
    virtual ~WidgetServices() = default;

    // The fonts the widgets draw with; null: a set the widgets build for themselves.
    virtual BitmapFonts* fonts() { return nullptr; }
    // The log for status lines and messages; null drops them.
    virtual Listener* log() { return nullptr; }
    // The name of a pitch class 0..11 ("C-", "C#", ...); the standard names here.
    virtual const char* noteName(int pitchClass) const;

    // The services in use: the installed ones, else the defaults above.
    static WidgetServices& current();
    // Installs services in place of the ones in use (null: the defaults); the caller keeps them
    // alive until it installs others.
    static void install(WidgetServices* services);
};

// The fonts of the services in use, or the widgets' own set.
BitmapFonts& widgetFonts();
// A status line or a message to the log of the services in use.
void widgetNotify(std::string text, Listener::Type type, float value = 0.0f);
// The name of a pitch's class, for pitch 0 and above.
const char* widgetNoteName(int pitch);

} // namespace Qx
