/*
 * Builds, lays out and paints the page for one sample record, and turns mouse and wheel events
 * into changes to it. mouse() copies the song's record, hands the event to the prompt, the file
 * box, the toolbar or a control, and writeBack() swaps the copy in through commitSample(). A
 * control's place in controls[] is also its focus number and its key in field() and store(), so
 * those must stay in step. draw() takes the sample number from the editor, paints into an
 * offscreen surface and copies that out. Sample numbers are 1-based towards the editor, while
 * currentSample and the song's slots count from 0.
 */
#include "panels/PelornSampleListUI.h"

#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "ui/BitmapFonts.h"
#include "ui/Keys.h"
#include "ui/Slider.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qx {

int PelornSampleListUI::oldSample = -1;

namespace {

// The vibrato rows stand beside the volume rows, right of their captions, so that the page keeps
// every row inside its 480 pixels.
int vibratoTop(int fontSize)
{
    // The same top as the global volume row in layout(). With a font size of 12 the first vibrato
    // row starts at 356 and the fourth ends at 356 + 3 * 26 + 16 = 450.
    return 308 + 4 * fontSize;
}
int vibratoLeft(int fontWidth)
{
    // The volume sliders end at 100 + 11 * fontWidth, so nine character widths are left between
    // the columns for the vibrato captions.
    return 100 + 20 * fontWidth;
}

// The bit of the mouse flags that the toolbar needs before it picks or runs a button. An event
// that lacks it does not start an operation.
constexpr int kWentDown = 0x100;

// An unchecked downcast. It holds because the constructor takes a PelornEditor; callers test for
// null before they use the result.
PelornEditor* shell(IEditor* e)
{
    return static_cast<PelornEditor*>(e);
}

BitmapPtrType<VSTBitmap> image(const char* name)
{
    auto* bitmap = new VSTBitmap;
    bitmap->load(name);
    return BitmapPtrType<VSTBitmap>(bitmap);
}

// The value control i shows for the sample: unsigned numbers, signed types, pan and rate.
Value field(int i, const PelornSample& s)
{
    // The case numbers are the indices of controls[], and store() is the way back with the same
    // numbers. Index 0 has no control and gives None.
    switch (i) {
    case 1:
        return Value::text(s.data.filename.c_str());
    case 2:
        return Value::integer(int32_t(s.data.speed));
    case 3:
        return Value::integer(int32_t(s.loop.type));
    case 4:
        return Value::integer(int32_t(s.loop.begin));
    case 5:
        return Value::integer(int32_t(s.loop.end));
    case 6:
        return Value::integer(int32_t(s.sustain.type));
    case 7:
        return Value::integer(int32_t(s.sustain.begin));
    case 8:
        return Value::integer(int32_t(s.sustain.end));
    case 9:
        return Value::integer(s.globalVolume);
    case 10:
        return Value::integer(s.defaultVolume);
    case 11:
        return Value::integer(s.defaultPanning);
    case 12:
        return Value::integer(s.vibrato.waveform);
    case 13:
        return Value::integer(s.vibrato.speed);
    case 14:
        return Value::integer(s.vibrato.depth);
    case 15:
        return Value::integer(s.vibrato.rate);
    default:
        return Value::None;
    }
}

// The bit depth and rate with their unit glyphs, the characters 0x84 0x85 and 0x86 0x87 of the
// fonts, in UTF-8 as every text of a box is read.
void qualityText(const PelornSampleFile& data, char* out, size_t size)
{
    // A bit depth of 0 marks a record without sound. Otherwise the rate is shown in thousands with
    // one decimal, so 44100 reads 44.1.
    if (data.bits == 0)
        std::snprintf(out, size, "No sample");
    else
        std::snprintf(out, size, "%u\u0084\u0085/%.1f\u0086\u0087", data.bits, data.rate * 0.001);
}

// The positions are derived from begin and end with a zero second part, so they must be set again
// whenever either bound changes.
void settle(Loop& l)
{
    l.beginPosition = Phase{l.begin, 0};
    l.endPosition = Phase{l.end, 0};
}

} // namespace

