/*
 * Gives a text box completion and help for formula keywords, and ties the box in focus to the
 * pattern grid and the info bar. After a key the box edits its text, takes the token left of the
 * cursor and fills syntax, matches and completion, which the panel hands on as help text and
 * values. The panel also finds the label or bracketed address at the cursor, evaluates it under
 * the song lock and decodes it to a cell. Closing restores the bar state that opening saved, and
 * getCursorText needs the text prepared by maskAddress.
 */
#include "panels/PelornCodeEdit.h"

#include "base/PelornCommandScheme.h"
#include "engine/Pelorn.h"
#include "formula/FormulaValue.h"
#include "formula/PelornParser.h"
#include "panels/PelornInfoUI.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Qx {

namespace {
// strchr also finds the terminating zero, so a zero character has to be ruled out first.
bool isIn(const char* set, char c)
{
    return c != 0 && std::strchr(set, c) != nullptr;
}

// The key's rest past the token.
std::string continuation(const FormulaHelp::Entry* row, size_t from)
{
    const std::string key = row && row->key ? row->key : "";
    return from < key.size() ? key.substr(from) : std::string();
}

// No upper-case letters: a label ends at the first one.
constexpr const char* kLabel = "0123456789_abcdefghijklmnopqrstuvwxyz";
} // namespace

// Without metrics of its own the grid uses the margin of the common control font.
int gridMargin(const PelornEditInfo& ei)
{
    return ei.metrics ? ei.metrics->margin : Control::font.margin;
}

Point scrollOf(const PelornPatternUI& grid)
{
    const PelornEditInfo& ei = *grid.editInfo;
    // {channel, row} whichever axis carries them.
    return ei.isHorizontal() ? Point{ei.scroll.y, ei.scroll.x} : Point{ei.scroll.x, ei.scroll.y};
}

// ---- the code box -------------------------------------------------------------------------------

PelornCodeEdit::PelornCodeEdit() = default;

// Walks left from pos and leaves out closed bracket groups, so "ab[1:2]c" read from its end gives
// "abc" when the letters are in the set. The result tells whether any text was passed, so it can
// be true with an empty token, as after "[1]".
bool PelornCodeEdit::getToken(std::string& out, int pos, bool withDot) const
{
    const char* set = withDot ? kTokenWithDot : kToken;
    pos = std::clamp(pos, 0, int(text.size()));
    out.clear();
    int depth = 0, i = pos - 1;
    for (; i >= 0; --i) {
        const char c = text[size_t(i)];
        if (c == ']') {
            ++depth;
        } else if (c == '[') {
            if (depth > 0)
                --depth;
            else if (!out.empty() || true) {
                // An opening bracket at depth 0 is no token character: the walk ends.
                if (depth == 0) break;
            }
        } else if (depth == 0) {
            if (!isIn(set, c)) break;
            out += c;
        }
    }
    std::reverse(out.begin(), out.end());
    // Right behind an opening bracket the bracket itself is the token, so that help can be looked
    // up for it.
    if (out.empty() && pos > 0 && text[size_t(pos - 1)] == '[') {
        out.push_back('[');
        return true;
    }
    return pos - 1 - i > 0;
}

// Emptying matches and completion also ends the modal state they cause, so Tab and Return edit the
// text again.
void PelornCodeEdit::clearHelp()
{
    syntax = nullptr;
    matches.clear();
    listText.clear();
    completion.clear();
    token.clear();
}

