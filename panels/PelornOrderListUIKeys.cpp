/*
 * Turns key presses on the order-list page into cursor moves and song edits. The keyboard method
 * first pulls cursors and scroll positions into range, offers the key to an open palette, to help
 * and to Tab, and passes what is left to orderKey (focus 0) or channelKey (focus 1 to 4). Both may
 * push a cursor past its end and have it normalised once afterwards. Entry shifts and channel
 * edits hold a SongLock while they run, and questions to the user are asked before it is taken, so
 * the render thread does not wait on a dialog.
 */
#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "panels/PelornOrderListUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"
#include "ui/TextBox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace Qx {

namespace {

constexpr uint8_t kInsert = 21;
// The one answer from prompt that lets an edit go ahead; any other leaves the song as it was.
constexpr int kYes = 6;
constexpr int kNoYes = 4;

// The song lock for one structural edit; the edit is dropped when the lock is not had.
class SongLock
{
public:
    // A null song counts as a lock not had, so callers need only the one bool test before touching
    // the song.
    explicit SongLock(PelornModule* s) : song(s), had(s && s->lock(PelornOrderListUI::kLockTimeout)) {}
    ~SongLock()
    {
        // Only a lock that was really had is given back.
        if (had) song->unlock();
    }
    // A copy would unlock the same song a second time.
    SongLock(const SongLock&) = delete;
    SongLock& operator=(const SongLock&) = delete;
    explicit operator bool() const { return had; }

private:
    PelornModule* song;
    bool had;
};

// The character a key types; 0 for none.
char typedChar(const PelornKeyCode& key)
{
    // Control codes and DEL count as nothing typed, so they cannot be entered into a cell as
    // characters.
    if (key.typed == PelornKeyCode::kNoTyped || key.typed < 32 || key.typed == 127) return 0;
    return char(key.typed);
}

char letter(const PelornKeyCode& key)
{
    // Only ASCII is handed to std::tolower; a wider character gives 0, which matches none of the
    // command letters.
    return key.character < 128 ? char(std::tolower(int(key.character))) : 0;
}

// A channel's name without its trailing blanks.
std::string trimmed(const Channel& c)
{
    std::string s(c.name, strnlen(c.name, sizeof c.name - 1));
    // The cast matters for UTF-8 names: std::isspace is undefined for the negative values a signed
    // char can hold.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

void logError(const char* text)
{
    if (_global) _global->notify(std::string("ERROR: ") + text, Listener::Message, 1.0f);
}

} // namespace

// ---- order-list edits ---------------------------------------------------------------------------

bool PelornOrderListUI::insertEntry(int n)
{
    SongLock lock(song);
    if (!lock) return false;
    const int last = entryCount() - 1;
    n = std::clamp(n, 0, last);
    // Shifts from the end backwards, because going forwards would copy entry n over everything
    // after it. With 256 entries and n = 2, entry 254 moves to 255 first and entry 2 to 3 last;
    // what stood in entry 255 is lost.
    for (int i = last; i > n; --i)
        entry(i) = entry(i - 1);
    entry(n).reset();
    return true;
}

// Closes the gap front to back and blanks the last entry, which would otherwise stand there twice.
// Deleting entry 1 of A, B, C leaves A, C.
bool PelornOrderListUI::deleteEntry(int n)
{
    SongLock lock(song);
    if (!lock) return false;
    const int last = entryCount() - 1;
    for (int i = std::clamp(n, 0, last); i < last; ++i)
        entry(i) = entry(i + 1);
    entry(last).reset();
    return true;
}

bool PelornOrderListUI::removeLayer()
{
    SongLock lock(song);
    if (!lock) return false;
    // Pitch entries are edited on layer 0 whatever currentLayer holds; the other edits follow the
    // same rule.
    entry(currentOrder).removeLayer(pitchMode() ? 0 : currentLayer);
    return true;
}

// Overwrites one number in place without shifting entries, so unlike insertEntry it is never
// dropped and always returns true.
bool PelornOrderListUI::setCell(int value)
{
    entry(currentOrder).layer[pitchMode() ? 0 : currentLayer] = value;
    return true;
}

// Inserts an entry at the cursor holding the number above it plus step, then moves below it so
// that the key can be repeated. With 7 above, step 1 gives 8, then 9, and step 0 gives 7 again. At
// entry 0 there is nothing above, so an unused first entry simply starts with pattern 0.
void PelornOrderListUI::repeatEntry(int step)
{
    const int layer = pitchMode() ? 0 : currentLayer;
    if (currentOrder == 0) {
        PelornOrderEntry& first = entry(0);
        if (!first.used()) {
            first.layer[0] = 0;
            currentOrder = 1;
        }
        return;
    }
    const int previous = entry(currentOrder - 1).layer[layer];
    // The number after the last pattern would name no pattern, so the key does nothing there.
    if (step == 1 && previous >= PelornModule::kPatterns - 1) return;
    if (!insertEntry(currentOrder)) return;
    entry(currentOrder).layer[layer] = previous + step;
    ++currentOrder;
}

void PelornOrderListUI::duplicate()
{
    if (currentOrder == 0) return;
    const int layer = pitchMode() ? 0 : currentLayer;
    const int source = entry(currentOrder - 1).layer[layer];
    // An empty cell or a marker is negative and has no pattern to copy.
    if (source < 0 || source >= PelornModule::kPatterns) return;
    int empty = -1;
    for (int p = 0; p < PelornModule::kPatterns && empty < 0; ++p)
        if (song->patterns[p].isEmpty(false)) empty = p;
    if (empty < 0) return;
    {
        // The shift is written out here instead of calling insertEntry, so that the gap, the
        // copied pattern and the new cell all appear under a single lock. The block ends before
        // the notification, which therefore goes out with the song unlocked.
        SongLock lock(song);
        if (!lock) return;
        const int last = entryCount() - 1;
        for (int i = last; i > currentOrder; --i)
            entry(i) = entry(i - 1);
        entry(currentOrder).reset();
        song->patterns[empty] = song->patterns[source];
        entry(currentOrder).layer[layer] = empty;
    }
    // The cursor now stands below the copy, so a second press copies the copy.
    ++currentOrder;
    if (_global) {
        char text[96];
        std::snprintf(text, sizeof text, "Pattern %.3d copied to next empty pattern (%.3d)", source, empty);
        _global->notify(text, Listener::Message, 0.0f);
    }
}

// Replaces one character of the cell's label and looks for the pattern whose label fits the result
// best. If no label fits fully, the text is tried as a pattern number. An empty cell or a marker
// is edited as if it read 000.
void PelornOrderListUI::dataEntry(char typed)
{
    const int layer = pitchMode() ? 0 : currentLayer;
    const int cell = entry(currentOrder).layer[layer];
    std::string t =
        cell >= 0 && cell < PelornModule::kPatterns ? song->patterns[cell].getLabel(false) : "000";
    if (t.size() > 255) t.resize(255);
    // A short label is padded as the labels it is scored against are.
    if (t.size() < 3) t.resize(3, '\0');
    t[size_t(cursorDigit)] = typed;

    int best = -1, bestScore = 0;
    // The typed character scores 4 and the other two 1 each, so a label agreeing at the cursor
    // always beats one that does not. Typing 5 as the last digit of 012 seeks 015: label 015
    // scores 6, 995 scores 4 and 013 only 2. On a tie the lowest pattern wins, since a later one
    // must score higher.
    for (int p = 0; p < PelornModule::kPatterns; ++p) {
        std::string l = song->patterns[p].getLabel(false).substr(0, 3);
        l.resize(3, '\0');
        int score = 0;
        for (int i = 0; i < 3; ++i)
            if (t[size_t(i)] == l[size_t(i)]) score += i == cursorDigit ? 4 : 1;
        if (score > bestScore) {
            bestScore = score;
            best = p;
        }
    }
    int value = best;
    if (bestScore != 6) {
        // At most nine digits keep std::stoi within an int.
        const bool digits = !t.empty() && t.size() <= 9 &&
                            std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            const int n = std::stoi(t);
            char printed[16];
            std::snprintf(printed, sizeof printed, "%.3d", n);
            // Printing the number back rejects text with surplus zeros: 0015 prints as 015 and is
            // not taken, while 015 gives pattern 15.
            if (n < PelornModule::kPatterns && t == printed) value = n;
        }
    }
    // With no shared character and no valid number the cell keeps its value, yet the cursor still
    // moves on.
    if (value != -1) setCell(value);
    if (cursorDigit == 2) {
        ++currentOrder;
        cursorDigit = 0;
    } else {
        ++cursorDigit;
    }
}