// Just two moves run under the lock, so the song is held briefly however large the sample is. The
// old record has to move out first: assigning over it would lose what the caller is meant to free
// later.
bool commitSample(PelornModule& song, int slot, PelornSample&& prepared, uint32_t timeout,
                  PelornSample& replaced)
{
    if (slot < 0 || slot >= song.instruments.sampleCount()) return false;
    if (!song.lock(timeout)) return false;
    PelornSample& target = song.instruments.samples()[slot];
    replaced = std::move(target);
    target = std::move(prepared);
    song.unlock();
    return true;
}

// Sets both the choice and the answer to -2, so an answer left from the last time the prompt was
// shown cannot be taken for a new one. The buttons are marked dirty one by one as well as the
// group.
void PromptButtons::open()
{
    for (int i = 0; i < count; ++i)
        if (buttons[i]) buttons[i]->setDirty(true);
    selected = value = -2;
    cursor = 0;
    setDirty(true);
}

void PromptButtons::setFace(const IBitmapPtr& face)
{
    background = face;
}

// The controls start with placeholder rectangles, and layout() gives them their real places at the
// end. The editor may be null: the lists then get no frame and the file box starts at "/".
PelornSampleListUI::PelornSampleListUI(const Rect& rect, int id, PelornEditor* editor)
    : PelornUI(rect, id, image("samplelist.png"), editor, PELORN_CLASS_TYPE(8), nullptr)
{
    loopHandle = image("loop_handle.png");
    sustainHandle = image("sustain_handle.png");
    normalisePrompt = image("normaliseprompt.png");
    {
        // The blank preview spans the page less 20 pixels. The lower bound of 1 keeps the width
        // positive on a very narrow page.
        auto* blank = new VSTBitmap;
        blank->create(std::max(rect.width() - 20, 1), kPreviewHeight);
        preview = IBitmapPtr(blank);
    }

    const int W = Control::font.width, H = Control::font.size;
    // The last two captions are longer, so their buttons are 1.7 times four characters wide: 54
    // pixels at a character width of 8.
    const int C = int(1.7 * 4 * W);
    static const char* const captions[8] = {"Load",  "Save",  "Cut",       "Copy",
                                            "Paste", "Clear", "Crossfade", "Optimise"};
    // Neighbouring buttons overlap by two pixels. At a character width of 8 the first spans -2 to
    // 32 and the second 30 to 64; the last two span 190 to 244 and 242 to 296.
    const int lefts[8] = {-2,         4 * W - 2,  8 * W - 2,  12 * W - 2,
                          16 * W - 2, 20 * W - 2, 24 * W - 2, 24 * W - 4 + C};
    const int rights[8] = {4 * W, 8 * W, 12 * W, 16 * W, 20 * W, 24 * W, 24 * W - 2 + C, 24 * W - 4 + 2 * C};
    toolbarButtons.setSize(Rect{0, 0, 0, 0});
    for (int i = 0; i < 8; ++i)
        toolbarButtons.addButton(Rect{lefts[i], -2, rights[i], H + 4}, captions[i], COLOUR_BLUEGREY,
                                 COLOUR_BLUEGREY);

    filename = new TextBox(Rect{0, 0, 1, 1}, 12, "", false);
    speed = new TextBox(Rect{0, 0, 1, 1}, 6, "000000", true);
    loopBegin = new TextBox(Rect{0, 0, 1, 1}, 6, "000000", true);
    loopEnd = new TextBox(Rect{0, 0, 1, 1}, 6, "000000", true);
    sustainBegin = new TextBox(Rect{0, 0, 1, 1}, 6, "000000", true);
    sustainEnd = new TextBox(Rect{0, 0, 1, 1}, 6, "000000", true);
    quality = new TextBox(Rect{0, 0, 1, 1}, 12, "No Sample", false);
    length = new TextBox(Rect{0, 0, 1, 1}, 12, "0", false);
    // Quality and length only report on the sound data. They are disabled and stay out of
    // controls[], so the focus numbers do not reach them.
    quality->disable();
    length->disable();

    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    loopType = new DropList(frame, Rect{0, 0, 1, 1}, this);
    sustainType = new DropList(frame, Rect{0, 0, 1, 1}, this);
    // The order of the entries gives the loop type its number: 0 off, 1 forwards, 2 ping pong.
    // field() and store() pass that number through unchanged, so reordering the entries would
    // change what a stored type means.
    for (DropList* list : {loopType, sustainType}) {
        list->addEntry("Off");
        list->addEntry("Forwards");
        list->addEntry("Ping Pong");
        list->setCurrent(0);
    }

    globalVolume = new Slider(Rect{0, 0, 1, 1}, 0, 64, 0, 64, 2, 4, COLOUR_LIGHTERBLUE);
    defaultVolume = new Slider(Rect{0, 0, 1, 1}, 0, 64, 0, 64, 2, 4, COLOUR_LIGHTERBLUE);
    defaultPan = new Slider(Rect{0, 0, 1, 1}, -1, 64, 32, -1, 2, 4, COLOUR_LIGHTERBLUE);
    vibratoSpeed = new Slider(Rect{0, 0, 1, 1}, 0, 64, 0, 0, 2, 4, COLOUR_LIGHTERBLUE);
    vibratoDepth = new Slider(Rect{0, 0, 1, 1}, 0, 255, 0, 0, 3, 8, COLOUR_LIGHTERBLUE);
    vibratoRate = new Slider(Rect{0, 0, 1, 1}, -1, 255, 0, 0, 3, 8, COLOUR_LIGHTERBLUE);

    vibratoType = new ButtonGroup();
    // The place of a name here is the waveform number kept in the sample, so the order must not
    // change.
    static const char* const waves[4] = {"Sine", "Saw", "Square", "Triangle"};
    const int V = vibratoTop(H), VX = vibratoLeft(W);
    vibratoType->setSize(Rect{0, 0, 0, 0});
    for (int k = 0; k < 4; ++k)
        vibratoType->addButton(Rect{VX - 2 + 5 * k * W, V - 2, VX + 5 * (k + 1) * W, V + H + 4}, waves[k],
                               COLOUR_LIGHTERBLUE, COLOUR_DARKBLUE);
    vibratoType->setOrigin(Point{VX, V});

    promptButtons = new PromptButtons();
    promptButtons->setSize(Rect{13, 20, 13, 20});
    promptButtons->setOrigin(Point{13, 20});
    // Yes has to stay the first button, because mouse() normalises on result 0 and merely closes
    // the prompt on any other answer.
    promptButtons->addButton(Rect{0, 0, 53, 18}, "btn_yes.png", COLOUR_LIGHTERBLUE, COLOUR_DARKBLUE);
    promptButtons->addButton(Rect{61, 0, 114, 18}, "btn_no.png", COLOUR_LIGHTERBLUE, COLOUR_DARKBLUE);
    promptButtons->setFace(normalisePrompt);
    // The prompt only points at the button group; the destructor of this class deletes it.
    prompt.control = promptButtons;
    prompt.textMode = false;
    prompt.open = false;
    prompt.result = promptButtons->getValue();

    libraryBackground = image("samplelibrary.png");
    static char noFolder[2] = "/";
    fileBox = new PelornFileBox(Rect{1, 13, 413, 404}, editor ? editor->sampleFolder : noFolder, editor,
                                PELORN_FILETYPE_SAMPLE);
    fileBox->setColour(COLOUR_LIGHTERBLUE);

    // Index 0 stays empty so that focus numbers start at 1. This order is the one field(), store()
    // and the index tests in mouse() rely on.
    Control* const byIndex[16] = {nullptr,     filename,     speed,         loopType,
                                  loopBegin,   loopEnd,      sustainType,   sustainBegin,
                                  sustainEnd,  globalVolume, defaultVolume, defaultPan,
                                  vibratoType, vibratoSpeed, vibratoDepth,  vibratoRate};
    std::copy(std::begin(byIndex), std::end(byIndex), controls);
    libraryControls[0] = nullptr;
    libraryControls[1] = fileBox;
    // A null label means no caption: the two begin boxes follow their type list on the same row,
    // and "to" stands before the end boxes.
    static const char* const labels[16] = {
        nullptr,        "Filename", "Speed", "Loop",          nullptr,          "to",
        "Sustain",      nullptr,    "to",    "Global Volume", "Default Volume", "Default Pan",
        "Vibrato Type", "Speed",    "Depth", "Rate"};
    for (int i = 1; i < 16; ++i)
        if (labels[i]) controls[i]->setCaption(labels[i], Caption::LeftAligned, COLOUR_WHITE, 10);
    quality->setCaption("Quality", Caption::LeftAligned, COLOUR_WHITE, 10);
    length->setCaption("Length", Caption::LeftAligned, COLOUR_WHITE, 10);
    clipboard.index = uint32_t(-1);
    // Has to come last, since it sizes controls that must all exist by then.
    layout();
}

