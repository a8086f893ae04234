/*
 * Puts text and file URLs on the macOS pasteboard and reads text back, through the Pasteboard
 * wrapper. Copies go to the general pasteboard, while a file drag uses the separate drag
 * pasteboard. Files, samples and drags all pass through putFileURL, which replaces the board's
 * contents with one file URL; a sample is first saved as a WAV file, so that it too can be passed
 * on as a file. Text takes its own path, under the string type.
 */
#include "base/Clipboard.h"

#include "base/System.h"

#include "platform/cocoa/Pasteboard.h"

namespace Qx::System {
namespace {
using Platform::Cocoa::Pasteboard;

void putFileURL(Pasteboard& board, const std::string& path)
{
    // Clearing comes first, so that text or another type from an earlier copy does not stay beside
    // the new URL. Done after setData, it would wipe the URL as well.
    board.clearContents();
    board.setData(Pasteboard::kTypeFileURL, Platform::Cocoa::fileURL(path));
}
} // namespace

bool Clipboard::getText(std::string& out)
{
    // Only the string type is asked for; what setFile and setAudio place is stored under the file
    // URL type.
    return Pasteboard::general().data(Pasteboard::kTypeString, out);
}

bool Clipboard::setText(const std::string& text)
{
    // This test has to stay ahead of declareTypes, which in Cocoa drops the old contents: an empty
    // selection must not cost the user what was copied before.
    if (text.empty()) return false;
    Pasteboard& board = Pasteboard::general();
    // Cocoa expects a type to be declared before data is set for it. Declaring also replaces the
    // earlier types, so no separate clearContents is needed here.
    board.declareTypes({Pasteboard::kTypeString});
    board.setData(Pasteboard::kTypeString, text);
    return true;
}

bool Clipboard::setFile(const std::string& path)
{
    putFileURL(Pasteboard::general(), path);
    return true;
}

bool Clipboard::setAudio(const Audio& sample)
{
    std::string path;
    // The order matters: GetPreferencesPath fills in path, which saveWAV then writes to. If either
    // step fails, putFileURL is not reached and the pasteboard keeps its former contents. The file
    // name is fixed, so each copied sample goes to the same path, and a URL pasted later refers to
    // whatever was saved there last.
    if (GetPreferencesPath(path, "Palundo.wav") && sample.saveWAV(path.c_str()))
        putFileURL(Pasteboard::general(), path);
    return true;
}

bool Clipboard::dragFile(Qx::IFrame* frame, const std::string& path)
{
    // The drag starts from a window: without a frame there is nothing to drag from.
    if (!frame || path.empty()) return false;
    // The drag pasteboard is separate from the general one, so this leaves copied text or files in
    // place.
    putFileURL(Pasteboard::drag(), path);
    return true;
}

} // namespace Qx::System