void PelornOrderListUI::orderKey(PelornKeyCode& key)
{
    const bool pitches = pitchMode();
    const int last = entryCount() - 1;
    const int layer = pitches ? 0 : currentLayer;
    // Set by edits that may change the song's order length, which is then recomputed once at the
    // end. An edit dropped for want of the lock leaves it false.
    bool length = false;
    const char t = typedChar(key);
    const char l = letter(key);
    switch (key.virt) {
    case Keys::Back:
        length = removeLayer();
        break;
    case Keys::End:
        // Repeated presses go right first and then down in stages. With scroll 0 and a length of
        // 60 the cursor stops at 45 (the last visible row), 60 and the last entry; with a length
        // of 10 it stops at 10, 45 and the last entry.
        if (cursorDigit == 2 || currentLayer == PelornOrderEntry::kLayers - 1) {
            const int songLength = song->order.length;
            const int t1 = std::min(songLength, orderScroll + kRows - 1);
            const int m = std::max(orderScroll + kRows - 1, songLength);
            if (currentOrder < t1)
                currentOrder = t1;
            else if (currentOrder < m)
                currentOrder = m;
            else
                currentOrder = last;
        } else {
            currentLayer = PelornOrderEntry::kLayers - 1;
            cursorDigit = 2;
        }
        break;
    case Keys::Home:
        if (cursorDigit > 0 && currentLayer > 0) {
            cursorDigit = currentLayer = 0;
        } else if (currentOrder != orderScroll) {
            // From further down the page the first stop is the top visible row; only a press made
            // there goes to entry 0.
            currentOrder = orderScroll;
        } else {
            orderScroll = currentOrder = 0;
        }
        break;
    case Keys::Left:
        if (cursorDigit > 0) {
            --cursorDigit;
        } else if (currentLayer >= 1) {
            --currentLayer;
            cursorDigit = 2;
        }
        break;
    case Keys::Right:
        if (cursorDigit < 2) {
            ++cursorDigit;
        } else if (currentLayer < entry(currentOrder).layers()) {
            ++currentLayer;
            cursorDigit = 0;
        }
        break;
    case Keys::Up:
        --currentOrder;
        break;
    case Keys::Down:
        ++currentOrder;
        break;
    case Keys::PageUp:
        currentOrder -= 16;
        break;
    case Keys::PageDown:
        currentOrder += 16;
        break;
    case kInsert:
        length = insertEntry(currentOrder);
        break;
    case Keys::Delete:
        // Markers are negative like empty cells, so Delete on either takes out the whole entry; a
        // cell with a pattern loses just its layer unless Ctrl is held.
        if ((key.modifier & PelornKeyCode::Ctrl) || entry(currentOrder).layer[layer] < 0)
            length = deleteEntry(currentOrder);
        else
            length = removeLayer();
        break;
    default:
        // These characters and the command letters are tested before dataEntry, so none of them is
        // entered into a cell when it acts as a command.
        if (t == '-' || t == '.') {
            length = removeLayer();
        } else if (t == '=' || t == '+') {
            if (!pitches && currentLayer == 0) length = setCell(t == '=' ? -3 : -2);
        } else if (l == 'g' && (key.modifier & PelornKeyCode::Ctrl)) {
            const int p = entry(currentOrder).layer[layer];
            auto* shell = static_cast<PelornEditor*>(editor);
            if (p >= 0 && p < PelornModule::kPatterns) {
                if (PelornPatternEditorUI* pg = page()) pg->setCurrentPattern(p, false);
                if (shell) {
                    // In pitch mode currentOrder is a pitch, not a position in the song, so the
                    // editor's order stays as it is.
                    if (!pitches) shell->order = currentOrder;
                    shell->setPage(1, true);
                }
            }
        } else if (l == 'n' && (key.modifier & PelornKeyCode::Alt)) {
            repeatEntry(key.modifier & PelornKeyCode::Shift ? 0 : 1);
            length = true;
        } else if (l == 'r' && key.modifier == PelornKeyCode::Alt) {
            if (prompt("This action cannot be undone. Are you sure?", "Reorder patterns...", kNoYes) ==
                kYes) {
                SongLock lock(song);
                if (lock) song->reorder();
                length = bool(lock);
            }
        } else if (l == 'd' && key.modifier == PelornKeyCode::Ctrl) {
            duplicate();
            length = true;
        } else if (t != 0) {
            dataEntry(t);
        }
        break;
    }
    // The moves above are unchecked: PageUp from entry 5 leaves -11 here. The cursor must be
    // normalised before anything indexes the entries with it again.
    normaliseOrderCursor();
    showOrderCursor();
    if (length) updateOrderLength();
    setDirty(true);
}

