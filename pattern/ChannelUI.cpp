/*
 * Turns keyboard and mouse input on a mixer strip into edits of one channel's record and marks
 * what has to be repainted. Input goes to the automation lane while it is visible, then to an open
 * palette, then to the focused or hit control, whose value update() reads back and stores.
 * records() picks the receiving record on every call from the shared mode, the guitar test and the
 * effect source. Focus has to move before update() runs, and the chosen menu entry has to be set
 * before an instrument is written. The level meter is drawn separately, from levels that another
 * thread stores.
 */
#include "pattern/ChannelUI.h"

#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornInstruments.h"
#include "model/PelornModule.h"
#include "pattern/ChannelsUI.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternEditorUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/Keys.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace Qx {

int ChannelUI::mode = 0;

namespace {

// Tested in mouse() beside bit 0 of the buttons: only with this bit set does the instrument menu
// open or an effect source lock controls, while calls without it still reach the hit control.
constexpr int kDown = 0x100;
constexpr ColourRGB kSliderColour = COLOUR_MEDIUMGREY;

// A control two-state by its own choice, whatever its colours.
struct TwoStateButton : Button
{
    static void make(Button& b) { static_cast<TwoStateButton&>(b).twoState = true; }
};

// The render thread stores the levels while the strips read them.
template <class T> T load(const T& field)
{
    // atomic_ref needs a non-const object, hence the cast, though the field is only read. Relaxed
    // order keeps each value whole but does not tie it to its neighbours: the channel count, left
    // and right levels may come from different moments.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

IFrame* rootFrame(IEditor* editor)
{
    return editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
}

} // namespace

// An index outside the strips is pinned to the nearest one, so channel can index the record arrays
// without further checks. The owner may be null; the strip then has no editor, no instrument tree
// and no grid.
ChannelUI::ChannelUI(ChannelsUI* owner, int index)
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), owner ? owner->getEditor() : nullptr,
               PELORN_CLASS_TYPE(36), nullptr),
      automation(this), channel(std::clamp(index, 0, ChannelsUI::kStrips - 1)),
      modeButton(Rect{0, 0, 1, 1}, "", COLOUR_CLEAR, COLOUR_TRANSPARENT, false, nullptr),
      defaultButton(Rect{0, 0, 1, 1}, "Set as Default", Theme::palette[13], Theme::palette[13], false,
                    nullptr),
      nameBox(Rect{0, 0, 1, 1}, 11, "", false), polyphony(Rect{0, 0, 1, 1}, 1, 8, 1, 1, 2, 5, kSliderColour),
      effectSource(Rect{0, 0, 1, 1}, 0, 64, 0, 0, 2, 4, kSliderColour),
      eqHigh(Rect{0, 0, 1, 1}, 0, 128, 64, 64, 3, 4, kSliderColour),
      eqMid(Rect{0, 0, 1, 1}, 0, 128, 64, 64, 3, 4, kSliderColour),
      eqLow(Rect{0, 0, 1, 1}, 0, 128, 64, 64, 3, 4, kSliderColour),
      attack(Rect{0, 0, 1, 1}, 0, 128, 0, 0, 3, 4, kSliderColour),
      release(Rect{0, 0, 1, 1}, 0, 128, 0, 0, 3, 4, kSliderColour),
      knee(Rect{0, 0, 1, 1}, 0, 128, 0, 0, 3, 4, kSliderColour),
      threshold(Rect{0, 0, 1, 1}, 0, 128, 0, 0, 3, 4, kSliderColour),
      ratio(Rect{0, 0, 1, 1}, 0, 128, 0, 0, 3, 4, kSliderColour),
      gain(Rect{0, 0, 1, 1}, 0, 128, 64, 0, 3, 4, kSliderColour),
      reverb(Rect{0, 0, 1, 1}, -1, 255, -1, -1, 3, 8, kSliderColour),
      volume(Rect{0, 0, 1, 1}, 0, 255, 0, 64, 3, 8, kSliderColour),
      panning(Rect{0, 0, 1, 1}, 0, 64, 32, 32, 2, 4, kSliderColour), panel(owner)
{
    modeButton.setFont(buttonFont(-3));
    TwoStateButton::make(defaultButton);
    palette.init();
    palette.setColour(COLOUR_MEDIUMGREY, Control::darker(COLOUR_MEDIUMGREY));

    struct Captioned
    {
        Slider& slider;
        const char* caption;
        const char* brief; // where a narrow strip has no room for the caption
        const char* text;
    };
    const Captioned sliders[] = {
        {polyphony, nullptr, nullptr, "--"},
        {effectSource, "COPY CHANNEL FX", "FX", "  "},
        {eqHigh, "HIGH", "HI", "---"},
        {eqMid, "MID", "MID", "---"},
        {eqLow, "LOW", "LO", "---"},
        {attack, "ATTACK", "ATK", "---"},
        {release, "RELEASE", "REL", "---"},
        {knee, "KNEE", "KN", "---"},
        {threshold, "THRESHOLD", "THR", "---"},
        {ratio, "RATIO", "RAT", "---"},
        {gain, "GAIN", "GN", "---"},
        {reverb, "AMOUNT", "AMT", "Auto"},
        {volume, "VOLUME", "VOL", "---"},
        {panning, "PAN", "PAN", "--"},
    };
    // A null caption or brief in the table leaves that part of the slider as constructed;
    // polyphony is the one entry that uses this.
    for (const Captioned& c : sliders) {
        c.slider.setColour(kSliderColour);
        c.slider.setText(c.text);
        if (c.caption) c.slider.setCaption(c.caption, Caption::Style(5), COLOUR_WHITE, 0);
        if (c.brief) c.slider.setBriefCaption(c.brief);
    }

    instrumentButton = new ButtonMenu(rootFrame(editor), Rect{230, 0, 432, 27}, "Instrument", COLOUR_GREY,
                                      COLOUR_GREY, this);
    instrumentButton->setCaption("Instrument", Caption::Style(5), COLOUR_WHITE, 0);
    // The tree belongs to the panel and is only borrowed, so the strip must not outlive it and the
    // destructor leaves it alone.
    instrumentTree = owner ? &owner->getInstrumentTree() : nullptr;
    if (instrumentTree) instrumentButton->getDropList().init(instrumentButton->getSize(), instrumentTree);
    instrumentButton->getDropList().entriesPerColumn = 50;

    // The order must match the Id enum entry by entry, because the array index becomes the control
    // id. That id is also the focus value update() switches on, so swapping two entries would
    // store one control's value in another's field.
    Control* ordered[kControls] = {
        &nameBox,      &palette, &polyphony, instrumentButton, &modeButton,   &volume,  &panning,
        &effectSource, &eqHigh,  &eqMid,     &eqLow,           &attack,       &release, &knee,
        &threshold,    &ratio,   &gain,      &reverb,          &defaultButton};
    for (int id = 0; id < kControls; ++id)
        controls.add(id, *ordered[id]);
    controls.group(VolumeId, PanningId);
    controls.group(EqHighId, EqLowId);
    controls.group(AttackId, GainId);
    dirty = true;
}