// controls[] and libraryControls[] hold second pointers to the same objects, so deletion goes
// through the named members only.
PelornSampleListUI::~PelornSampleListUI()
{
    for (Control* c : {static_cast<Control*>(globalVolume), static_cast<Control*>(defaultVolume),
                       static_cast<Control*>(defaultPan), static_cast<Control*>(vibratoSpeed),
                       static_cast<Control*>(vibratoDepth), static_cast<Control*>(vibratoRate)})
        delete c;
    for (TextBox* box : {filename, speed, loopBegin, loopEnd, sustainBegin, sustainEnd, quality, length})
        delete box;
    delete loopType;
    delete sustainType;
    // The focus pointer is shared by all controls and would dangle if it still named the file box
    // after the delete.
    if (Control::focus == fileBox) Control::focus = nullptr;
    delete fileBox;
    delete promptButtons;
    delete vibratoType;
}

// Rows are the font size plus 4 tall and the font size plus 14 apart, with 10 more pixels before
// the volumes. A font size of 12 puts the left column's tops at 242, 268, 294, 320, 356, 382 and
// 408.
void PelornSampleListUI::layout()
{
    const int W = Control::font.width, H = Control::font.size;
    const int L = int(2.4 * (5 * W + 4)), B = 2 * (5 * W + 4);
    const int Y3 = 270 + 2 * H, Y4 = 284 + 3 * H;
    const int V = vibratoTop(H), VX = vibratoLeft(W);
    auto row = [&](int top) { return Rect{VX, top, VX + 11 * W, top + H + 4}; };
    filename->setSize(Rect{100, 242, 100 + 11 * W, 246 + H});
    speed->setSize(Rect{100, 256 + H, 100 + 11 * W, 260 + 2 * H});
    const int rows[2] = {Y3, Y4};
    DropList* types[2] = {loopType, sustainType};
    TextBox* begins[2] = {loopBegin, sustainBegin};
    TextBox* ends[2] = {loopEnd, sustainEnd};
    for (int i = 0; i < 2; ++i) {
        const int y = rows[i];
        types[i]->setSize(Rect{100, y, 100 + L, y + H + 4});
        begins[i]->setSize(Rect{100 + L, y, 100 + L + B, y + H + 4});
        ends[i]->setSize(Rect{100 + L + 8 * W + 12, y, 100 + L + B + 4 * W + 6, y + H + 4});
    }
    globalVolume->setSize(Rect{100, 308 + 4 * H, 100 + 11 * W, 312 + 5 * H});
    defaultVolume->setSize(Rect{100, 322 + 5 * H, 100 + 11 * W, 326 + 6 * H});
    defaultPan->setSize(Rect{100, 336 + 6 * H, 100 + 11 * W, 340 + 7 * H});
    vibratoType->setSize(Rect{VX, V, VX + 20 * W, V + H + 4});
    vibratoSpeed->setSize(row(V + H + 14));
    vibratoDepth->setSize(row(V + 2 * (H + 14)));
    vibratoRate->setSize(row(V + 3 * (H + 14)));
    quality->setSize(Rect{100 + 17 * W, 242, 100 + 28 * W, 246 + H});
    length->setSize(Rect{100 + 17 * W, 256 + H, 100 + 28 * W, 260 + 2 * H});
}

