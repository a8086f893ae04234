/*
 * Edits the formulas of a pattern cell or of a selection in a panel laid over the grid: text rows
 * for the formula columns and a multi-line code box, with mode choosing between them. open() fills
 * the texts, keyboard() and mouse() pass input to the boxes, set() stores the texts as formulas,
 * and apply() also runs them. The kinds array maps rows to formula columns, so setChannel() has to
 * run before rows are read or stored. draw() lays live text over a cached background and shows
 * errors from the global list in red.
 */
#include "base/KeyConvention.h"
#include "base/PelornCommandScheme.h"
#include "base/Theme.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "formula/PelornErrors.h"
#include "formula/PelornParser.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "model/PelornTrack.h"
#include "panels/PelornCodePanels.h"
#include "panels/PelornInfoUI.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"

#include <algorithm>
#include <memory>

namespace Qx {

// Indexed by formula column. Column 0 has no label because draw() writes the cell's address in
// that place.
const char* const PelornFormulaUI::kLabels[9] = {"",       ".pitch",  ".instr", ".volume", ".pan",
                                                 ".depth", ".effect", ".type",  ".param"};

namespace {
// The rows cover columns 0 to 8; the code box is stored as the column after them.
constexpr int kCodeColumn = 9;
constexpr ColourRGB kRowFrameBright{0x31343CFF}, kRowFrameDark{0x22262AFF}, kInner{0x404650FF};

// The error-list key of a cell: channel and row are what the panel compares.
uint32_t errorKey(int channel, int row)
{
    // The low byte stays 0, as that is where error records carry the column. Channel 2 and row 16
    // give 0x10000200.
    return (uint32_t(uint8_t(row)) << 24) | (uint32_t(uint8_t(channel)) << 8);
}

void reportInto(Formula::PelornParser& parser)
{
    // Without the global object the pointer is null, and the parsers then get no list. The two
    // internal parsers share the list of the one passed in.
    Formula::PelornErrors* errors = _global ? &_global->errors : nullptr;
    parser.errors = errors;
    Formula::PelornParser::Internal(0).errors = errors;
    Formula::PelornParser::Internal(1).errors = errors;
}

bool songIsSounding(const Pelorn* engine)
{
    return engine && (engine->playMode == 4 || engine->isSongPlaying());
}
} // namespace

PelornFormulaUI::PelornFormulaUI(IEditor* editor) : PelornUI_Code(editor)
{
    for (PelornCodeEdit& box : rows) {
        // A placeholder size; updateSize() gives the rows their real rectangles.
        box.init(Rect{0, 0, 1, 1}, 1024, "", false);
        box.showBorder(false);
        box.visibleLines = 1;
    }
    code.init(Rect{0, 0, 1, 1}, PelornTextEdit::kMultiLine, "", false);
    code.setColour(ColourRGB{0x202020FF}, ColourRGB{0x0D0D0DFF});
    std::fill(std::begin(kinds), std::end(kinds), kUnused);
    // One voice with an instrument row makes nine rows, whose kinds are 0 to 8 in order.
    setChannel(1, true);
    focus = 0;
}

PelornFormulaUI::~PelornFormulaUI() = default;

PelornEditInfo* PelornFormulaUI::editInfo() const
{
    return grid ? grid->editInfo : nullptr;
}

// ---- layout --------------------------------------------------------------------------------------

void PelornFormulaUI::setChannel(int polyphony, bool instrumentRow)
{
    // A group never has more voices than the polyrow holds or channels remain after its master.
    polyphony = std::clamp(polyphony, 1,
                           std::min(PelornPolyrow::kCells, PelornPatternUI::kChannels - position.channel));
    // The rows are the cell formula, one pitch row per voice, the instrument row if wanted, then
    // kinds 3 to 8. Three voices without an instrument row give ten rows with the kinds 0, 1, 1,
    // 1, 3, 4, 5, 6, 7, 8.
    int n = 0;
    kinds[n] = 0;
    rows[n++].setColour(ColourRGB{0x202020FF});
    for (int k = 0; k < polyphony; ++k) {
        kinds[n] = 1;
        rows[n++].setColour(ColourRGB{0x191919FF});
    }
    if (instrumentRow) {
        kinds[n] = 2;
        rows[n++].setColour(ColourRGB{0x191919FF});
    }
    for (int kind = 3; kind <= 8; ++kind) {
        kinds[n] = kind;
        rows[n++].setColour(ColourRGB{kind >= 7 ? 0x141414FFu : 0x191919FFu});
    }
    if (n != rowCount) flush();
    rowCount = n;
    // Rows past the count lose their kind, so that nothing left from a longer layout still maps to
    // a column.
    for (int k = n; k < kRows; ++k)
        kinds[k] = kUnused;
    if (focus >= rowCount) focus = 0;
}

// ---- opening and closing ----------------------------------------------------------------------------

void PelornFormulaUI::open(PelornPatternUI& g, bool selection)
{
    grid = &g;
    openedFor = selection ? 1 : 0;
    g.checkCursor(true);
    PelornEditInfo& ei = *g.editInfo;
    ei.publish();
    for (PelornCodeEdit& box : rows)
        box.editInfo = &ei;
    code.editInfo = &ei;
    PelornUI_Code::open(&g);
    // The pattern's index is its distance from the start of the song's array. Without a grid
    // pattern or a song the old index stays.
    pattern = g.pattern && song ? int(g.pattern - song->patterns) : pattern;

    const Position& cursor = ei.cursor;
    const int master = position.channel;
    // Without channel data the panel assumes one voice and shows the instrument row. With it, that
    // row appears when the channel's own instrument is 0.
    const Channel* channels = g.channels;
    const int polyphony = channels ? std::clamp(channels[master].polyphony, 1, PelornPolyrow::kCells) : 1;
    const bool instrumentRow = channels ? channels[master].instrument == 0 : true;
    setChannel(polyphony, instrumentRow);

    focus = 0;
    // Puts the focus on the row that matches the grid cursor's column. With two voices and an
    // instrument row, volume is 2 + 1 + 1 = row 4 and panning row 5; the effect column leads to
    // row 7, or to row 8 from a stop whose digit is not 0.
    if (mode == 0) {
        const int p = std::min(polyphony, rowCount - 7), i = instrumentRow ? 1 : 0;
        const int channel = std::clamp<int>(cursor.channel, 0, PelornPatternUI::kChannels - 1);
        const CColumnSet& set = ei.columns[channel];
        switch (set.stopType(cursor.column)) {
        case COLUMN_NOTE:
            focus = std::clamp(channel - master + 1, 1, p);
            break;
        case COLUMN_INSTRUMENT:
        case COLUMN_INSTRUMENT_CODE:
            focus = p + 1;
            break;
        case COLUMN_VOLUME:
            focus = p + i + 1 + (ei.panningMode ? 1 : 0);
            break;
        case COLUMN_EFFECT:
            focus =
                p + i + (set.stopDigit[std::min<int>(cursor.column, CColumnSet::kStops - 1)] != 0 ? 5 : 4);
            break;
        default:
            break;
        }
        if (focus >= rowCount) focus = 0;
    }

    if (openedFor) {
        // Returns to nine rows whose index equals their column; the loop below and both selection
        // functions depend on that.
        setChannel(1, true);
        for (int k = 0; k <= 8; ++k) {
            const std::string* t = selectionFormulas.text(k);
            rows[k].setText(t ? t->c_str() : "");
            rows[k].setCursorIndex(int(rows[k].getText().size()));
            rows[k].setDirty(true);
        }
        const std::string* t = selectionFormulas.text(kCodeColumn);
        code.setText(t ? t->c_str() : "");
    } else {
        const PelornPattern* at = g.pattern;
        auto textOf = [&](int channel, int column) -> std::string {
            const PelornSubrow* event = at && channel < PelornPatternUI::kChannels
                                            ? at->getRow(channel, cursor.row, cursor.subrow)
                                            : nullptr;
            const std::string* t = event ? event->formula.text(column) : nullptr;
            return t ? *t : std::string();
        };
        for (int k = 0; k < rowCount; ++k) {
            // Pitch rows start at row 1, so row k shows the pitch formula of channel master + k -
            // 1. The other rows read the master channel.
            const std::string t = kinds[k] == 1 ? textOf(master + k - 1, 1) : textOf(master, kinds[k]);
            rows[k].setText(t.c_str());
            rows[k].setCursorIndex(int(t.size()));
            rows[k].clearHelp();
            rows[k].setDirty(true);
        }
        code.setText(textOf(master, kCodeColumn).c_str());
    }
    code.clearHelp();
    code.setCursorIndex(int(code.getText().size()));
    code.setDirty(true);
    // Forgetting the last message lets the same error be announced again after reopening.
    lastError.clear();
    // Comes after the texts are set, since the panel's width depends on their length.
    updatePosition(ei, true);
    flush();
    setVisible(true);
    dirty = true;
}

void PelornFormulaUI::close()
{
    setVisible(false);
    // An address pick still under way is abandoned first, which scrolls the grid back and hides
    // the info bar.
    if (cursoring) endCursoring();
    if (grid) grid->checkCursor(!(editor && editor->engine && songIsSounding(editor->engine)));
    PelornUI_Code::close();
    dirty = true;
}

// ---- storing ------------------------------------------------------------------------------------

void PelornFormulaUI::storeColumn(Formula::PelornFormula& store, int column, const std::string& text,
                                  const std::shared_ptr<Formula::Compiled>& form)
{
    // A compiled form is passed on when it was made from this same text, else null. This guards
    // against a form left from an earlier text or from another row layout. An empty text removes
    // the column's formula.
    if (!text.empty())
        store.insert(column, text.c_str(), form && form->source == text ? form : nullptr);
    else
        store.list.erase(column);
    store.update();
}

void PelornFormulaUI::set(PelornPolyrow& polyrow)
{
    if (!polyrow.cells[0]) return;
    const int master = polyrow.channel ? polyrow.channel->index : polyrow.at.channel;
    position.channel = int16_t(std::clamp(master, 0, PelornPatternUI::kChannels - 1));
    const int polyphony = polyrow.channel ? polyrow.channel->polyphony : 1;
    // The layout is fitted to the polyrow before storing, because kinds decides which column a
    // text goes to.
    setChannel(polyphony, polyrow.channel ? polyrow.channel->instrument == 0 : true);
    PelornSubrow& first = *polyrow.cells[0];
    int voice = 0;
    for (int k = 0; k < rowCount; ++k) {
        // Pitch texts go to the voices' own cells, the others to the first cell. A missing voice
        // cell is passed over but still counted, so the later pitch rows keep their voice.
        if (kinds[k] == 1) {
            if (PelornSubrow* cell = polyrow.cells[voice])
                storeColumn(cell->formula, 1, rows[k].getText(), compiledRows[k]);
            ++voice;
        } else {
            storeColumn(first.formula, kinds[k], rows[k].getText(), compiledRows[k]);
        }
    }
    storeColumn(first.formula, kCodeColumn, code.getText(), compiledCode);
}

void PelornFormulaUI::compileTexts()
{
    // An empty text gets null instead of a compiled form, as storeColumn() will erase that column
    // anyway.
    auto prepared = [](const std::string& text) { return text.empty() ? nullptr : Formula::compile(text); };
    for (int k = 0; k < rowCount; ++k)
        compiledRows[k] = prepared(rows[k].getText());
    compiledCode = prepared(code.getText());
}

void PelornFormulaUI::apply(PelornPolyrow& polyrow)
{
    if (!polyrow.cells[0]) return;
    Pelorn* e = engine ? engine : (editor ? editor->engine : nullptr);
    // Compiling comes before the lock, so that the song is not held while the texts are being
    // prepared.
    compileTexts();
    const bool locked = e && e->song.lock(0xFFFFFFFFu);
    set(polyrow);
    // One parser for the panel's life, on the heap: it is far too large for a host's stack.
    static std::unique_ptr<Formula::PelornParser> parser;
    if (!parser) parser = std::make_unique<Formula::PelornParser>();
    reportInto(*parser);
    PelornSubrow& first = *polyrow.cells[0];
    const int master = position.channel;
    const int row = polyrow.at.row;
    Formula::PelornErrors* errors = _global ? &_global->errors : nullptr;
    // Old errors of the cell go first; otherwise a corrected formula would stay marked as failed.
    if (errors) errors->removeCell(errorKey(master, row));
    Formula::Context* m = Formula::PelornParser::m;
    if (m) {
        // The context keeps its present song when the polyrow has no pattern or the panel has no
        // song.
        m->song = polyrow.pattern && song ? song : m->song;
        m->pattern = polyrow.pattern;
        m->cell = Position{int16_t(master), 0, 0, int16_t(row), 0};
    }
    // The first cell has to be evaluated before the other voices, because they work on copies of
    // its result.
    parser->Process(first);
    int voices = 0;
    for (int k = 0; k < rowCount; ++k)
        voices += kinds[k] == 1;
    for (int k = 1; k < voices && k < PelornPolyrow::kCells; ++k) {
        PelornSubrow* voice = polyrow.cells[k];
        if (!voice) continue;
        // A further voice is evaluated on a copy of the first cell that carries the voice's own
        // pitch and index and no formula but its pitch formula. The formula can thus work with the
        // first cell's other values, while nothing but the pitch is written back to the voice.
        PelornSubrow scratch(first);
        scratch.formula.clear();
        scratch.pitch = voice->pitch;
        scratch.index = voice->index;
        if (const auto* pitch = voice->formula.list.find(1))
            scratch.formula.insert(1, pitch->text.c_str(), pitch->compiled);
        scratch.formula.update();
        if (errors) errors->removeCell(errorKey(master + k, row));
        // The context must name the voice's own channel, or the evaluation would still run as the
        // master's cell.
        if (m) m->cell = Position{int16_t(master + k), 0, 0, int16_t(row), 0};
        parser->Process(scratch);
        voice->pitch = scratch.pitch;
    }
    // Unlocks only if the lock was gained, so a failed attempt is not followed by a release.
    if (locked) e->song.unlock();
}

void PelornFormulaUI::set(PelornSelection&)
{
    // The selection argument is not used: the texts are kept in selectionFormulas, from which
    // open() fills the rows the next time.
    for (int k = 0; k <= 8; ++k)
        storeColumn(selectionFormulas, k, rows[k].getText());
    storeColumn(selectionFormulas, kCodeColumn, code.getText());
}

void PelornFormulaUI::apply(PelornSelection& selection)
{
    if (!selection.active) return;
    Pelorn* e = engine ? engine : (editor ? editor->engine : nullptr);
    // A selection without a pattern of its own falls back to the one shown in the grid.
    PelornPattern* target = selection.pattern ? selection.pattern : (grid ? grid->pattern : nullptr);
    auto parser = std::make_unique<Formula::PelornParser>();
    reportInto(*parser);
    Formula::Context* m = Formula::PelornParser::m;
    if (m) {
        m->song = selection.song ? selection.song : song;
        m->pattern = target;
        m->playback = nullptr;
        m->contexts = nullptr;
    }
    set(selection);
    // The texts have been stored by now, so they are kept even when there is no pattern or the
    // channel range is reversed.
    if (!target || selection.end.channel < selection.start.channel) return;
    const std::string& codeText = code.getText();
    auto evaluate = [&](PelornSubrow& event) {
        // Row index and column are the same here, thanks to the nine-row layout for selections.
        // Empty texts are skipped, and the code runs after the rows.
        for (int k = 0; k <= 8; ++k)
            if (!rows[k].getText().empty()) parser->Process(event, rows[k].getText().c_str(), k);
        if (!codeText.empty()) parser->Process(event, codeText.c_str(), kCodeColumn);
    };
    // Both ends of the range are included, and the limits of 64 channels and 256 rows hold even if
    // the selection's end lies beyond them.
    for (int channel = selection.start.channel; channel <= selection.end.channel && channel < 64; ++channel) {
        for (int r = selection.start.row; r <= selection.end.row && r < 256; ++r) {
            if (m)
                m->cell = Position{int16_t(channel), selection.start.column, selection.start.digit,
                                   int16_t(r), selection.start.subrow};
            PelornTrack& track = target->tracks[channel];
            PelornRow& cell = track.cells[r];
            // The lock is taken anew for each event, so a large selection does not hold the song
            // for its whole length.
            const bool locked = e && e->song.lock(0xFFFFFFFFu);
            evaluate(cell);
            if (locked) e->song.unlock();
            if (cell.extraSubrows)
                for (PelornSubrow& extra : *cell.extraSubrows) {
                    const bool again = e && e->song.lock(0xFFFFFFFFu);
                    evaluate(extra);
                    if (again) e->song.unlock();
                }
        }
    }
}

// ---- keys, mouse, wheel -----------------------------------------------------------------------

PelornCodeEdit* PelornFormulaUI::getEditFocus()
{
    return mode == 1 ? &code : &rows[std::clamp<int>(focus, 0, kRows - 1)];
}

const PelornCodeEdit* PelornFormulaUI::getEditFocus() const
{
    // The clamp keeps the index inside the rows array even if focus holds a value outside it.
    return mode == 1 ? &code : &rows[std::clamp<int>(focus, 0, kRows - 1)];
}

void PelornFormulaUI::setFocus(char row)
{
    if (mode == 0) rows[std::clamp<int>(row, 0, kRows - 1)].checkCursor();
    focus = std::clamp<int>(row, 0, std::max(0, rowCount - 1));
    dirty = true;
}

void PelornFormulaUI::endCursoring()
{
    cursoring = 0;
    // Takes the grid back to the scroll position that startCursoring() saved, since picking an
    // address may have moved it.
    if (grid && grid->editInfo)
        grid->setOffset(Position{int16_t(savedScroll.x), 0, 0, int16_t(savedScroll.y), 0}, 0.3f,
                        &Anim<float>::smoother);
    if (PelornInfoUI* bar = infoBar(); bar && bar->isVisible()) bar->show(false, false);
}

void PelornFormulaUI::startCursoring(PelornKeyCode& key)
{
    cursoring = 1;
    savedScroll = scrollOf(*grid);
    if (PelornInfoUI* bar = infoBar(); bar && !bar->isVisible()) bar->show(true, false);
    PelornCodeEdit& box = *getEditFocus();
    // The follow flag is off while the song is sounding.
    const bool follow = !songIsSounding(engine);
    const int at = std::clamp(box.cursorIndex(), 0, int(box.getText().size()));
    // With no address at the caret, $ADR$ marks where the new one will go, and the grid cursor
    // starts at the panel's own cell. With a caret inside an address, the grid cursor starts at
    // the place which that address names.
    if (!inAddress(nullptr, -1)) {
        Position p = grid->editInfo->cursor;
        // 65535 as a signed 16-bit number is -1, the mark for an unset position; the grid cursor
        // then keeps its own value.
        if (position.channel != int16_t(65535)) p.channel = position.channel;
        if (position.row != int16_t(65535)) p.row = position.row;
        grid->setCursor(p);
        grid->checkCursor(follow);
        maskedText = box.getText();
        maskedText.insert(size_t(at), "$ADR$");
    } else {
        // A failed evaluation still moves the cursor: to channel 0, row 0.
        Position p{};
        getAddress(p);
        grid->setCursor(p);
        grid->checkCursor(follow);
        maskAddress();
    }
    // Cursoring is already on, so this second pass lets the arrow that started it move the grid
    // cursor at once.
    keyboard(key);
}

Value PelornFormulaUI::keyboard(PelornKeyCode& key)
{
    // The result tells the caller whether the key closed the panel: 1 if it did, 0 if the panel
    // stays open.
    const Value stay = Value::integer(0), closed = Value::integer(1);
    if (key.release) return stay;
    const uint8_t v = key.virt;
    if (cursoring && grid) {
        // While an address is being picked, keys steer the grid and do not reach the text boxes.
        // Enter puts the text with the cursor's address into the box; Escape ends the pick without
        // setting a text.
        switch (v) {
        case Keys::Return:
        case Keys::Enter: {
            PelornCodeEdit& box = *getEditFocus();
            std::string text;
            const int at = getCursorText(grid->editInfo->cursor, text);
            box.setText(text.c_str());
            // The cursor stops at a line feed that comes before the inserted address.
            const size_t feed = text.find('\n');
            box.setCursorIndex(feed != std::string::npos && int(feed) < at ? int(feed) : at);
            endCursoring();
            break;
        }
        case Keys::Escape:
            endCursoring();
            break;
        case Keys::Left:
            grid->moveCursor(-9, 0, false);
            break;
        case Keys::Up:
            grid->moveCursor(0, -1, false);
            break;
        case Keys::Right:
            grid->moveCursor(9, 0, false);
            break;
        case Keys::Down:
            grid->moveCursor(0, 1, false);
            break;
        default:
            break;
        }
        dirty = true;
        return stay;
    }
    // Commands are resolved before the boxes see the key, so a shortcut is not typed into a
    // formula.
    switch (PelornCommandScheme::resolve("PatternEditor", key, false)) {
    case HelpContext:
        help("CodeReference.htm", 12);
        return stay;
    case HelpKeyboard:
        help("res://Keys_FE_1.htm", 6);
        return stay;
    case ToggleLog:
        if (PelornInfoUI* bar = infoBar()) bar->toggleLog();
        return stay;
    default:
        break;
    }
    const bool arrow = v == Keys::Left || v == Keys::Up || v == Keys::Right || v == Keys::Down;
    if (key.modifier == (PelornKeyCode::Shift | PelornKeyCode::Alt) && arrow && grid) {
        startCursoring(key);
        return stay;
    }
    PelornCodeEdit& box = *getEditFocus();
    // A modal box gets the key before the panel does, so Escape, Enter or Tab cannot close the
    // panel or switch the view under it.
    if (box.isModal()) {
        box.keyboard(key);
        dirty = true;
        return stay;
    }
    if (mode == 1) {
        // A plain Enter goes to the code box, whose text may have several lines, so closing with
        // Enter takes Ctrl here. Escape closes in both views.
        if ((v == Keys::Enter && (key.modifier & PelornKeyCode::Ctrl)) || v == Keys::Escape) {
            close();
            return closed;
        }
        if (v == Keys::Tab) {
            setMode(0);
        } else {
            code.keyboard(key);
        }
    } else {
        if (v == Keys::Tab) {
            setMode(1);
        } else if (v == Keys::Return || v == Keys::Escape || v == Keys::Enter) {
            close();
            return closed;
        } else if (v == Keys::Up) {
            // Adding rowCount - 1 before the remainder steps up without going negative: with nine
            // rows, row 0 leads to row 8. setChannel() makes at least eight rows, so the divisor
            // is not 0.
            setFocus(char((focus + rowCount - 1) % rowCount));
        } else if (v == Keys::Down) {
            setFocus(char((focus + 1) % rowCount));
        } else {
            box.keyboard(key);
        }
    }
    dirty = true;
    return stay;
}

Value PelornFormulaUI::mouse(Point p, int buttons)
{
    // From here on p is relative to the panel, and a box then gets it relative to its own corner.
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    // A modal code box receives the event wherever the pointer is and whether or not a button is
    // held, so this comes before the button test.
    if (code.isModal() && mode == 1) {
        code.clearHelp();
        code.mouse(Point{p.x - code.getSize().left, p.y - code.getSize().top}, buttons);
        dirty = true;
        return Value::integer(0);
    }
    if (!(buttons & 1) || cursoring) return Value::integer(0);
    if (mode == 1) {
        // Clicks beside the code box are ignored and leave the focus as it is.
        if (code.mouseTest(p, 0)) {
            focus = 0;
            code.mouse(Point{p.x - code.getSize().left, p.y - code.getSize().top}, buttons);
            dirty = true;
        }
    } else {
        for (int k = 0; k < rowCount; ++k)
            if (rows[k].mouseTest(p, 0)) {
                focus = k;
                rows[k].mouse(Point{p.x - rows[k].getSize().left, p.y - rows[k].getSize().top}, buttons);
                dirty = true;
                break;
            }
    }
    return Value::integer(0);
}

Value PelornFormulaUI::wheel(Point p, float dx, float)
{
    return wheel(p, dx);
}

Value PelornFormulaUI::wheel(Point p, float delta)
{
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    // Returns None in the formula view or outside the code box. Over the box the result is 1 even
    // when there is nothing to scroll.
    if (mode != 1 || !code.mouseTest(p, 0)) return Value::None;
    if (code.isScrollbarShown()) {
        const int lines = code.getTextExtents().y - 1;
        if (delta > 0)
            code.setFirstVisibleLine(std::max(0, code.firstVisibleLine() - 1));
        else if (code.firstVisibleLine() < lines - 2)
            code.setFirstVisibleLine(code.firstVisibleLine() + 1);
        code.setDirty(true);
    }
    return Value::integer(1);
}

void PelornFormulaUI::setMode(char m)
{
    mode = m;
    flush();
    dirty = true;
}

void PelornFormulaUI::reset()
{
    // Empties the boxes but leaves formulas already stored in cells or in selectionFormulas as
    // they are.
    for (PelornCodeEdit& box : rows) {
        box.setText("");
        box.setDirty(true);
    }
    code.setText("");
    code.setDirty(true);
}

Point PelornFormulaUI::getTextExtents() const
{
    Point e{0, 0};
    for (int k = 0; k < rowCount; ++k) {
        e.x = std::max(e.x, int(rows[k].getText().size()));
        e.y += 1;
    }
    // The code's width counts in the formula view too, so switching the mode does not change the
    // panel's width.
    if (code.isMultiLine()) {
        const Point c = code.getTextExtents();
        e.x = std::max(e.x, c.x);
        e.y += c.y - 1;
    }
    return e;
}

// ---- placement ------------------------------------------------------------------------------------

namespace {
struct Metrics
{
    int cw, lh, g;
};

Metrics metricsOf(const PelornEditInfo& ei)
{
    const Graphics::EditInfo& published = ei;
    const int cw =
        std::max(1, (published.charWidth > 0 ? published.charWidth : ei.charWidth) + published.columnGap);
    // A published height of 0 falls back to ei's own. The lower bound of 1 matters because
    // updatePosition() divides by the result.
    const int lh = std::max(1, published.rowHeight > 0 ? published.rowHeight : ei.rowHeight);
    return {cw, lh, Control::font.margin};
}

constexpr int kLabelColumns = 9;

void setGridFont(IDrawContext* dc, const PelornEditInfo& ei, int style = 0)
{
    const Graphics::EditInfo& published = ei;
    // An empty published name selects ei's own font, and if that is unnamed too, the fixed name
    // and size apply.
    const FontInfo& font = published.font.name[0] ? published.font : ei.fontInfo;
    dc->setFont(font.name[0] ? font.name : "Quorvalen-Regular", font.size > 0 ? font.size : 12, style);
}
constexpr int kFooterMinimum = 420;
} // namespace

// Derives the panel's rectangle from the cell's place on screen and the size of the texts, then
// places the boxes inside. With fixed set, a panel that sticks out on the right stays so, which is
// how updatePosition() notices that it should flip.
void PelornFormulaUI::updateSize(const PelornEditInfo& ei, bool fixed)
{
    const auto [cw, lh, g] = metricsOf(ei);
    Point off{0, 0};
    if (grid) grid->getPatternOffset(off, 3, true);
    const Position cellAt{position.channel, 0, 0, position.row, 0};
    const int cellX = ei.getCellX(cellAt, -1) + off.x - gridMargin(ei);
    const int cellY = ei.getCellY(cellAt, -1) + off.y;
    const int header = lh + 2 * g, step = lh + 2 * g;
    const Point extents = getTextExtents();
    // Room for the longest text, 4 spare characters, the label column and 2 more. A text of 30
    // characters at 8 pixels makes 45 × 8 = 360, which the footer's minimum raises to at least
    // 420.
    int width = (extents.x + 4 + kLabelColumns + 2) * cw;
    width = std::max({width, 4 * ei.channelWidth(position.channel) - 2 * cw, kFooterMinimum});
    // One line more than the text holds, so that the scrollbar shows only once the box is full.
    const int codeLines = std::clamp(code.getTextExtents().y, 1, std::max(1, code.visibleLines));
    // The code view is at least as tall as the rows, so the panel does not shrink when Tab leads
    // to it.
    const int body = mode == 1 ? std::max(codeLines * lh + 2 * g, rowCount * step) : rowCount * step;
    const int height = header + g + body + g + step;
    Rect r{cellX, cellY, cellX + width, cellY + height};
    const int w = grid && ei.isHorizontal() ? 4 * ei.charWidth : ei.channelWidth(position.channel);
    // Opened to the left only where it fits there.
    if (flipped && cellX + w - width < off.x) flipped = 0;
    if (flipped) {
        // When flipped, the panel's right edge meets the right edge of the cell.
        r.left = cellX + w - width;
        r.right = r.left + width;
    } else if (!fixed) {
        // Within the grid, which lies beside the docked help: moved left as far as the grid
        // allows, then narrowed.
        int right = r.right;
        if (grid && grid->getSize().width() > 0)
            right = grid->getSize().right;
        else if (editor && editor->page)
            right = editor->page->getSize().right;
        // A panel 420 wide at x 700 in a grid that ends at 1000 moves to 580. One 1200 wide, with
        // the pattern starting at 40, begins at 40 and is cut off at 1000.
        if (r.right > right) {
            r.left = std::max(std::min(r.left, right - width), off.x);
            r.right = std::max(r.left + 1, std::min(r.left + width, right));
        }
    }
    if (r != rectangle) {
        rectangle = r;
        flush();
    }
    const int inner = r.width();
    const int left = (kLabelColumns + 2) * cw;
    for (int k = 0; k < kRows; ++k) {
        // Box positions are relative to the panel. Unused rows shrink to one pixel, and a box is
        // flushed when its rectangle has changed.
        const int top = header + g + k * step + g / 2;
        Rect box = k < rowCount ? Rect{left, top, inner - 2 * cw, top + lh} : Rect{0, 0, 1, 1};
        if (box != rows[k].getSize()) {
            rows[k].setSize(box);
            rows[k].flush();
        }
    }
    const Rect codeRect{2 * cw, header + g, inner - 2 * cw, header + g + codeLines * lh};
    if (codeRect != code.getSize()) {
        code.setSize(codeRect);
        code.flush();
    }
}

void PelornFormulaUI::updatePosition(PelornEditInfo& ei, bool scroll)
{
    // Opening to the right is tried first, so a flip from an earlier cell does not persist.
    flipped = 0;
    updateSize(ei, true);
    if (!grid) return;
    const Rect& area = grid->getSize();
    if (rectangle.right > area.right) {
        // Opening to the left of the cell keeps both in view without moving the grid.
        flipped = 1;
        updateSize(ei, true);
        dirty = true;
    }
    // A visible info bar covers the foot of the grid and so limits the space, unless it is already
    // closing.
    int bottom = area.bottom;
    if (PelornInfoUI* bar = infoBar(); bar && bar->isVisible() && bar->closing <= 0.0f)
        bottom = std::min(bottom, bar->getSize().top);
    const int lh = metricsOf(ei).lh;
    if (scroll && rectangle.bottom > bottom) {
        // An overflow of 45 pixels with lines of 20 gives 45 / 20 + 1 = 3 lines to scroll. The
        // target stops one row short of the cursor, so its row is not scrolled away.
        const int lines = (rectangle.bottom - bottom) / lh + 1;
        int& first = ei.isHorizontal() ? ei.scroll.x : ei.scroll.y;
        const int target = std::min(first + lines, int(ei.cursor.row) - 1);
        if (target > first) {
            grid->setOffset(Position{-1, 0, 0, int16_t(target), 0}, 0.0f, &Anim<float>::smoother);
            // The scroll moved the cell on screen, so the rectangle must be worked out again.
            updateSize(ei, true);
            dirty = true;
        }
    } else if (scroll && rectangle.top < area.top) {
        // Above the grid: the cursor's row becomes the first visible one.
        grid->setOffset(Position{-1, 0, 0, ei.cursor.row, 0}, 0.0f, &Anim<float>::smoother);
        updateSize(ei, true);
        dirty = true;
    }
}

// ---- drawing ------------------------------------------------------------------------------------

uint32_t PelornFormulaUI::errorColumns() const
{
    if (!_global) return 0;
    const Formula::PelornErrors& errors = _global->errors;
    uint32_t mask = 0;
    // -1 matches no record, because a row taken from a key is 0 to 255; the mask for a selection
    // is therefore empty.
    const int row = openedFor ? -1 : position.row;
    Formula::PelornErrors::Record record;
    for (uint32_t i = 0; errors.copy(i, record); ++i) {
        const int channel = int((record.key >> 8) & 0xFF), r = int(record.key >> 24),
                  column = int(record.key & 0xFF);
        // Leaving out columns above 9 keeps the shift within the mask. Errors in the pitch and
        // code columns set bits 1 and 9, which makes 0x202.
        if (channel < position.channel || r != row || column > kCodeColumn) continue;
        // A voice's pitch row reports on its own channel.
        if (channel == position.channel ||
            (column == 1 && channel < position.channel + PelornPolyrow::kCells))
            mask |= 1u << column;
    }
    return mask;
}

void PelornFormulaUI::reportError(uint32_t key, int column)
{
    if (!_global) return;
    const char* text = _global->errors.string(key, column);
    if (!text || !*text) return;
    const std::string message = std::string("ERROR: ") + text;
    // draw() may come here again and again with the same error, so a message equal to the last one
    // is not sent twice.
    if (message == lastError) return;
    lastError = message;
    _global->notify(message, Listener::Message, 1.0f);
}

void PelornFormulaUI::buildFooters()
{
    const int size = Control::font.width > 0 ? Control::font.width : 12;
    auto run = [&](Rich::Strings& out, const char* text, bool keyName) {
        Rich::String r{keyName ? COLOUR_WHITE : COLOUR_GREY, FontInfo{}, keyHintAsPressed(text),
                       Rect{0, 0, 0, 0}, Point{0, 0}};
        std::snprintf(r.font.name, sizeof r.font.name, "%s", "ArialMT");
        r.font.size = size;
        r.font.style = keyName ? 1 : 0;
        out += r;
    };
    // The lists live on between draws and would grow with each one if they were not emptied.
    for (Rich::Strings& f : footers)
        f.clear();
    const char* const cells[] = {"Enter ", "OK   ",        "Esc ",     "Cancel   ",
                                 "Tab ",   "Edit Code   ", "\u2318H ", "Help / Code Reference"};
    const char* const codeView[] = {
        "Ctrl-Enter ",          "OK   ", "Esc ", "Cancel   ", "Tab ", "Edit Formulas   ", "Cmd-H ",
        "Help / Code Reference"};
    // The entries alternate between a key name and its action, so the even ones are styled as
    // keys. Both arrays must keep eight entries in that order.
    for (int k = 0; k < 8; ++k) {
        run(footers[0], cells[k], k % 2 == 0);
        run(footers[1], codeView[k], k % 2 == 0);
    }
}

int PelornFormulaUI::cellOffset(const PelornEditInfo& ei) const
{
    Point off{0, 0};
    if (grid) grid->getPatternOffset(off, 3, true);
    const Position cellAt{position.channel, 0, 0, position.row, 0};
    // Tells how far the cell lies from the panel's left edge after a flip or a move to the left: a
    // cell at 700 in a panel at 580 gives 120.
    return std::max(0, ei.getCellX(cellAt, -1) + off.x - gridMargin(ei) - rectangle.left);
}

void PelornFormulaUI::drawRow(IDrawContext* ctx, Point at)
{
    if (!grid || !ctx) return;
    PelornEditInfo& ei = *grid->editInfo;
    const auto [cw, lh, g] = metricsOf(ei);
    (void)g;
    const int voices = std::count(kinds, kinds + rowCount, 1);
    std::string line;
    for (int k = 0; k < voices && position.channel + k < PelornPatternUI::kChannels; ++k) {
        const char* text =
            grid->getCellText(Position{int16_t(position.channel + k), 0, 0, position.row, position.subrow});
        // The grid's characters of the cell: as many as the cell is wide, not a C text.
        const int width = ei.columns[position.channel + k].cellWidth;
        std::string cell;
        for (int i = 0; text && i < width && text[i]; ++i)
            cell += text[i];
        // Control characters become blanks, so that they still take up one column and the text
        // after them keeps its place.
        for (char& c : cell)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        line += cell + " ";
    }
    setGridFont(ctx, ei);
    ctx->setFontColour(COLOUR_BLACK);
    // Characters are placed one by one at the grid's column width, so they line up with the cells
    // whatever the font's own spacing is.
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] != ' ') ctx->drawString(&line[i], at.x + int(i) * cw, at.y, 1);
    (void)lh;
}