ChannelUI::~ChannelUI()
{
    delete instrumentButton;
}

// ---- records ---------------------------------------------------------------------------------

PelornPatternUI* ChannelUI::grid() const
{
    // Looked up each time: the page may replace its grids.
    return panel ? panel->gridFor(dynamic_cast<const ChannelUI_X*>(this) != nullptr) : nullptr;
}

// Also true without an engine, so callers that go on to write test the song record separately. For
// channel 5, a master of 4 gives false, while 5, -1 or 70 gives true.
bool ChannelUI::leadsGroup() const
{
    const Channel* song = songRecord();
    // A master outside the channels (a damaged song) leaves the channel its own master.
    return !song || song->master == channel || song->master < 0 || song->master >= ChannelsUI::kStrips;
}

Channel* ChannelUI::songRecord() const
{
    return engine ? &engine->song.channels[channel] : nullptr;
}

bool ChannelUI::isGuitar() const
{
    return engine && Channel::Context(channel, *engine, 0).guitar;
}

ChannelUI::Records ChannelUI::records() const
{
    Records r;
    r.song = songRecord();
    if (!r.song) return r;
    r.guitar = isGuitar();
    // Without the global object there are no live records, and live mode then works on the song's
    // record.
    Channel* live = _global ? &_global->channels[channel] : r.song;
    r.active = r.guitar ? r.song : live;
    // Volume and panning go to own. EQ, dynamics and reverb go to fx, which is the same record
    // unless an effect source redirects it.
    r.own = mode != 0 ? r.active : r.song;
    Channel* table = mode != 0 && _global ? _global->channels : engine->song.channels;
    // A source outside the 64 channels (a damaged song) leaves the channel's own effects.
    const int s = r.own->slave;
    // The source number counts from 1, with 0 for none: a slave of 3 selects table[2], and 0 or 65
    // falls back to own.
    r.fx = s >= 1 && s <= ChannelsUI::kStrips ? &table[s - 1] : r.own;
    return r;
}