// ---- channel edits ------------------------------------------------------------------------------

void PelornOrderListUI::channelCommand(const PelornKeyCode& key)
{
    const char l = letter(key);
    Channel* channels = song->channels;
    const int c = currentChannel;
    char text[256];
    if (key.virt == 0 && l == 'c') {
        markedChannel = c;
    } else if (key.virt == 0 && l == 'p') {
        if (markedChannel == -1) return;
        SongLock lock(song);
        if (!lock) return;
        if (!song->insertChannel(c)) {
            logError("No space for new channel. Clear an existing channel and retry.");
            return;
        }
        // Inserting at or before the marked channel pushes it down by one. With channel 5 marked
        // and a paste at 3, the mark becomes 6, and 6 is then copied into 3.
        if (c <= markedChannel) ++markedChannel;
        song->copyChannel(markedChannel, c);
        refreshAllChannels();
    } else if (key.virt == 0 && l == 'o') {
        if (markedChannel == -1) return;
        std::snprintf(
            text, sizeof text,
            "Are you sure you want to overwrite Channel %d (\"%s\") and all its data\nwith Channel %.2d "
            "(\"%s\")? (This action cannot be undone.)",
            c + 1, trimmed(channels[c]).c_str(), markedChannel + 1, trimmed(channels[markedChannel]).c_str());
        if (prompt(text, "Overwrite Channel", kNoYes) != kYes) return;
        SongLock lock(song);
        if (!lock) return;
        song->copyChannel(markedChannel, c);
        refreshAllChannels();
    } else if (key.virt == kInsert) {
        SongLock lock(song);
        if (!lock) return;
        if (!song->insertChannel(c)) {
            logError("No space for new channel. Clear an existing channel and retry.");
            return;
        }
        if (markedChannel != -1 && c <= markedChannel) ++markedChannel;
        refreshAllChannels();
    } else if (key.virt == Keys::Delete) {
        std::snprintf(
            text, sizeof text,
            "Are you sure you want to delete Channel %d (\"%s\") and all its data?\n(This action cannot "
            "be undone.)",
            c + 1, trimmed(channels[c]).c_str());
        if (prompt(text, "Delete Channel", kNoYes) != kYes) return;
        SongLock lock(song);
        if (!lock) return;
        song->deleteChannel(c);
        // Channels behind the deleted one move up: with 9 marked, deleting 4 makes the mark 8.
        if (markedChannel != -1 && c < markedChannel) --markedChannel;
        refreshAllChannels();
    }
}