// The result points into the song's own array, not at a copy. Code that edits must copy the record
// first and hand it to writeBack().
PelornSample* PelornSampleListUI::current() const
{
    if (!song || currentSample < 0 || currentSample >= song->instruments.sampleCount()) return nullptr;
    return &song->instruments.samples()[currentSample];
}

// s counts from 1 and firstRow from 0. With firstRow 0, sample 60 moves the window to rows 10 to
// 59; going back to sample 5 then sets firstRow to 4. A sample already inside the window moves
// nothing.
void PelornSampleListUI::showRow(int s)
{
    if (firstRow >= s)
        firstRow = s - 1;
    else if (firstRow + kRows - 1 < s - 1)
        firstRow = s - kRows;
}

// Numbers out of range are clamped, not refused, so wheel() can step past either end without a
// check of its own. The editor is told in both cases.
void PelornSampleListUI::setCurrentSample(int s, bool editorOnly)
{
    s = std::clamp(s, 1, kSamples);
    if (!editorOnly) {
        currentSample = s - 1;
        showRow(s);
        setDirty(true);
    }
    if (editor) shell(editor)->setCurrentSample(s);
    oldSample = s;
}

bool PelornSampleListUI::setCurrentInstrument(int instrument)
{
    if (editor) shell(editor)->setCurrentInstrument(instrument);
    return true;
}