ColourRGB ChannelUI::channelColour() const
{
    const Channel* song = songRecord();
    const ColourRGB c = song ? ColourRGB(song->colour) : COLOUR_WHITE;
    return c == COLOUR_WHITE ? Theme::palette[7] : c;
}

ColourRGB ChannelUI::litColour() const
{
    const Channel* song = songRecord();
    return GridY::scale(channelColour(), song && song->muted() ? 0.43 : 1.0);
}

// The range starts at this channel, not at the master. With master 4 and a polyphony of 4, channel
// 6 gets 6 to 8, the end excluded. If the master's polyphony were 1, its group would end at 5, and
// the lower bound of first + 1 still keeps channel 6 in its own range.
void ChannelUI::groupRange(int& first, int& end) const
{
    first = channel;
    end = channel + 1;
    const Channel* song = songRecord();
    if (!song) return;
    // The records of a damaged song may name a master outside the channels or a group running
    // past the last channel: the group stays within them.
    const int m = leadsGroup() ? channel : song->master;
    end =
        std::clamp<int>(m + std::max(1, engine->song.channels[m].polyphony), first + 1, ChannelsUI::kStrips);
}

// ---- redraw marks ----------------------------------------------------------------------------

void ChannelUI::markGroup(bool all)
{
    PelornPatternUI* g = panel ? panel->activeGrid() : grid();
    if (!g || !engine) return;
    const Channel* records = engine->song.channels;
    // Without a pattern of at least one line there are no cells to mark, but the headers are still
    // marked.
    const bool cells = g->pattern && g->pattern->length() >= 1;
    if (!all) g->headers[channel].dirty = true;
    for (int c = 0; c < std::min<int>(g->channelCount, ChannelsUI::kStrips); ++c) {
        // Outside the all case this passes the channel itself and the channels that name it as
        // master. Only cells are marked for those members; the one header marked is this channel's
        // own.
        if (!all && c != channel && records[c].master != channel) continue;
        if (all) g->headers[c].dirty = true;
        if (cells) g->setDirty(true, c, -1, PelornPatternUI::kAppearance);
    }
}

void ChannelUI::redrawChannel()
{
    if (editor && editor->page) editor->page->setDirty(true, channel);
}

void ChannelUI::setColour(ColourRGB c)
{
    Channel* song = songRecord();
    // The palette paths in mouse() call this on every event, so an unchanged colour has to leave
    // early or each event would repaint the grid and the page.
    if (!song || song->colour == c.value) return;
    song->colour = c.value;
    markGroup(false);
    redrawChannel();
    dirty = true;
}

// ---- writing ---------------------------------------------------------------------------------