// Edits the name in place as a fixed field of 11 bytes, with textCursor as a byte offset that is
// first moved to the start of a character.
void PelornOrderListUI::nameKey(PelornKeyCode& key)
{
    char* name = song->channels[currentChannel].name;
    const int n = 11;
    // The name is 11 characters filled with blanks.
    for (int i = int(strnlen(name, n)); i < n; ++i)
        name[i] = ' ';
    // The terminator goes to index 11, so the name array must hold at least 12 bytes.
    name[n] = 0;
    // Names are UTF-8: the cursor, Back and Delete go by whole characters.
    const std::string shown(name, size_t(n));
    const int at = utf8Start(shown, std::clamp(textCursor, 0, n - 1));
    textCursor = at;
    switch (key.virt) {
    case Keys::Back:
        if (at > 0) {
            textCursor = utf8Previous(shown, at);
            eraseInField(name, n, textCursor);
        }
        break;
    case Keys::End:
        textCursor = utf8Start(shown, n - 1);
        break;
    case Keys::Home:
        textCursor = 0;
        break;
    case Keys::Left:
        // Going past either end leaves -1 or 11, outside the name, for normaliseChannelCursor to
        // settle after this method returns.
        textCursor = at > 0 ? utf8Previous(shown, at) : -1;
        break;
    case Keys::Right:
        textCursor = utf8Next(shown, at) < n ? utf8Next(shown, at) : n;
        break;
    case Keys::Enter:
    case Keys::Return:
        if (PelornPatternEditorUI* p = page()) p->setDirty(true, -1);
        break;
    case kInsert:
        insertInField(name, n, at, ' ');
        break;
    case Keys::Delete:
        eraseInField(name, n, at);
        break;
    default:
        if (const char32_t c = typedCodePoint(key)) {
            textCursor += insertInField(name, n, at, c);
            // The cursor stays on the last character of a full name.
            if (textCursor >= n) textCursor = utf8Start(std::string(name, size_t(n)), n - 1);
        }
        break;
    }
    refreshChannel(currentChannel, true);
}