// In library mode the file box can change by itself, so its state counts too; otherwise draw()
// would copy out an old picture of it.
bool PelornSampleListUI::isDirty() const
{
    return PelornUI::isDirty() || (mode == 1 && fileBox->isDirty());
}

bool PelornSampleListUI::isModal() const
{
    return prompt.open || mode == 1;
}

// Moves from the copy, so the caller must be done with it. The lock is waited for at most one
// second.
void PelornSampleListUI::writeBack(PelornSample& copy)
{
    // The replaced data are freed here, after the lock is released.
    PelornSample replaced;
    if (song) commitSample(*song, currentSample, std::move(copy), 1000, replaced);
}

void PelornSampleListUI::redrawNow()
{
    redraw();
}

// reset() clears the whole record, so the index is carried across it by hand.
void PelornSampleListUI::emptySample(PelornSample& s)
{
    const uint32_t index = s.index;
    s.reset();
    s.index = index;
}

// ---- drawing ------------------------------------------------------------------------------------

void PelornSampleListUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const int w = rectangle.width(), h = rectangle.height();
    // A panel never painted has nothing to copy out: it paints whatever its flag says.
    const bool unpainted = !offscreen.get() || offscreen->width() != w || offscreen->height() != h;
    if (isDirty() || unpainted) {
        setDirty(false);
        if (unpainted) {
            // A new surface is made at the first paint and whenever the panel's size changes;
            // otherwise the old one is painted over.
            auto* surface = new VSTDrawContext();
            surface->createTransparent(w, h);
            offscreen = surface;
        }
        IDrawContext* dc = offscreen.get();
        dc->setFont("Quorvalen-Regular", 12, 0);
        dc->setFontColour(COLOUR_GREY);
        // The fill wipes the surface first, since it keeps the picture of the previous paint. It
        // starts at -1 to cover the left and top edges.
        dc->setFillColour(COLOUR_DARKBLUE);
        dc->fillRect(Rect{-1, -1, w, h});

        // The editor's sample number wins over the panel's own at each repaint, so a choice made
        // elsewhere appears here. Without an editor the first sample is shown.
        const int s = std::clamp(editor ? editor->sample : 1, 1, kSamples);
        currentSample = s - 1;
        showRow(s);
        setDirty(true);
        if (editor) shell(editor)->setCurrentSample(s);
        oldSample = s;

        if (mode == 1) {
            if (libraryBackground.get()) libraryBackground->draw(dc, Point{0, 0});
            fileBox->draw(dc, Value::integer(0), focus == 1);
        } else if (mode == 0) {
            // Stands in when there is no song or the number lies past the song's samples, so the
            // controls always have a record to show.
            static const PelornSample blank;
            const PelornSample* held = current();
            const PelornSample& S = held ? *held : blank;
            // The waveform buttons at index 12 are left out here and drawn after the captions
            // instead.
            for (int i = 1; i < 16; ++i)
                if (i != 12) controls[i]->draw(dc, field(i, S), focus == i);

            char text[64];
            // Splits the pitch into note and octave: 60 gives the first note name and octave 5.
            std::snprintf(text, sizeof text, "@ %s%d", Global::noteNames[S.data.pitch % 12],
                          S.data.pitch / 12);
            // Past the box's six digits, however wide the font draws them.
            const Rect& at = speed->getSize();
            const Control::Metrics& digits = speed->getMetrics();
            // The text starts seven digit widths in, one more than the box holds, but not left of
            // 58. A margin of 4 and digits 8 wide give 60.
            const int x = at.left + std::max(58, digits.margin + 7 * digits.width);
            drawBitmapText(dc, text, x, at.top + 2, widgetFonts().fontGrey(), COLOUR_TRANSPARENT, 0);

            length->drawCaption(dc);
            std::snprintf(text, sizeof text, "%u", S.data.length);
            length->setText(text);
            length->draw(dc, Value::text(text), false);
            quality->drawCaption(dc);
            qualityText(S.data, text, sizeof text);
            quality->setText(text);
            quality->draw(dc, Value::text(text), false);

            for (int i = 1; i < 16; ++i)
                controls[i]->drawCaption(dc);
            vibratoType->draw(dc, Value::integer(S.vibrato.waveform), focus == 12);

            // A repaint forgets the pressed button, so a later event in the bar does not find it.
            toolbarPressed = -1;
            for (int i = 0; i < toolbarButtons.getCount(); ++i)
                if (PelornButton* b = toolbarButtons.getButton(i))
                    b->draw(dc, false, false, static_cast<IBitmapPtr*>(nullptr));
            toolbarButtons.drawCaption(dc);

            // An empty sample has no waveform to draw. The prompt comes after the preview so that
            // it lies on top.
            if (S.data.length != 0) drawPreviewArea(dc, S);
            if (prompt.open) prompt.draw(dc);
        }
    }
    if (offscreen.get()) offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- mouse and wheel ----------------------------------------------------------------------------