void ChannelUI::update(int, Value value)
{
    // Resolved anew on each call, since the mode or the effect source may have changed since the
    // last edit.
    const Records r = records();
    if (!r.song) return;
    Channel& song = *r.song;
    // The focus selects the field and the id argument is ignored, which is why mouse() calls
    // moveFocus() first. Otherwise the value of the previously focused control would be written
    // again.
    switch (focus) {
    case NameId: {
        const std::string& text = nameBox.getText();
        // Zero filled, so that a shorter name overwrites the whole old one: "Bass" stores four
        // letters and seven zeros. Text beyond 11 characters is cut, and index 11 is kept for the
        // terminator.
        char name[sizeof song.name] = {};
        std::strncpy(name, text.c_str(), 11);
        if (std::strncmp(name, song.name, 11) == 0) return;
        std::memcpy(song.name, name, 11);
        song.name[11] = 0;
        markGroup(false);
        redrawChannel();
        return;
    }
    // The upper limit depends on the channel: on channel 62 a slider value of 8 is stored as 64 -
    // 62 = 2.
    case PolyphonyId: {
        // A group may not run past the last channel.
        song.polyphony = std::clamp(polyphony.getValue(), 1, ChannelsUI::kStrips - channel);
        if (PelornPatternUI* g = panel ? panel->activeGrid() : grid()) g->updateChannels();
        // All channels are marked because the group's membership may change, and the narrower pass
        // would find only those that name this channel as master at that moment.
        markGroup(true);
        return;
    }
    case InstrumentId:
        writeInstrument(value);
        return;
    case ModeId:
        // The mode is static, so toggling it on one strip switches the records that every strip
        // edits.
        mode = modeButton.getValue() != 0 ? 1 : 0;
        return;
    case VolumeId:
        r.own->volume = volume.getValue();
        return;
    case PanningId:
        r.own->panning = panning.getValue();
        return;
    case EffectSourceId:
        // Stored in both records whatever the mode, so the live sound and the song agree on the
        // source. For a guitar channel the two are the same record.
        r.active->slave = effectSource.getValue();
        song.slave = effectSource.getValue();
        return;
    case EqHighId:
        // With an effect source set, this and the cases down to reverb change the source channel's
        // record, and so affect every channel that copies from it.
        r.fx->eqhigh = float(eqHigh.getValue());
        return;
    case EqMidId:
        r.fx->eqmid = float(eqMid.getValue());
        return;
    case EqLowId:
        r.fx->eqlow = float(eqLow.getValue());
        return;
    case AttackId:
        r.fx->attack = float(attack.getValue());
        return;
    case ReleaseId:
        r.fx->release = float(release.getValue());
        return;
    case KneeId:
        r.fx->knee = float(knee.getValue());
        return;
    case ThresholdId:
        r.fx->threshold = float(threshold.getValue());
        return;
    case RatioId:
        r.fx->ratio = float(ratio.getValue());
        return;
    case GainId:
        r.fx->gain = float(gain.getValue());
        return;
    case ReverbId:
        r.fx->reverb = reverb.getValue();
        return;
    case DefaultId:
        if (defaultButton.getValue() == 0) return;
        // Released at once so the button acts as a trigger. The guard above then ignores later
        // calls until it is pressed again.
        defaultButton.setValue(0);
        copyDefaults(r);
        return;
    default:
        return;
    }
}

void ChannelUI::writeInstrument(Value value)
{
    // A value of -1 means that nothing was picked from the menu, and the channel keeps its
    // instrument.
    if (value.toInt() == -1 || !instrumentTree || !engine) return;
    // Looked up by id in the current tree, because a node pointer kept from an earlier event could
    // dangle after a rebuild. The root itself is no choice.
    const Tree* node = instrumentButton->getDropList().find(chosen);
    if (!node || node == instrumentTree) return;
    Channel& song = engine->song.channels[channel];
    int number = 0;
    if (node->label != "00: (no instrument)") {
        // The first two characters of the label are the instrument's code, with missing ones left
        // as zeros. The index found is stored plus one, so that 0 can stand for no instrument:
        // index 6 becomes 7.
        const char code[3] = {node->label.size() > 0 ? node->label[0] : '\0',
                              node->label.size() > 1 ? node->label[1] : '\0', 0};
        number = engine->song.instruments.find(code) + 1;
    }
    const int old = song.instrument;
    song.instrument = number;
    PelornPatternUI* g = panel ? panel->activeGrid() : grid();
    if (g) g->updateChannels();
    // Swapping one instrument for another needs no full redraw; only going from none to some, or
    // back, marks every channel.
    if ((old == 0) != (number == 0)) markGroup(true);
    if (g && g->page) g->page->toolbar.setDirty(true);
    instrumentButton->setDirty(true);
}

// Name, colour, polyphony, instrument and master are not among the copied fields and stay as they
// are. In song mode without an effect source, fx is the song's own record, so the assignments
// change nothing and only the message is sent.
void ChannelUI::copyDefaults(const Records& r)
{
    const Channel& fx = *r.fx;
    Channel& song = *r.song;
    song.panning = fx.panning;
    song.volume = fx.volume;
    song.setting1 = fx.setting1;
    song.setting2 = fx.setting2;
    song.depth = fx.depth;
    song.theta = fx.theta;
    song.outputType = fx.outputType;
    song.slave = fx.slave;
    song.eqlow = fx.eqlow;
    song.eqmid = fx.eqmid;
    song.eqhigh = fx.eqhigh;
    song.attack = fx.attack;
    song.release = fx.release;
    song.knee = fx.knee;
    song.threshold = fx.threshold;
    song.ratio = fx.ratio;
    song.gain = fx.gain;
    song.reverb = fx.reverb;
    if (_global) _global->notify("Live channel settings set as default.", Listener::Status, 0.0f);
}

// ---- showing and the menu --------------------------------------------------------------------

