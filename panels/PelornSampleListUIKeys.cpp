// The sample editor's keys and toolbar: focus navigation, entry into the focused control, note
// auditions on the loop-point boxes, the sample clipboard, clearing, crossfading, normalising
// and the clean-up of unused samples, with their confirmations.
#include "panels/PelornSampleListUI.h"

#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "ui/Keys.h"

#include <algorithm>

namespace Qx {

namespace {

// release() ignores this virtual key, so letting go of it ends no note.
constexpr uint8_t kVirtCtrl = 55;
constexpr uint8_t kPadFirst = 24, kPadLast = 33;
constexpr int kYes = 6;
constexpr int kNoYes = 4;
// Paste compares clipboard.index with this value to tell that nothing has been copied or cut yet.
constexpr uint32_t kEmptyClipboard = uint32_t(-1);

void post(const std::string& text, Listener::Type type, float value)
{
    if (_global) _global->notify(text, type, value);
}

// The note (0..28) a key plays, -1 for none; keypad digits play none.
int noteOf(const PelornKeyCode& key)
{
    if (key.virt >= kPadFirst && key.virt <= kPadLast) return -1;
    const int command = key.getPitch();
    return command >= C_0 && command <= E_2 ? command - C_0 : -1;
}

// Boxes 4 and 5 hold the points of the loop, 7 and 8 those of the sustain loop; drawPreviewArea()
// splits the same ids the same way.
bool isPointBox(int f)
{
    return f == 4 || f == 5 || f == 7 || f == 8;
}

// Clips both points to the data, so a point may equal frames, one past the last frame. With 400
// frames, points 900 and 950 both become 400 and the type stays; points 300 and 200 switch the
// loop off but keep their values. The two positions are rebuilt from the clipped points, which
// drops any fraction they had.
void limit(Loop& loop, uint32_t frames)
{
    loop.begin = std::min(loop.begin, frames);
    loop.end = std::min(loop.end, frames);
    if (loop.begin > loop.end) loop.type = Loop::Off;
    loop.beginPosition = Phase{loop.begin, 0};
    loop.endPosition = Phase{loop.end, 0};
}

} // namespace

// Changes only the sample it is given. keyboard() passes its working copy, and finishKey() then
// hands that to writeBack().
void PelornSampleListUI::normalise(PelornSample& s)
{
    post("Normalising sample...", Listener::Status, 0.0f);
    // Silent data, data held only in the 16-bit form and no data keep their values.
    if (!s.data.normalise()) s.data.rebuildPreview();
    post("Normalising sample... completed.", Listener::Status, -1.0f);
}

// Centres the prompt over the panel's background, or over the panel's rectangle when there is no
// background image. The halves are whole numbers: a prompt 201 wide on a background 600 wide runs
// from 200 to 401. Without a prompt image the box has no size, but the prompt still opens.
void PelornSampleListUI::openNormalisePrompt()
{
    prompt.background = normalisePrompt;
    const int w = normalisePrompt.get() ? normalisePrompt->width() : 0;
    const int h = normalisePrompt.get() ? normalisePrompt->height() : 0;
    const int bw = background.get() ? background->width() : rectangle.width();
    const int bh = background.get() ? background->height() : rectangle.height();
    const int left = bw / 2 - w / 2, top = bh / 2 - h / 2;
    prompt.box = Rect{left, top, left + w, top + h};
    promptButtons->open();
    // keyboard() takes a result of 0 as the go-ahead, so a 0 left by an earlier prompt must be
    // gone before this one opens.
    prompt.result = -2;
    prompt.open = true;
    setDirty(true);
}

void PelornSampleListUI::closePrompt()
{
    promptButtons->OnLoseFocus();
    prompt.open = false;
    setDirty(true);
}

// Ends the note that audition() began, by the same sum of note and octave. The focus is not tested
// outside the file view, so a note still ends when the focus has left the loop-point box that
// started it.
void PelornSampleListUI::release(const PelornKeyCode& key)
{
    if (key.virt == kVirtCtrl) return;
    if (mode == 1) {
        if (focus == 1) {
            PelornKeyCode k = key;
            fileBox->keyboard(k);
        }
        return;
    }
    const int note = noteOf(key);
    if (note >= 0 && engine) engine->stopNote(0, note + 12 * (editor ? editor->octave : 0), false);
}

// True means the key is used up, even when no note starts because there is no engine, the pitch is
// out of range or it is already sounding. False lets keyboard() pass the key to the focused
// control. Note 4 in octave 5 plays pitch 64.
bool PelornSampleListUI::audition(const PelornKeyCode& key)
{
    if (mode != 0 || !isPointBox(focus)) return false;
    // Digits have to reach the box as typed numbers, even where the key would also give a note.
    if (key.typed >= '0' && key.typed <= '9') return false;
    const int note = noteOf(key);
    if (note < 0) return false;
    const int pitch = note + 12 * (editor ? editor->octave : 0);
    // A note still sounding at that pitch is left alone.
    if (engine && pitch >= 0 && pitch < Pelorn::kAuditionPitches && engine->auditions[0][pitch] == 0)
        engine->playSample(pitch, currentSample);
    return true;
}

// Tries the key in a fixed order: release, open prompt, command, focus movement, audition and last
// the focused control. Without a current sample nothing is handled, releases included.
Value PelornSampleListUI::keyboard(PelornKeyCode& key)
{
    const PelornSample* held = current();
    if (!held) return Value::integer(0);
    // The edits below go into this copy, and finishKey() clips its loops and passes it to
    // writeBack(). Paths that return without finishKey(), such as releases, help and auditions,
    // drop the copy unused.
    PelornSample copy(*held);

    // Releases come before the prompt, so a note held down while the prompt opens can still be
    // stopped.
    if (key.release) {
        release(key);
        return Value::integer(0);
    }

    // An open prompt takes every key press, so no command or focus change can reach the sample
    // behind it. closePrompt() runs for a refusal as well as for a confirmation.
    if (prompt.open) {
        const bool confirmed = prompt.keyboard(key);
        if (!prompt.open) {
            if (confirmed && prompt.result == 0) normalise(copy);
            closePrompt();
        }
        finishKey(copy);
        return Value::integer(0);
    }

    switch (PelornCommandScheme::resolve("SampleList", key, false)) {
    case HelpContext:
        help("SL.htm", 0);
        return Value::integer(0);
    case Copy:
        clipboard = copy;
        clipboard.index = copy.index;
        post("Sample copied to clipboard.", Listener::Message, 0.0f);
        finishKey(copy);
        return Value::integer(0);
    case Cut:
        clipboard = copy;
        clipboard.index = copy.index;
        emptySample(copy);
        post("Sample cut to clipboard.", Listener::Message, 0.0f);
        finishKey(copy);
        return Value::integer(0);
    case Paste:
        // An empty sample is replaced at once. One with content needs a repeated press, and the
        // first press only posts the request.
        if (copy.isEmpty() || key.repeat != 0) {
            if (clipboard.index == kEmptyClipboard) {
                post("Sample not pasted: clipboard is empty.", Listener::Message, 0.0f);
            } else {
                copy = clipboard;
                post("Sample pasted from clipboard.", Listener::Message, 0.0f);
            }
        } else {
            post("Press " + key.getText(false, false) + " again to overwrite current sample...",
                 Listener::Status, 0.0f);
        }
        finishKey(copy);
        return Value::integer(0);
    case Delete:
        // Unlike Paste, the first press asks even when the sample is empty.
        if (key.repeat == 0) {
            post("Press " + key.getText(false, false) + " again to delete current sample...",
                 Listener::Status, 0.0f);
        } else {
            emptySample(copy);
            post("Sample deleted.", Listener::Message, 0.0f);
        }
        finishKey(copy);
        return Value::integer(0);
    case NormaliseSample:
        // A sample without frames has nothing to scale, so the prompt stays closed.
        if (copy.data.length != 0) openNormalisePrompt();
        finishKey(copy);
        return Value::integer(0);
    default:
        break;
    }

    const int f = focus;
    const bool shift = key.modifier & PelornKeyCode::Shift;
    if (mode == 0) {
        if (key.virt == Keys::Tab) {
            // Tab treats controls 1 to 8 as one group and leaves it in a single step, forward to 9
            // or back to 0. Elsewhere it moves by one and wraps: 15 goes to 0, and with Shift 0
            // goes to 15 and 9 to 8.
            if (f >= 1 && f <= 8)
                setFocus(char(shift ? 0 : 9));
            else
                setFocus(char(shift ? (f + 15) % 16 : (f + 1) % 16));
            finishKey(copy);
            return Value::integer(0);
        }
        // Down wraps from 15 to 0, while Up stops at 1. From 0 neither key moves the focus here.
        if (key.virt == Keys::Down && f >= 1) {
            setFocus(char((f + 1) % 16));
            finishKey(copy);
            return Value::integer(0);
        }
        if (key.virt == Keys::Up && f >= 2) {
            setFocus(char(f - 1));
            finishKey(copy);
            return Value::integer(0);
        }
        // Has to come before the control, or a note key would also be typed into the number box.
        if (audition(key)) return Value::integer(0);
        if (f >= 1 && f <= 15) store(f, controls[f]->keyboard(key), copy);
    } else if (mode == 1) {
        if (key.virt == Keys::Tab) {
            setFocus(char(f == 0 ? 1 : 0));
        } else if (f == 1) {
            // Escape leaves the file view only when no search is running; during a search the key
            // goes to the file box instead.
            if (key.virt == Keys::Escape && !fileBox->list.isSearching()) {
                mode = 0;
                setFocus(0);
            } else {
                const Value v = fileBox->keyboard(key);
                // Text that is not empty is taken as the path of a sample to load; any other
                // result goes to libraryResult().
                if (v.kind == Value::Text && v.toText()[0]) {
                    loadSample(v.toText(), copy);
                    setFocus(0);
                } else {
                    libraryResult(v, copy);
                }
            }
        }
    }
    finishKey(copy);
    return Value::integer(0);
}

// Common end of the key paths that may have changed the sample. The loops are clipped before
// writeBack(), so points beyond shortened data are not stored. currentSample counts from 0, but
// the row, the editor and oldSample count from 1, hence the added 1.
void PelornSampleListUI::finishKey(PelornSample& copy)
{
    limit(copy.loop, copy.data.length);
    limit(copy.sustain, copy.data.length);
    writeBack(copy);
    currentSample = std::clamp(currentSample, 0, kSamples - 1);
    showRow(currentSample + 1);
    setDirty(true);
    if (editor) static_cast<PelornEditor*>(editor)->setCurrentSample(currentSample + 1);
    oldSample = currentSample + 1;
    setDirty(true);
}

// Edits the caller's sample in place and asks through a dialog where keyboard() asks for a second
// press. Returns true only after the unused samples were cleared; the other outcomes return false.
bool PelornSampleListUI::toolbar(int button, PelornSample& s)
{
    auto confirm = [&](const char* question) {
        return PelornUI::prompt(question, "Quorvalen", kNoYes) == kYes;
    };
    switch (button) {
    case 0:
        mode = 1;
        break;
    case 1:
        saveSample();
        break;
    case 2:
        clipboard = s;
        clipboard.index = s.index;
        emptySample(s);
        post("Sample cut to clipboard.", Listener::Message, 0.0f);
        break;
    case 3:
        clipboard = s;
        clipboard.index = s.index;
        post("Sample copied to clipboard.", Listener::Message, 0.0f);
        break;
    case 4:
        // An empty sample skips the question. The clipboard is examined only after the answer, so
        // an empty clipboard is reported last.
        if (s.isEmpty() || confirm("Overwrite current sample?")) {
            if (clipboard.index == kEmptyClipboard) {
                post("Sample not pasted: clipboard is empty.", Listener::Message, 0.0f);
            } else {
                s = clipboard;
                post("Sample pasted from clipboard.", Listener::Message, 0.0f);
            }
        }
        break;
    case 5:
        if (confirm("Delete current sample?")) {
            emptySample(s);
            post("Sample deleted.", Listener::Message, 0.0f);
        }
        break;
    case 6:
        if (confirm("Crossfade sample at current loop points?")) {
            // The loop's points are used, not those of the sustain loop; a false return means that
            // no crossfade was made.
            if (s.crossfade(true, s.loop, s.data.crossfade()))
                post("Sample crossfaded at current loop points.", Listener::Message, 0.0f);
            else
                post("ERROR: Sample not crossfaded - loop points too close to file limits?",
                     Listener::Message, 0.0f);
        }
        break;
    case 7:
        if (confirm("Delete ALL unused samples?")) {
            // The render thread may be playing what the clean-up clears: it goes in short holds.
            if (!song) {
                setDirty(true);
                return false;
            }
            song->optimiseInSteps(false);
            post("All unused samples deleted.", Listener::Message, 0.0f);
            return true;
        }
        break;
    default:
        break;
    }
    setDirty(true);
    return false;
}

} // namespace Qx