Value PelornSampleListUI::mouse(Point p, int flags)
{
    // From here on the point is relative to the panel, as the controls' rectangles are.
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    // Without bit 0 the event edits nothing, and only the file box of library mode hears of it.
    if (!(flags & 1)) {
        if (mode == 1) fileBox->mouse(p, flags);
        return Value::integer(0);
    }
    const PelornSample* held = current();
    if (!held) return Value::integer(0);
    // The handlers below change this copy alone. The song sees the result when writeBack() swaps
    // it in at the end.
    PelornSample copy(*held);

    if (prompt.open) {
        prompt.mouse(p, flags);
        // -2 means no answer yet, so the prompt stays open. Either answer closes it, and only the
        // first button normalises.
        if (prompt.result != -2) {
            if (prompt.result == 0) normalise(copy);
            closePrompt();
        }
    }

    if (mode == 1) {
        // A click on this strip above the file box leaves library mode without loading anything.
        if (p.x >= 400 && p.x <= 673 && p.y >= 2 && p.y <= 12) {
            mode = 0;
            setDirty(true);
        } else {
            // Focus 1 is what draw() compares with when it paints the file box as focused.
            setFocus(1);
            libraryResult(fileBox->mouse(p, flags), copy);
        }
    } else if (mode == 0) {
        const Rect& bar = toolbarButtons.getSize();
        const bool inBar = p.x >= bar.left && p.x <= bar.right && p.y >= bar.top && p.y <= bar.bottom;
        int button = -1;
        if (inBar) {
            if (flags & kWentDown) {
                for (int i = 0; i < toolbarButtons.getCount(); ++i) {
                    PelornButton* b = toolbarButtons.getButton(i);
                    if (b && b->mouseTest(p, 0)) {
                        toolbarPressed = i;
                        toolbarButtons.setValue(i);
                        break;
                    }
                }
            }
            button = toolbarPressed;
        }
        if (button >= 0) {
            // Runs only on the press itself, so holding the button down does not repeat the
            // operation. When toolbar() returns true the copy is out of date, and writing it back
            // would put the old record over the result.
            if ((flags & kWentDown) && toolbar(button, copy)) return Value::integer(0);
        } else {
            for (int i = 1; i < 16; ++i) {
                if (!controls[i]->mouseTest(p, flags)) continue;
                setFocus(char(i));
                // Lists, sliders and the waveform buttons answer a click with a value at once. The
                // text boxes at 1, 2, 4, 5, 7 and 8 only take the focus here.
                if (i == 3 || i == 6 || i >= 9) store(i, controls[i]->mouse(p, flags), copy);
                break;
            }
            setDirty(true);
        }
    }
    writeBack(copy);
    return Value::integer(0);
}