void PelornFormulaUI::draw(IDrawContext* ctx)
{
    if (!ctx || !grid) return;
    PelornEditInfo& ei = *grid->editInfo;
    // Passing false moves or narrows the panel to fit the grid before its size is used below.
    updateSize(ei, false);
    const auto [cw, lh, g] = metricsOf(ei);
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 1 || H <= 1) return;
    const int header = lh + 2 * g, step = lh + 2 * g;
    buildFooters();

    // The static part: background, inner area, labels, headings and the footer.
    if (!offscreen.get() || drawnRect != rectangle || drawnRows != rowCount || drawnMode != mode) {
        offscreen.reset(widgetSurface(ctx, W, H, COLOUR_TRANSPARENT));
        IDrawContext* dc = offscreen.get();
        dc->setFillColour(Theme::palette[9]);
        dc->fillRect(Rect{0, 0, W, H}, Rounded{15, 15, Theme::palette[9]});
        // The header tab carries the cell's row and the heading in black.
        dc->setFillColour(Theme::palette[7]);
        dc->fillRect(Rect{0, 0, W, header + 12}, Rounded{15, 3, Theme::palette[7]});
        dc->setFillColour(kInner);
        dc->fillRect(Rect{g, header, W - g, H - step}, Rounded{12, 15, kInner});
        dc->setFont("Arial", Control::font.width, 1);
        dc->setFontColour(COLOUR_BLACK);
        // The heading on the side away from the cell, whose row the header repeats.
        const int align = cellOffset(ei) > W / 2 ? 0 : 2;
        dc->drawString(mode == 1 ? "Cell Code" : "Cell Formulas", Rect{2 * cw, 0, W - 2 * cw, header}, false,
                       align | 8);
        if (mode == 0) {
            for (int k = 0; k < rowCount; ++k) {
                const int kind = kinds[k];
                const int top = header + g + k * step + g / 2;
                const ColourRGB colour = k == 0 ? COLOUR_WHITE : kind >= 7 ? COLOUR_GREY : COLOUR_LIGHTGREY;
                setGridFont(dc, ei);
                dc->setFontColour(colour);
                const int indent = kind >= 7 ? 2 * cw : cw;
                const char* label = kLabels[std::clamp(kind, 0, 8)];
                dc->drawString(label, Rect{indent, top, kLabelColumns * cw, top + lh}, false, 0);
                dc->drawString("=",
                               Rect{kLabelColumns * cw + cw / 2, top, (kLabelColumns + 2) * cw, top + lh},
                               false, 0);
            }
        }
        dc->drawString(footers[mode], Rect{2 * cw, H - step, W - 2 * cw, H}, 8);
        // These three values are what the next draw compares to decide whether the background can
        // be used again.
        drawnRect = rectangle;
        drawnRows = rowCount;
        drawnMode = mode;
    }

    // The dynamic part, onto a copy of the static one.
    IDrawContextPtr panel(widgetSurface(ctx, W, H, COLOUR_TRANSPARENT));
    // Copying the background onto a fresh surface keeps live text out of it, so it can serve the
    // next draw too.
    offscreen->copyFrom(panel.get(), Rect{0, 0, W, H}, Point{0, 0});
    IDrawContext* dc = panel.get();
    const uint32_t errors = errorColumns();
    const uint32_t key = errorKey(position.channel, position.row);
    if (mode == 1) {
        // The code column's error is announced in this view alone, where its text can be seen.
        if (errors & (1u << kCodeColumn)) reportError(key, kCodeColumn);
        code.textColour = (errors & (1u << kCodeColumn)) ? COLOUR_RED : COLOUR_WHITE;
        code.draw(dc, Value::text(code.getText().c_str()), !cursoring);
        Rect frame = code.getSize();
        dc->setLineColour(kInner);
        dc->roundRect(Rect{frame.left - g, frame.top - g, frame.right + g, frame.bottom + g},
                      Rounded{15, 15, kInner});
    } else {
        for (int k = 0; k < rowCount; ++k) {
            const int column = kinds[k];
            bool failed = (errors >> column) & 1u;
            // Bit 1 is shared by the pitch errors of the voices, so a pitch row looks up its own
            // channel. The voice number is the count of pitch rows before it: 0 for row 1 and 1
            // for row 2.
            if (column == 1 && failed && _global) {
                // A pitch row shows its own voice's errors.
                const int voice = int(std::count(kinds, kinds + k, 1));
                failed = _global->errors.string(errorKey(position.channel + voice, position.row), 1)[0] != 0;
            }
            rows[k].textColour = failed ? COLOUR_RED : COLOUR_WHITE;
            rows[k].draw(dc, Value::text(rows[k].getText().c_str()), k == focus && !cursoring);
            const Rect& b = rows[k].getSize();
            const ColourRGB frame = k <= 5 ? kRowFrameBright : kRowFrameDark;
            dc->setLineColour(frame);
            dc->roundRect(Rect{b.left - g, b.top - 1, b.right + g, b.bottom + 1}, Rounded{15, 15, frame});
            // Just the focused row announces its error; other failed rows merely turn red.
            if (k == focus && failed) reportError(key, column);
        }
        // Channels are shown from 1 and rows from 0, so channel 0 and row 5 read [01:005]. A
        // selection has no single address and gets a fixed text.
        char address[32];
        if (openedFor)
            std::snprintf(address, sizeof address, "[x:y]");
        else
            std::snprintf(address, sizeof address, "[%02d:%03d]", position.channel + 1, int(position.row));
        setGridFont(dc, ei);
        dc->setFontColour(COLOUR_WHITE);
        dc->drawString(address, Rect{cw, header + g, kLabelColumns * cw, header + g + lh}, false, 0);
    }
    if (openedFor) {
        setGridFont(dc, ei);
        dc->setFontColour(COLOUR_WHITE);
        dc->drawString("Selection", Rect{2 * cw, g, W / 2, header - g}, false, 8);
    } else {
        // Starting at the cell's offset keeps the repeated row text over the cell's column, even
        // when the panel was flipped or moved.
        drawRow(dc, Point{cellOffset(ei) + 2 * cw, g});
    }
    panel->copyFrom(ctx, rectangle, Point{0, 0});
    dirty = false;
}

void PelornFormulaUI::drawOverlay(IDrawContext* ctx)
{
    // While an address is being picked, the overlay is left out so that it does not cover the
    // grid.
    if (!ctx || !isVisible() || cursoring) return;
    Point origin{rectangle.left, rectangle.top};
    if (flipped && grid) {
        const PelornEditInfo& ei = *grid->editInfo;
        const int w = ei.isHorizontal() ? 4 * ei.charWidth : ei.channelWidth(ei.cursor.channel);
        origin.x = rectangle.left - rectangle.width() + w + 7 + rectangle.width();
    }
    getEditFocus()->drawOverlay(ctx, origin);
}

} // namespace Qx