void ChannelUI::setVisible(bool on)
{
    if (on) {
        // Set again on each showing, which overrides a mode picked by hand, and for all strips
        // since they share it.
        mode = engine && engine->isSongPlaying() ? 1 : 0;
        if (panel) panel->rebuildInstrumentMenu(*this);
    }
    visible = on;
}

void ChannelUI::reattachMenu()
{
    PelornDropList& list = instrumentButton->getDropList();
    if (!instrumentTree) return;
    list.init(list.getSize(), instrumentTree);
    // Before the first choice the id is {0, -1}, which fails this test and leaves the list without
    // a restored entry.
    if (chosen.kind == 0 && chosen.value >= 0) list.setCurrent(chosen.value);
}

void ChannelUI::flush()
{
    // Drops the painted surface together with the controls' own resources; marking everything
    // dirty makes the next paint rebuild them.
    offscreen = nullptr;
    for (const auto& [id, c] : controls.all()) {
        c->flush();
        c->setDirty(true);
    }
    dirty = true;
}

// ---- input -----------------------------------------------------------------------------------

void ChannelUI::moveFocus(int id)
{
    // Only a control being left loses its modal state. Focusing the same control again keeps an
    // entry that is still being typed.
    if (Control* old = control(focus); old && focus != id) old->setModal(false);
    setFocus(char(id));
}

Value ChannelUI::keyboard(PelornKeyCode& key)
{
    if (automation.isVisible()) return automation.keyboard(key);
    Channel* song = songRecord();
    if (palette.getState() != PelornPalette::Closed || palette.isModal()) {
        const Value v = palette.keyboard(key);
        // While the palette is open, keys only move within it. The colour is taken once it has
        // closed, unlike in mouse(), which applies it on every event.
        if (palette.getState() == PelornPalette::Closed && !palette.isModal())
            setColour(ColourRGB(uint32_t(v.payload)));
        dirty = true;
        return Value::integer(0);
    }
    if (key.virt == Keys::Down || key.virt == Keys::Up) {
        // Wraps at both ends over the 19 controls: Up from 0 gives (0 + 18) % 19 = 18, and Down
        // from 18 gives 0. This comes before the group test, so a member's strip can still be
        // walked through.
        moveFocus(key.virt == Keys::Down ? (focus + 1) % kControls : (focus + kControls - 1) % kControls);
        return Value::integer(0);
    }
    // Members of a group are edited through their master's strip.
    if (!song || !leadsGroup()) return Value::integer(0);
    Control* c = control(focus);
    if (!c) return Value::integer(0);
    const Value v = c->keyboard(key);
    // Has to happen before update(), because writeInstrument() finds the instrument through chosen
    // and would otherwise store the previous choice.
    if (focus == InstrumentId && Keys::isEnter(key) && v.toInt() != -1) {
        const Tree* node = instrumentButton->getDropList().getCursor();
        if (node && node != instrumentTree) chosen = node->id;
    }
    update(focus, v);
    if (c->isDirty()) dirty = true;
    return Value::integer(0);
}

Value ChannelUI::mouse(Point p, int buttons)
{
    if (automation.isVisible()) return automation.mouse(p, buttons);
    // Movement without the button counts only while something is modal, such as an open palette.
    if (!(buttons & 1) && !isModal()) return Value::integer(0);
    Channel* song = songRecord();
    if (palette.getState() != PelornPalette::Closed || palette.isModal()) {
        const Value v = palette.mouse(p, buttons);
        setColour(ColourRGB(uint32_t(v.payload)));
        dirty = true;
        return Value::integer(1);
    }
    // Controls are laid out relative to the strip, so they get q; the palette is handed the
    // untranslated p.
    const Point q{p.x - rectangle.left, p.y - rectangle.top};
    const int id = controls.find(q, true);
    if (id < 0) return Value::integer(0);
    const Records r = records();
    // Under an effect source the EQ and dynamics belong to the source channel.
    if (r.own && r.own->slave != 0 && (buttons & kDown) && id >= EqLowId && id <= GainId)
        return Value::integer(0);
    // Comes after the effect source test, so a refused press leaves the focus alone, and before
    // the group test, so a member's strip takes the focus but no edit.
    moveFocus(id);
    if (!song || !leadsGroup()) return Value::integer(0);
    Control* c = control(id);
    switch (id) {
    case NameId:
        // Places the cursor only; the name is stored from keyboard(), which calls update() after
        // each key.
        nameBox.mouse(q, buttons);
        break;
    case ColourId: {
        const Value v = palette.mouse(p, buttons);
        setColour(ColourRGB(uint32_t(v.payload)));
        break;
    }
    case InstrumentId:
        if ((buttons & kDown) && instrumentButton->isEnabled()) {
            // A made-up Return key lets the click take the same path through the button as the
            // keyboard does, including the recording of the chosen entry.
            PelornKeyCode enter;
            enter.virt = Keys::Return;
            if (instrumentButton->keyboard(enter).toInt() != -1) {
                const Tree* node = instrumentButton->getDropList().getCursor();
                if (node && node != instrumentTree) chosen = node->id;
            }
        }
        update(id, Value::integer(instrumentButton->getValue()));
        break;
    default:
        update(id, c->mouse(q, buttons));
        break;
    }
    if (c->isDirty()) dirty = true;
    // Mode is shared and effect settings can be copied by other strips, so those answer 2. Volume
    // (5) and panning (6) lie between the two tests and answer 1.
    return Value::integer(id == ModeId || id >= EffectSourceId ? 2 : 1);
}