Value PelornSampleListUI::wheel(Point p, float delta)
{
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    // Over the sample list the wheel steps by one. currentSample counts from 0 and the call from
    // 1, so at sample 5 (currentSample 4) it passes 6 or 4.
    if (p.x >= 10 && p.x <= 259 && p.y >= 21 && p.y <= 421) {
        setCurrentSample(delta <= 0 ? currentSample + 2 : currentSample, false);
    } else if (mode == 1 && fileBox->mouseTest(p, -1)) {
        fileBox->wheel(p, delta);
    }
    return Value::None;
}

// ---- control results ----------------------------------------------------------------------------

void PelornSampleListUI::store(int index, const Value& v, PelornSample& copy)
{
    // The file name is the one text field. A number sent to it, or a text sent to another field,
    // is dropped.
    if (index == 1) {
        if (v.kind == Value::Text) copy.data.filename = v.toText();
        return;
    }
    if (v.kind != Value::Integer) return;
    const int n = v.toInt();
    // Negative input becomes 0 for the unsigned fields; a plain cast would turn -5 into
    // 4294967291. Volumes, panning and vibrato take n as it is, since the pan and rate sliders go
    // down to -1.
    const uint32_t u = uint32_t(std::max(n, 0));
    switch (index) {
    case 2:
        copy.data.speed = u;
        break;
    case 3:
        copy.loop.type = u;
        break;
    case 4:
        copy.loop.begin = u;
        break;
    case 5:
        copy.loop.end = u;
        break;
    case 6:
        copy.sustain.type = u;
        break;
    case 7:
        copy.sustain.begin = u;
        break;
    case 8:
        copy.sustain.end = u;
        break;
    case 9:
        copy.globalVolume = n;
        break;
    case 10:
        copy.defaultVolume = n;
        break;
    case 11:
        copy.defaultPanning = n;
        break;
    case 12:
        copy.vibrato.waveform = n;
        break;
    case 13:
        copy.vibrato.speed = n;
        break;
    case 14:
        copy.vibrato.depth = n;
        break;
    case 15:
        copy.vibrato.rate = n;
        break;
    default:
        break;
    }
    // Brings the derived positions back in line with the bounds, whichever number was stored.
    settle(copy.loop);
    settle(copy.sustain);
}

// A non-empty text is the path of a chosen file. With any other result the file box's current
// folder is remembered in the editor, cut to the size of its buffer.
void PelornSampleListUI::libraryResult(const Value& v, PelornSample& copy)
{
    if (v.kind == Value::Text && v.toText()[0]) {
        loadSample(v.toText(), copy);
        return;
    }
    if (editor) std::snprintf(shell(editor)->sampleFolder, PelornEditor::kFolderSize, "%s", fileBox->current);
}

} // namespace Qx