// A single match sets syntax, several make a list when popup is set, and none clears the list. An
// empty token returns before matches, syntax and completion are touched, so callers run clearHelp
// first.
void PelornCodeEdit::updateHelp(bool popup)
{
    getToken(token, cursor, true);
    if (token.empty()) return;
    matches.clear();
    FormulaHelp::find(token, matches);
    const size_t n = token.size();
    if (matches.size() == 1) {
        syntax = matches[0].row;
        if (popup) completion = continuation(syntax, n);
        return;
    }
    if (matches.empty() || !popup) {
        matches.clear();
        completion.clear();
        return;
    }
    listText.clear();
    for (size_t k = 0; k < matches.size(); ++k) {
        const FormulaHelp::Entry* row = matches[k].row;
        const std::string key = row->key ? row->key : "";
        // A key typed in full gets its own help even while longer keys that start with it are
        // listed; getHelpText prefers syntax to the list.
        if (key == token) syntax = row;
        const std::string rest = continuation(row, n);
        if (k == 0) {
            completion = rest;
        } else {
            listText += " | ";
            // Keep the continuation that every key so far shares.
            size_t common = 0;
            while (common < completion.size() && common < rest.size() &&
                   std::tolower(static_cast<unsigned char>(completion[common])) ==
                       std::tolower(static_cast<unsigned char>(rest[common])))
                ++common;
            // Cuts to the shared start, ignoring case but keeping the first key's spelling: for
            // "no" with "note" and "notch" the rests "te" and "tch" leave "t".
            completion.resize(common);
        }
        listText += row->title ? row->title : key;
    }
    // When the keys share nothing more, the rest of the first one is offered: "s" with "sin" and
    // "sqrt" completes to "in".
    if (completion.empty()) completion = continuation(matches[0].row, n);
}

// Sets only syntax, and only for a single match. Token, matches and completion stay as they are,
// so this lookup never opens a list or makes the box modal.
void PelornCodeEdit::lookupExact()
{
    std::string t;
    getToken(t, cursor, true);
    if (t.empty()) return;
    std::vector<Syntax::Match> found;
    FormulaHelp::find(t, found);
    if (found.size() == 1) syntax = found[0].row;
}

void PelornCodeEdit::followCursor()
{
    if (visibleLines <= 1) return;
    const int line =
        int(std::count(text.begin(), text.begin() + std::clamp(cursor, 0, int(text.size())), '\n'));
    if (line < verticalScroll)
        verticalScroll = line;
    else if (line >= verticalScroll + visibleLines - 1)
        verticalScroll = line - (visibleLines - 1);
}

// While the box is modal, Tab, Return and plain Enter insert the completion and Escape drops it.
// Other keys go to the text editor, after which the help is built anew for the changed text.
Value PelornCodeEdit::keyboard(PelornKeyCode& key)
{
    if (isModal() && key.virt >= 2 && key.virt <= 19) {
        const bool accept = key.virt == Keys::Tab || key.virt == Keys::Return ||
                            (key.virt == Keys::Enter && key.modifier == 0);
        if (accept) {
            cursor = std::clamp(cursor, 0, int(text.size()));
            text.insert(size_t(cursor), completion);
            cursor += int(completion.size());
            clearHelp();
            // Looks again from the new cursor, so that a completion which stopped at a shared
            // start can go on to the next choice.
            updateHelp(true);
            setDirty(true);
            return Value::text(text.c_str());
        }
        if (key.virt == Keys::Escape) {
            clearHelp();
            // Escape closes the list, yet the help of a keyword that is matched alone stays.
            lookupExact();
            setDirty(true);
            return Value::text(text.c_str());
        }
    }
    // The edit comes first because the lookups below read the text and cursor it leaves.
    PelornTextEdit::keyboard(key);
    followCursor();
    clearHelp();
    // The typed character is preferred and the key's own character is the fallback. Anything
    // outside ASCII becomes 0, which isIn refuses.
    const char typed = key.typed != PelornKeyCode::kNoTyped && key.typed < 128 ? char(key.typed)
                       : key.character < 128                                   ? char(key.character)
                                                                               : 0;
    // Only Back or a character from kPopup opens the list; cursor movement, releases and other
    // keys look for a single match without a popup.
    if (!key.release && (key.virt == Keys::Back || (typed != 0 && key.virt == 0 && isIn(kPopup, typed))))
        updateHelp(true);
    else
        lookupExact();
    return Value::text(text.c_str());
}

Value PelornCodeEdit::mouse(Point p, int buttons)
{
    // The help belongs to the old cursor place, so it goes before the click can move the cursor.
    clearHelp();
    return PelornTextEdit::mouse(p, buttons);
}