Value ChannelUI::wheel(Point p, float delta)
{
    const Point q{p.x - rectangle.left, p.y - rectangle.top};
    const int id = controls.find(q, true);
    Control* c = id >= 0 ? control(id) : nullptr;
    if (!c) return Value::None;
    c->wheel(q, delta);
    if (c->isDirty()) dirty = true;
    return Value::integer(id == ModeId || id >= EffectSourceId ? 2 : 1);
}

bool ChannelUI::isModal() const
{
    if (palette.getState() != PelornPalette::Closed || palette.isModal() || controls.isModal()) return true;
    return automation.isVisible() && automation.isModal();
}

// ---- the live meter --------------------------------------------------------------------------

void ChannelUI::drawOverlay(IDrawContext* ctx)
{
    if (mode != 1 || !ctx || !engine) return;
    const Rect& v = volume.getSize();
    // Centres a bar 16 or 17 high in the slider and uses the same inset at the sides: a height of
    // 40 gives k = 12 and a bar of 16.
    const int k = (v.bottom - v.top - 16) >> 1;
    Rect m{v.left + k + rectangle.left, v.top + k + rectangle.top, v.right - k + rectangle.left,
           v.bottom - k + rectangle.top};

    const Channel::Context context(channel, *engine, 1);
    const Channel* record = _global ? &_global->channels[channel] : songRecord();
    // A guitar's colour comes from one of two guitar channels, picked by MIDI channel: 2 or lower
    // gives the first, 3 or higher the second.
    if (context.guitar && context.instrument)
        record = &engine->guitarChannel(std::clamp(context.instrument->midiChannel - 2, 0, 1));
    ColourRGB colour = record ? ColourRGB(record->colour) : COLOUR_WHITE;
    if (colour == COLOUR_WHITE) colour = Theme::palette[7];

    const Level& level = engine->playbacks.buffers.levels[channel];
    const int n = load(level.channels);
    float peak = 0.0f;
    const float left = load(level.left), right = load(level.right);
    // A value that is not finite shows no level.
    if (n >= 1 && std::isfinite(left)) peak = std::max(peak, left);
    if (n >= 2 && std::isfinite(right)) peak = std::max(peak, right);
    // Logarithmic scale: a peak of 1.0 fills the bar, 0.1 gives about 0.52, and anything below
    // about 0.008 drops under zero and is cut to empty. A silent channel skips the logarithm,
    // which has no finite value at 0.
    double f = peak > 0.0f ? 1.0 + std::log(double(peak)) * 0.20833334 : 0.0;
    if (f < 0.0) f = 0.0;
    // Three metric widths stay free at the right end. With a bar 200 wide and a metric width of 8,
    // a peak of 0.1 gives 176 * 0.52, so 91.
    m.right = m.left + int((m.width() - 3 * metrics->width) * f);

    Point off;
    if (grid()) grid()->getPatternOffset(off, 3, false);
    // A meter that starts left of or above the pattern area is left out whole rather than clipped.
    // Without a grid the offset keeps its default.
    if (m.left < off.x || m.top < off.y) return;
    // Moves each colour component halfway to 255, so the meter is paler than the channel's colour:
    // 0 becomes 127 and 200 becomes 227.
    auto mean = [](uint8_t a) { return uint32_t((a + 255) / 2); };
    ctx->setFillColour(
        ColourRGB(mean(colour.red()) << 24 | mean(colour.green()) << 16 | mean(colour.blue()) << 8 | 127));
    ctx->fillRect(m);
}

} // namespace Qx