void PelornOrderListUI::channelKey(PelornKeyCode& key)
{
    switch (key.virt) {
    case Keys::Up:
        --currentChannel;
        break;
    case Keys::Down:
        ++currentChannel;
        break;
    case Keys::PageUp:
        currentChannel -= 16;
        break;
    case Keys::PageDown:
        currentChannel += 16;
        break;
    default:
        // The second test of the letter is needed because std::strchr also finds the terminating
        // zero, so a key without a letter would pass as a command.
        if (key.modifier == PelornKeyCode::Alt &&
            ((key.virt == 0 && std::strchr("cpo", letter(key)) && letter(key)) || key.virt == kInsert ||
             key.virt == Keys::Delete)) {
            channelCommand(key);
            break;
        }
        Channel& ch = song->channels[currentChannel];
        if (focus == 1) {
            nameKey(key);
        } else if (focus == 2) {
            if (Keys::isEnter(key)) {
                // The choice arrives later: keyboard feeds the open palette and calls pickColour
                // once it has closed.
                palette.show(ColourRGB(ch.colour), PelornPalette::Waiting);
            }
        } else if (PelornSlider* s = sliderOf(focus == 3 ? volumeSliders : panningSliders)) {
            // A channel scrolled out of view has no slider, and its key is ignored.
            const Value v = s->keyboard(key);
            if (v.kind < 4) (focus == 3 ? ch.volume : ch.panning) = std::clamp(v.toInt(), 0, 64);
        }
        break;
    }
    normaliseChannelCursor();
    setDirty(true);
}

Value PelornOrderListUI::keyboard(PelornKeyCode& key)
{
    const Value handled = Value::integer(0);
    if (!song || key.release) return handled;
    // The list may have changed between 256 and 120 entries since the last key, so the old cursor
    // cannot be trusted as an index.
    currentOrder = std::clamp(currentOrder, 0, entryCount() - 1);
    currentChannel = std::clamp(currentChannel, 0, PelornModule::kChannels - 1);
    // Each scroll position is moved just enough to show its cursor: with the cursor at 50 and
    // scroll 0 it becomes 5, which puts entry 50 on the last of 46 rows.
    orderScroll = std::max(std::min(orderScroll, currentOrder), currentOrder - (kRows - 1));
    channelScroll = std::max(std::min(channelScroll, currentChannel), currentChannel - (kRows - 1));

    if (palette.isModal()) {
        palette.keyboard(key);
        if (!palette.isModal()) pickColour();
        setDirty(true);
        return handled;
    }
    if (PelornCommandScheme::resolve("OrderList", key, false) == HelpContext) {
        help(focus == 0 ? "OL.htm" : "OL_Channel.htm", 0);
        return handled;
    }
    if (key.virt == Keys::Tab) {
        // Adding 4 modulo 5 steps back by one without going negative, so Shift+Tab from 0 reaches
        // 4.
        focus = key.modifier & PelornKeyCode::Shift ? (focus + 4) % 5 : (focus + 1) % 5;
        setDirty(true);
        return handled;
    }
    if (focus == 0)
        orderKey(key);
    else
        channelKey(key);
    return handled;
}

} // namespace Qx