// A list of two or more holds the keys even with nothing to insert; a single match does so only
// while part of its key is left to complete.
bool PelornCodeEdit::isModal() const
{
    return PelornTextEdit::isModal() || !completion.empty() || matches.size() >= 2;
}

const char* PelornCodeEdit::getHelpText() const
{
    // One buffer for all boxes: the returned text is good only until the next call, so a caller
    // copies it, as getFormulaHelp does.
    static std::string help;
    if (!syntax) return listText.c_str();
    help = std::string(syntax->usage ? syntax->usage : "") + " - " +
           (syntax->description ? syntax->description : "");
    return help.c_str();
}

// Draws the matching titles under the cursor's line. A single match with nothing left to complete
// draws nothing.
void PelornCodeEdit::drawOverlay(IDrawContext* ctx, const Point& origin)
{
    if (!ctx || matches.empty() || (matches.size() == 1 && completion.empty())) return;
    const int cw = (editInfo ? editInfo->charWidth + editInfo->columnGap : 8);
    const int lh = editInfo && editInfo->rowHeight > 0 ? editInfo->rowHeight : 11;
    const int m = textMargin;
    const int c = std::clamp(cursor, 0, int(text.size()));
    Point at;
    getCursor(at);
    const int column = at.x, line = at.y;
    std::string t;
    getToken(t, c, false);
    int w = 0;
    for (const Syntax::Match& match : matches)
        w = std::max<int>(w, int(std::strlen(match.row->title ? match.row->title : "")));
    // Steps back by the token's length so that the titles line up with its start: column 10, a
    // token of 3 characters and cw = 8 put the list 56 pixels right of the text margin.
    const int left = origin.x + rectangle.left + m + column * cw - int(t.size()) * cw;
    int top = origin.y + rectangle.top + m + line * lh + lh;
    const int right = left + w * cw;
    if (editInfo) {
        const FontInfo& font = editInfo->font;
        ctx->setFont(font.name[0] ? font.name : "DejaVu Sans Mono", font.size > 0 ? font.size : 12,
                     font.style);
    }
    ctx->setFontColour(ColourRGB{0x7F91A9FF});
    ctx->setFillColour(ColourRGB{0x313E4FC0});
    ctx->fillRect(Rect{left - m, top, right + m, top + m + int(matches.size()) * lh});
    for (const Syntax::Match& match : matches) {
        const char* keyword = match.row->title ? match.row->title : "";
        ctx->drawString(keyword, Rect{left, top, right, top + lh}, false, 0);
        top += lh;
    }
}

// ---- labels and addresses -------------------------------------------------------------------------

namespace Code {

// Length of the label around pos, or 0. In "a+@lp1*2" positions 2 to 5 give length 4 with start 2,
// while position 6 is past the label. start is written only on a hit.
int labelAt(const std::string& text, int pos, int* start)
{
    const int n = int(text.size());
    if (pos < 0 || pos >= n) return 0;
    const size_t at = text.rfind('@', size_t(pos));
    if (at == std::string::npos) return 0;
    int end = int(at) + 1;
    while (end < n && isIn(kLabel, text[size_t(end)]))
        ++end;
    if (pos >= end) return 0;
    if (start) *start = int(at);
    return end - int(at);
}

// A label at pos wins; otherwise the innermost bracket pair around pos counts, brackets included.
// In "x+[2:14]" position 5 gives start 2 and length 6. An unclosed bracket gives 0.
int addressAt(const std::string& text, int pos, int* start)
{
    if (const int label = labelAt(text, pos, start)) return label;
    const int n = int(text.size());
    if (pos < 0 || pos > n) return 0;
    int count = 0, open = -1;
    for (int i = std::min(pos, n - 1); i >= 0; --i) {
        const char c = text[size_t(i)];
        if (c == '[')
            ++count;
        else if (c == ']' && i != pos)
            --count;
        if (count == 1) {
            open = i;
            break;
        }
    }
    if (open < 0) return 0;
    count = 0;
    for (int i = pos; i < n; ++i) {
        const char c = text[size_t(i)];
        if (c == ']')
            ++count;
        else if (c == '[' && i != pos)
            --count;
        if (count == 1) {
            if (start) *start = open;
            return i - open + 1;
        }
    }
    return 0;
}

// Leaves out what equals the panel's own cell. Channels count from 1 in the text and rows from 0:
// channel 2, row 14, subrow 3 seen from channel 0, subrow 0 is "[3:14.3]", and in the same channel
// and subrow just "[14]".
std::string addressText(const Position& cell, const Position& panel, bool withChannel)
{
    std::string out = "[";
    if (withChannel || cell.channel != panel.channel) {
        out += std::to_string(cell.channel + 1);
        out += ':';
    }
    out += std::to_string(cell.row);
    if (cell.subrow != panel.subrow) {
        out += '.';
        out += std::to_string(cell.subrow);
    }
    out += ']';
    return out;
}

} // namespace Code

// ---- the panel base -----------------------------------------------------------------------------

PelornUI_Code::PelornUI_Code(IEditor* editor) : IPageCodePanel(editor, PELORN_CLASS_TYPE(31)) {}

PelornUI_Code::~PelornUI_Code()
{
    // The bar keeps a plain pointer to the panel, so it must be cleared here, but not when another
    // panel has taken the place.
    if (PelornInfoUI* bar = infoBar(); bar && bar->codePanel == this) bar->codePanel = nullptr;
}

PelornInfoUI* PelornUI_Code::infoBar() const
{
    auto* page = editor ? dynamic_cast<PelornPatternEditorUI*>(editor->page) : nullptr;
    return page ? dynamic_cast<PelornInfoUI*>(page->infoBar.get()) : nullptr;
}

void PelornUI_Code::setDirty(bool d)
{
    dirty = d;
    if (editor && editor->page) editor->page->setDirty(true, -1);
}

Value PelornUI_Code::keyboard(PelornKeyCode& key)
{
    // The help command is tested before the box, so it works even while a completion list holds
    // the keys. The result is 1 only when a modal box took the key.
    if (PelornCommandScheme::resolve("PatternEditor", key, false) == HelpContext) {
        help("CodeReference.htm", 12);
        return Value::integer(0);
    }
    if (PelornCodeEdit* box = getEditFocus(); box && box->isModal()) {
        box->keyboard(key);
        return Value::integer(1);
    }
    return Value::integer(0);
}

void PelornUI_Code::getFormulaText(int, std::string& out)
{
    if (const PelornCodeEdit* box = getEditFocus()) out = box->getText();
}

void PelornUI_Code::getFormulaHelp(std::string& out)
{
    if (const PelornCodeEdit* box = getEditFocus()) out = box->getHelpText();
}

const FormulaHelp::Entry* PelornUI_Code::getFormulaSyntax() const
{
    const PelornCodeEdit* box = getEditFocus();
    return box ? box->syntax : nullptr;
}

// Appends the value that the program on the grid cursor's channel has for the parameter named by
// the current help row. False, with out unchanged, when the row has no parameter or the channel no
// program.
bool PelornUI_Code::getFormulaValue(std::string& out)
{
    const FormulaHelp::Entry* row = getFormulaSyntax();
    if (!row || !grid || !grid->editInfo || row->parameter < 0 || !engine) return false;
    const int channel = grid->editInfo->cursor.channel;
    const V2::Synth& synth = engine->midi.synth.synth;
    if (channel < 0 || channel >= V2::CHANS) return false;
    const V2::ChannelState& state = synth.chanState[channel];
    if (!state.hasProgram() || row->parameter >= V2::kPatchParams) return false;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", double(synth.patches[state.program].params[row->parameter]));
    out += buffer;
    return true;
}

// Always returns a valid channel index: the input is clamped first, and a missing table or a
// master out of range gives the channel itself.
int PelornUI_Code::masterOf(int channel) const
{
    channel = std::clamp(channel, 0, PelornPatternUI::kChannels - 1);
    const Channel* channels = grid ? grid->channels : nullptr;
    if (!channels) return channel;
    const int master = channels[channel].master;
    return master >= 0 && master < PelornPatternUI::kChannels ? master : channel;
}

void PelornUI_Code::openInfoBar()
{
    PelornInfoUI* bar = infoBar();
    if (!bar) return;
    bar->codePanel = this;
    if (!bar->isVisible()) {
        restoreBar = 0;
        return;
    }
    // A bar that is already closing counts as closed. closeInfoBar later puts the bar back to this
    // state, so the two calls belong in pairs.
    restoreBar = bar->closing <= 0.0f;
    if (!restoreBar) return;
    bar->show(showBar != 0, false);
    bar->setMode(PelornInfoUI::CodePanel);
}

void PelornUI_Code::closeInfoBar()
{
    PelornInfoUI* bar = infoBar();
    if (!bar) return;
    bar->setMode(PelornInfoUI::Details);
    // Read before show changes the bar: this is the state the next openInfoBar brings back for the
    // panel.
    showBar = bar->isVisible() && bar->closing <= 0.0f;
    bar->show(restoreBar != 0, false);
}

void PelornUI_Code::open(PelornPatternUI* g)
{
    grid = g;
    if (grid && grid->editInfo) {
        position = grid->editInfo->cursor;
        // The panel works on the master channel, so opening it from any voice of a polyphonic
        // group gives the same position.
        position.channel = int16_t(masterOf(position.channel));
    }
    pattern = grid ? getCurrentPattern() : 0;
    openInfoBar();
}

void PelornUI_Code::close()
{
    closeInfoBar();
}

// Wide enough for all voices of the master plus one character and both margins: two voices of 10
// characters with cw = 8 and a margin of 3 give 8 * 21 + 6 = 174. A horizontal grid takes five
// characters.
int PelornUI_Code::getTabWidth() const
{
    const PelornEditInfo* ei = grid ? grid->editInfo : nullptr;
    if (!ei) return 0;
    const int cw = ei->charWidth + ei->channelGap;
    if (ei->isHorizontal()) return 5 * cw;
    const int master = masterOf(position.channel);
    const int voices = grid->channels ? std::clamp(grid->channels[master].polyphony, 1, 8) : 1;
    int characters = 0;
    for (int c = position.channel; c < std::min(position.channel + voices, PelornPatternUI::kChannels); ++c)
        characters += ei->columns[c].cellWidth;
    return cw * (characters + 1) + 2 * gridMargin(*ei);
}

// A negative pos means the box's cursor. start is set only on a hit and points into the box's
// text, so it must not be kept across an edit.
int PelornUI_Code::findInFocus(int (*find)(const std::string&, int, int*), const char** start, int pos) const
{
    const PelornCodeEdit* box = getEditFocus();
    if (!box) return 0;
    const std::string& text = box->getText();
    int at = 0;
    const int n = find(text, pos < 0 ? box->cursorIndex() : pos, &at);
    if (n && start) *start = text.c_str() + at;
    return n;
}

int PelornUI_Code::inLabel(const char** start, int pos) const
{
    return findInFocus(&Code::labelAt, start, pos);
}

int PelornUI_Code::inAddress(const char** start, int pos) const
{
    return findInFocus(&Code::addressAt, start, pos);
}

// Evaluates the label or address at the cursor and returns &pos, or null when there is none, the
// song cannot be locked, the parser fails or the cell lies outside the pattern.
Position* PelornUI_Code::getAddress(Position& pos) const
{
    const PelornCodeEdit* box = getEditFocus();
    if (!box) return nullptr;
    const std::string& text = box->getText();
    int at = 0;
    std::string expression;
    if (int n = Code::labelAt(text, box->cursorIndex(), &at)) {
        expression = text.substr(size_t(at), size_t(n));
    } else if ((n = Code::addressAt(text, box->cursorIndex(), &at)) != 0) {
        expression = text.substr(size_t(at), size_t(n));
        int labelStart = 0;
        // A label that touches the bracket belongs to the expression: with the cursor inside the
        // brackets of "@lp[3]" the whole of it is evaluated.
        if (at > 0)
            if (int l = Code::labelAt(text, at - 1, &labelStart); l && labelStart + l == at)
                expression = text.substr(size_t(labelStart), size_t(l)) + expression;
    } else {
        return nullptr;
    }
    if (!engine || engine->playMode > 3) return nullptr;
    // The song stays locked while the parser works on it; a result and a parser error both pass
    // through an unlock.
    if (!engine->song.lock(1000)) return nullptr;
    // One parser for every evaluation, on the heap: a parser is far too large for a host stack.
    static std::unique_ptr<Formula::PelornParser> parser;
    double value = 0.0;
    try {
        if (!parser) parser = std::make_unique<Formula::PelornParser>();
        // The parser and its context are shared, so song, pattern and cell are set before each
        // evaluation, or it would use those of the last caller.
        if (Formula::Context* m = Formula::PelornParser::m) {
            m->song = song;
            m->pattern = song && pattern >= 0 && pattern < PelornModule::kPatterns ? &song->patterns[pattern]
                                                                                   : nullptr;
            m->cell = position;
        }
        value = parser->Process(expression, false);
    } catch (const mu::ParserError&) {
        engine->song.unlock();
        return nullptr;
    }
    engine->song.unlock();
    return decodeAddress(value, pos) ? &pos : nullptr;
}

// Writes pos only when channel and row are within the grid; on false it keeps its old cell.
bool PelornUI_Code::decodeAddress(double value, Position& pos)
{
    const Formula::Address address = Formula::Address::decode(value);
    // Any value decodes; only cells of a pattern may move the grid's cursor.
    if (address.channel >= PelornPatternUI::kChannels || address.row >= PelornPatternUI::kRows) return false;
    pos.channel = int16_t(address.channel);
    pos.column = uint8_t(address.column);
    pos.digit = 0;
    pos.subrow = int16_t(address.subrow);
    pos.row = int16_t(address.row);
    return true;
}

void PelornUI_Code::getAddressText(const Position& pos, std::string& out, bool withChannel) const
{
    out = Code::addressText(pos, position, withChannel);
}

// Puts the address in place of the mark and returns the index just behind it, where the cursor
// goes: "a+$ADR$*2" with "[14]" becomes "a+[14]*2" and gives 6.
int PelornUI_Code::getCursorText(const Position& pos, std::string& out) const
{
    if (!grid) return 0;
    std::string address;
    getAddressText(pos, address, false);
    out = maskedText;
    const size_t at = out.find("$ADR$");
    if (at == std::string::npos) return int(address.size()) - 1;
    out.replace(at, 5, address);
    return int(at + address.size());
}

// Keeps a copy of the text with the brackets around the cursor replaced by a mark, so that
// getCursorText can fill in one cell after another. Without a bracket on both sides the copy has
// no mark.
void PelornUI_Code::maskAddress()
{
    const PelornCodeEdit* box = getEditFocus();
    if (!box) return;
    maskedText = box->getText();
    const int c = std::clamp(box->cursorIndex(), 0, int(maskedText.size()));
    const size_t open = maskedText.rfind('[', size_t(c));
    const size_t close = maskedText.find(']', size_t(c));
    if (open == std::string::npos || close == std::string::npos) return;
    maskedText.replace(open, close - open + 1, "$ADR$");
}

// Switching on saves the grid's scroll and switching off glides back to it, so on has to come
// first. The info bar is shown for as long as cursoring lasts.
void PelornUI_Code::setCursoring(bool on)
{
    cursoring = on;
    if (grid && grid->editInfo) {
        if (on) {
            savedScroll = scrollOf(*grid);
        } else {
            // scrollOf gives channel in x and row in y for either orientation, which is the order
            // Position needs here.
            grid->setOffset(Position{int16_t(savedScroll.x), 0, 0, int16_t(savedScroll.y), 0}, 0.3f,
                            &Anim<float>::smoother);
        }
    }
    if (PelornInfoUI* bar = infoBar(); bar && bar->isVisible() != on) bar->show(on, false);
}

} // namespace Qx
