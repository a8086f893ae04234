/*
 * Collects the formulas in a pattern and its song into a listing in which cells with the same text
 * share one block, and paints it over the pattern page, or shows the cursor channel's synth
 * settings instead. buildListing fills two structures together: the code map, from formula text to
 * the ranges of cells that hold it, and the listing, with the blocks in start order plus code
 * totals. draw rebuilds both when the selection or visible area has changed, then asks the code
 * map which blocks are running so that it can colour them. Keys and wheel change only the view and
 * the first block shown, apart from those that start or stop playing.
 */
#include "panels/PelornListingUI.h"

#include "base/Theme.h"
#include "dsp/V2.h"
#include "dsp/V2Patch.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornTrack.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"
#include "ui/Slider.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace Qx {

namespace {

// Song formulas 0 to 9 are listed as "0xy" to "9xy", and 10 to 12 take the three event names in
// buildListing.
constexpr int kSongBlocks = 13;
// One past the last pattern channel, 63, so a song formula can be stored as a Range without being
// taken for a pattern cell; its row then holds the formula's number.
constexpr int kSongChannel = 64;
constexpr uint8_t kF5 = 44;
// Indexed by a range's field, which listingAddress caps at 9. Fields 0 and 9 both have no suffix,
// but 9 also goes without the " =".
const char* const kFieldSuffix[10] = {"",       ".pitch",  ".instr", ".volume", ".pan",
                                      ".depth", ".effect", ".type",  ".param",  ""};

// Output beyond 255 characters is cut off, so this suits short numeric lines and not formula text.
std::string format(const char* f, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, f, values...);
    return buffer;
}

// A share in percent that is 0 where the whole is.
double percent(double part, double whole)
{
    return whole != 0.0 ? 100.0 * part / whole : 0.0;
}

// What the render thread publishes, read without tearing a single word.
template <class T> T relaxed(const T& value)
{
    // Relaxed order promises a whole value but nothing about its neighbours: two counters read one
    // after the other may belong to different moments.
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

// Looks at rows only, so a range across several channels on one row counts as single too.
bool single(const PelornListingUI::Range& r)
{
    return r.firstRow == r.lastRow;
}

// The colour is packed with red in the top byte and alpha in the lowest. Halving each channel
// apart keeps bits from leaking into the next one, and alpha stays as it is: 0xFF8040FF becomes
// 0x7F4020FF.
ColourRGB halfBright(ColourRGB c)
{
    const uint32_t v = c.value;
    const uint32_t r = (v >> 24 & 0xFF) / 2, g = (v >> 16 & 0xFF) / 2, b = (v >> 8 & 0xFF) / 2;
    return ColourRGB{r << 24 | g << 16 | b << 8 | (v & 0xFF)};
}

// Counted in characters, line feeds excluded; draw multiplies it by the width of one digit to lay
// out the columns.
int longestLine(const std::string& text)
{
    int longest = 0, run = 0;
    for (char c : text) {
        run = c == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

// Size measure for code: a run of letters counts as one, and each other character, digits and
// spaces included, counts as one by itself. "sin(x)" gives 4 and "12" gives 2.
int listingTokens(const std::string& text)
{
    int tokens = 0;
    bool inWord = false;
    // The unsigned type matters, because std::isalpha is undefined for negative values other than
    // EOF, which a plain char can hold.
    for (unsigned char c : text) {
        const bool letter = std::isalpha(c) != 0;
        if (!letter || !inWord) ++tokens;
        inWord = letter;
    }
    return tokens;
}

// A closing line feed ends the last line and does not open another: "a\nb\n" gives 1 + 2 - 1 = 2.
// Empty text still takes one line.
int listingLines(const std::string& text)
{
    if (text.empty()) return 1;
    const int feeds = int(std::count(text.begin(), text.end(), '\n'));
    return 1 + feeds - (text.back() == '\n' ? 1 : 0);
}

// Writes one chain as an address line. Channels are shown from 1 and rows from 0, so field 1 of
// the first channel on rows 0 to 3 reads "[1:0-3].pitch =". If the chain starts with a single row
// whose cell has an annotation, the annotation's name replaces the bracketed form.
std::string listingAddress(const PelornListingUI::Range& chain, const PelornPattern* pattern)
{
    std::string out;
    const int field = std::min<int>(chain.field, 9);
    if (chain.firstChannel != chain.lastChannel) {
        out = format("[%d-%d:", chain.firstChannel + 1, chain.lastChannel + 1);
    } else {
        if (single(chain) && pattern) {
            const Annotation* a =
                pattern->annotations.at(Position{chain.firstChannel, 0, 0, chain.firstRow, 0});
            if (a) return "@" + a->text + (field == 0 ? " =" : "") + "\n";
        }
        out = format("[%d:", chain.firstChannel + 1);
    }
    std::vector<const PelornListingUI::Range*> ranges;
    for (const PelornListingUI::Range* r = &chain; r; r = r->next)
        ranges.push_back(r);
    for (size_t i = 0; i < ranges.size();) {
        if (i) out += ",";
        const PelornListingUI::Range& r0 = *ranges[i];
        if (!single(r0)) {
            out += format("%d-%d", r0.firstRow, r0.lastRow);
            ++i;
            continue;
        }
        // An arithmetic run of single rows folds to its first two and last two members.
        size_t k = 0;
        // k counts how many further steps match the first one, so the run has k + 2 members. Both
        // neighbours must be single rows, since a span in the middle would be lost in the fold.
        while (i + k + 2 < ranges.size() && single(*ranges[i + k + 1]) && single(*ranges[i + k + 2]) &&
               ranges[i + k + 2]->firstRow - ranges[i + k + 1]->firstRow ==
                   ranges[i + k + 1]->firstRow - ranges[i + k]->firstRow)
            ++k;
        // Folding starts at five members: rows 0,4,8,12,16 give k = 3 and print as "0,4...12,16",
        // while 0,4,8,12 give k = 2 and are written out one by one.
        if (k >= 3) {
            out += format("%d,%d...%d,%d", r0.firstRow, ranges[i + 1]->firstRow, ranges[i + k]->firstRow,
                          ranges[i + k + 1]->firstRow);
            i += k + 2;
        } else {
            out += format("%d", r0.firstRow);
            ++i;
        }
    }
    out += "]";
    out += kFieldSuffix[field];
    if (field != 9) out += " =";
    return out + "\n";
}

// ---- listing and code map --------------------------------------------------------------------

PelornListingUI::Range* PelornListingUI::CodeMap::make(const Range& r)
{
    constexpr int kChunk = 1024;
    // Ranges are handed out from blocks of 1024 that never move, since growing the pool moves only
    // the owning pointers. The raw pointers in the keys and in next therefore stay valid until
    // clear.
    if (pool.empty() || used == kChunk) {
        pool.push_back(std::make_unique<Range[]>(kChunk));
        used = 0;
    }
    Range* out = &pool.back()[size_t(used++)];
    *out = r;
    return out;
}

// Keys and pool must go together, as the keys hold plain pointers into the pool. After this,
// ranges taken from make are dangling.
void PelornListingUI::CodeMap::clear()
{
    keys.clear();
    pool.clear();
    used = 0;
}

// Looks the block up by its text, not its start. If a song formula and a pattern cell have the
// same text, both blocks therefore light up when either one runs.
bool PelornListingUI::CodeMap::isActive(const Block& block, int pattern) const
{
    auto hit = keys.find(block.code.text);
    if (hit == keys.end() || !_global) return false;
    // The clamp keeps the loop inside the activities array whatever count is read.
    const int n = std::clamp<int>(relaxed(_global->activityCount), 0, Global::kActivities);
    for (int i = 0; i < n; ++i) {
        const uint32_t cell = relaxed(_global->activities[i].cell);
        const int state = relaxed(_global->activities[i].state);
        // Row sits in the top byte, channel in bits 8 to 15 and field in the lowest byte:
        // 0x0C000301 is row 12, channel 3, field 1.
        const int row = int(cell >> 24), channel = int(cell >> 8 & 0xFF), field = int(cell & 0xFF);
        for (const Range* r : hit->second) {
            // Song formulas match by number alone, whichever pattern is playing. Pattern cells
            // also need the activity's state to equal the pattern shown, otherwise the same cell
            // in another pattern would light this one.
            if (r->firstChannel == kSongChannel) {
                if (channel == kSongChannel && row == r->firstRow) return true;
                continue;
            }
            if (channel == kSongChannel || state != pattern) continue;
            for (const Range* c = r; c; c = c->next)
                if (c->kind == 0 && c->field == field && channel >= c->firstChannel &&
                    channel <= c->lastChannel && row >= c->firstRow && row <= c->lastRow)
                    return true;
        }
    }
    return false;
}

// ---- the panel -----------------------------------------------------------------------------------

PelornListingUI::PelornListingUI(IEditor* editor)
    : IPageCodePanel(editor, PELORN_CLASS_TYPE(32)), listing(std::make_unique<Listing>())
{
    rectangle = Rect{0, 0, 0, 0};
}

PelornListingUI::~PelornListingUI() = default;

// Null when there is no editor or its page is not the pattern editor, so callers have to test the
// result.
PelornPatternUI* PelornListingUI::activeGrid() const
{
    auto* page = editor ? dynamic_cast<PelornPatternEditorUI*>(editor->page) : nullptr;
    return page ? &page->grids.active() : nullptr;
}

// Mode 5 counts as playing by itself, mode 4 only while the engine reports the song as playing.
bool PelornListingUI::isPlaying() const
{
    if (!engine) return false;
    if (engine->playMode == 5) return true;
    return engine->playMode == 4 && engine->isSongPlaying();
}

void PelornListingUI::show(int v)
{
    view = v;
    if (v == 1) {
        buildListing();
        resetColours();
    }
}

// Turning the panel on keeps a view that is already open and otherwise picks the listing, view 1.
// Turning it off forgets which view was open.
void PelornListingUI::setVisible(bool on)
{
    view = on ? (view ? view : 1) : 0;
}

void PelornListingUI::resetColours()
{
    for (auto& [start, block] : listing->blocks) {
        block.address.colour = Colour(COLOUR_DARKGREY);
        block.code.colour = Colour(COLOUR_GREY);
    }
}

// Builds in three passes: pattern cells into the code map, code map into pending blocks with
// totals, then song formulas. Without a grid or its edit info it returns before clearing anything,
// so the old listing and code map remain a matching pair.
void PelornListingUI::buildListing()
{
    PelornPatternUI* g = activeGrid();
    if (!g || !g->editInfo) return;
    codeMap.clear();
    const PelornPattern* pattern = g->pattern;
    const PelornSelection& sel = g->editInfo->selection;
    const bool selecting = sel.active != 0;
    const bool playing = isPlaying();
    const ColourRGB addressColour = playing ? COLOUR_LIGHTGREY : COLOUR_WHITE;
    const ColourRGB codeColour = playing ? COLOUR_GREY : COLOUR_WHITE;
    auto next = std::make_unique<Listing>();
    // The blocks by start, made in start order at the end.
    struct Pending
    {
        // The text is a pointer to a code map key or to the song's own string, so neither may
        // change until the blocks have been made from it.
        Start start;
        std::string address;
        const std::string* text;
    };
    std::vector<Pending> pending;
    pending.reserve(codeMap.keys.size() + kSongBlocks);

    if (pattern) {
        const int length = pattern->length();
        for (int c = 0; c < 64; ++c) {
            if (selecting && (c < sel.start.channel || c > sel.end.channel)) continue;
            const PelornTrack* track = pattern->tracks.tracks[c];
            if (!track || !track->hasContent()) continue;
            for (int r = 0; r < length && r < track->rows(); ++r) {
                // A cell at the selection's edge is listed only if it is covered whole: a start
                // past its first column digit or subrow drops it, and so does an end with a
                // negative digit or subrow.
                if (selecting) {
                    if (r < sel.start.row || r > sel.end.row) continue;
                    if (c == sel.start.channel && sel.start.columnDigit() > 0) continue;
                    if (r == sel.start.row && sel.start.subrow > 0) continue;
                    if (c == sel.end.channel && sel.end.columnDigit() < 0) continue;
                    if (r == sel.end.row && sel.end.subrow < 0) continue;
                }
                const PelornRow* cell = track->cells.get(r);
                if (!cell) continue;
                for (const auto* item = cell->formula.list.head; item; item = item->next) {
                    std::vector<Range*>& ranges = codeMap[item->text];
                    // The clamp keeps a column in the range of kFieldSuffix, so one beyond 9 is
                    // listed as field 9.
                    const uint8_t field = uint8_t(std::clamp(item->column, 0, 9));
                    const Range here{uint8_t(c), uint8_t(r), uint8_t(c), uint8_t(r), 0, field, nullptr};
                    // The first use of a text opens a chain. Later uses on the next row extend the
                    // chain's last range, uses after a gap in the same channel and field link a
                    // new range, and a change of channel or field opens a new chain. Rows 0, 1, 2
                    // and 8 of one column become 0-2 linked to 8, printed as "0-2,8".
                    if (ranges.empty()) {
                        ranges.push_back(codeMap.make(here));
                        continue;
                    }
                    // The chain's last range; chains are walked from their heads.
                    Range* last = ranges.back();
                    while (last->next)
                        last = last->next;
                    if (last->field == field && last->firstChannel == c && last->lastChannel == c) {
                        if (last->lastRow + 1 == r)
                            last->lastRow = uint8_t(r);
                        else
                            last->next = codeMap.make(here);
                    } else {
                        ranges.push_back(codeMap.make(here));
                    }
                }
            }
        }
    }

    // Runs before the song formulas join the map, so addresses and cell counts here cover pattern
    // cells only. The block's start is the lowest row among its chains, then the lowest channel,
    // then the lowest field.
    for (auto& [text, chains] : codeMap.keys) {
        Start start{chains[0]->firstChannel, chains[0]->firstRow, chains[0]->field};
        std::string address;
        int cells = 0;
        for (const Range* head : chains) {
            const Start s{head->firstChannel, head->firstRow, head->field};
            if (s.row < start.row ||
                (s.row == start.row &&
                 (s.channel < start.channel || (s.channel == start.channel && s.field < start.field))))
                start = s;
            address += listingAddress(*head, pattern);
            for (const Range* r = head; r; r = r->next)
                cells += (r->lastChannel - r->firstChannel + 1) * (r->lastRow - r->firstRow + 1);
        }
        // Totals weigh a text by the cells that hold it: "a=b+1" has 5 tokens, so in 3 cells it
        // adds 15 in all, 5 unique and 10 repeated.
        const int tokens = listingTokens(text), lines = listingLines(text);
        next->codeBytes += tokens * cells;
        next->uniqueCodeBytes += tokens;
        next->repeatedCodeBytes += tokens * (cells - 1);
        next->codeLines += lines * cells;
        next->uniqueCodeLines += lines;
        next->repeatedCodeLines += lines * (cells - 1);
        pending.push_back({start, std::move(address), &text});
    }

    // Song formulas belong to no cell, so they are left out while a selection narrows the listing.
    // Each counts once and adds nothing to the repeated totals, even if its text also occurs in
    // the pattern.
    if (!selecting && song) {
        for (int n = 0; n < kSongBlocks; ++n) {
            const std::string* text = song->formula.text(n);
            if (!text || text->empty()) continue;
            codeMap[*text].push_back(codeMap.make(
                Range{uint8_t(kSongChannel), uint8_t(n), uint8_t(kSongChannel), uint8_t(n), 0, 0, nullptr}));
            static const char* const events[3] = {"Note On", "Note Off", "MIDI CC"};
            const std::string address = n < 10 ? format("%dxy", n) : std::string(events[n - 10]);
            const int tokens = listingTokens(*text), lines = listingLines(*text);
            next->codeBytes += tokens;
            next->uniqueCodeBytes += tokens;
            next->codeLines += lines;
            next->uniqueCodeLines += lines;
            pending.push_back({Start{uint8_t(kSongChannel), uint8_t(n), 0}, address, text});
        }
    }
    // A block the previous listing had keeps its colours, animations running on (taken over
    // rather than copied: the previous listing goes now); both walk in start order.
    std::sort(pending.begin(), pending.end(),
              [](const Pending& a, const Pending& b) { return a.start < b.start; });
    auto old = listing->blocks.begin();
    // The old position only moves forward, which makes this a single merge pass. Blocks are
    // matched by start alone, so one whose text was edited in place still keeps its colours.
    for (Pending& p : pending) {
        while (old != listing->blocks.end() && old->first < p.start)
            ++old;
        Block block = old != listing->blocks.end() && old->first == p.start
                          ? Block{Line(std::move(old->second.address.colour), std::move(p.address)),
                                  Line(std::move(old->second.code.colour), *p.text)}
                          : Block{Line(addressColour, std::move(p.address)), Line(codeColour, *p.text)};
        next->blocks.emplace_hint(next->blocks.end(), p.start, std::move(block));
    }
    // Replaced last, because the merge above still takes colours out of the previous listing.
    listing = std::move(next);
}

// ---- keys and wheel ----------------------------------------------------------------------------

void PelornListingUI::scrollBy(int steps)
{
    // With no blocks the first block shown stays 0.
    scroll = std::clamp(scroll + steps, 0, std::max(0, listing->size() - 1));
}

// Answers 1 for each key, releases and unused keys included. Tab switches between listing and
// synth state, Escape or Shift with '=' closes the panel, and the arrows move by one block, or by
// ten with Alt.
Value PelornListingUI::keyboard(PelornKeyCode& key)
{
    const Value handled = Value::integer(1);
    if (key.release) return handled;
    // View and scroll are packed into one number so that a single comparison at the end notices a
    // change in either.
    const int before = view * 65536 + scroll;
    auto command = [&](PELORN_COMMAND c) {
        if (editor) editor->dispatcher(c);
    };
    switch (key.virt) {
    case Keys::Tab:
        if (view != 2) {
            view = 2;
        } else {
            view = 1;
            // Coming back from the synth state rebuilds the listing at once, so changes made
            // meanwhile show up without waiting for a new selection.
            buildListing();
            resetColours();
        }
        break;
    case Keys::Escape:
        view = 0;
        break;
    case Keys::Space:
        command(engine && (engine->playMode == 5 || (engine->playMode == 4 && engine->isSongPlaying()))
                    ? Stop
                    : PlayFromCursor);
        break;
    case Keys::Home:
        scroll = 0;
        break;
    case Keys::Up:
        scrollBy((key.modifier & PelornKeyCode::Alt) ? -10 : -1);
        break;
    case Keys::Down:
        scrollBy((key.modifier & PelornKeyCode::Alt) ? 10 : 1);
        break;
    default:
        if (key.character == '=' && (key.modifier & PelornKeyCode::Shift)) {
            view = 0;
        } else if (!key.modifier) {
            // F5 to F8.
            static const PELORN_COMMAND playKeys[4] = {PlaySong, PlayPattern, PlayFromCursor, Stop};
            // The offset from F5 picks the command: 45 - 44 = 1 is PlayPattern. Any modifier held
            // down rules these keys out.
            if (key.virt >= kF5 && key.virt < kF5 + 4) command(playKeys[key.virt - kF5]);
        }
        break;
    }
    // Only a key that changed the view asks the page to paint again.
    if (view * 65536 + scroll != before) {
        if (editor && editor->page) editor->page->setDirty(true);
    }
    return handled;
}

Value PelornListingUI::wheel(Point, float delta)
{
    // Only the sign of delta counts: negative moves one block down, anything else one block up.
    scrollBy(delta < 0 ? 1 : -1);
    return Value::None;
}

// ---- drawing -------------------------------------------------------------------------------------

void PelornListingUI::synthState(std::string columns[4]) const
{
    // Placeholders for the early returns below; they are replaced only once a channel with a
    // program has been found.
    for (int k = 0; k < 4; ++k)
        columns[k] = "No patch loaded.\n";
    PelornPatternUI* g = activeGrid();
    if (!engine || !g || !g->editInfo) return;
    const int channel = g->editInfo->cursor.channel;
    const V2::Synth& synth = engine->midi.synth.synth;
    // The cursor's channel can lie outside the synth's, so this has to come before chanState is
    // indexed. Likewise, hasProgram is asked before the program number selects a patch.
    if (channel < 0 || channel >= V2::CHANS) return;
    const V2::ChannelState& state = synth.chanState[channel];
    if (!state.hasProgram()) return;
    const V2::Patch& patch = synth.patches[state.program];
    V2::VoiceParams voice;
    std::copy(patch.params, patch.params + V2::kVoiceParams, voice.values);
    // The channel's parameters follow directly after the voice parameters in the same array, so
    // the ChannelParams indices count from here.
    const float* c = patch.params + V2::kVoiceParams;
    using C = V2::ChannelParams;
    columns[0].clear();
    columns[1].clear();
    voice.text(columns[0], 2);
    voice.text(columns[1], 4);
    std::string& s = columns[2];
    s = format("gain = %.1f\n\n", double(c[C::Gain]));
    const char* const mixer[] = {"mixer.auxarcv = ", "mixer.auxasnd = ", "mixer.auxbrcv = ",
                                 "mixer.auxbsnd = ", "mixer.reverb = ",  "mixer.delay = "};
    const int mixerIndex[] = {C::AuxAReceive, C::AuxASend, C::AuxBReceive, C::AuxBSend, C::Reverb, C::Delay};
    for (int k = 0; k < 6; ++k)
        s += mixer[k] + format("%.1f\n", double(c[mixerIndex[k]]));
    s += std::string("mixer.routing = ") +
         (c[C::Routing] == 0.0f ? "distortion>delay\n" : "delay>distortion\n");
    s += format("mixer.bassboost = %.1f\n\n", double(c[C::BassBoost]));
    const float mode = c[C::Distortion];
    // The range test guards the name table; the fraction is dropped, so 2.7 reads entry 2. A NaN
    // fails both comparisons and shows as "<invalid>".
    const char* name = mode >= 0.0f && mode < 12.0f ? V2::szDistortionMode[int(mode)] : nullptr;
    s += std::string("distortion.mode = ") + (name ? name : "<invalid>") + "\n";
    const char* const distortion[] = {"distortion.gain = ", "distortion.param1 = ", "distortion.param2 = "};
    for (int k = 0; k < 3; ++k)
        s += distortion[k] + format(k == 2 ? "%.0f\n\n" : "%.0f\n", double(c[C::Distortion + 1 + k]));
    const char* const delay[] = {
        "delay.amount = ",  "delay.feedback = ", "delay.time0 = ",   "delay.time1 = ",
        "delay.modrate = ", "delay.moddepth = ", "delay.modphase = "};
    for (int k = 0; k < 7; ++k)
        s += delay[k] + format(k == 6 ? "%.0f\n\n" : "%.0f\n", double(c[C::Chorus + k]));
    const float* comp = c + C::Compressor;
    s += std::string("compressor.mode = ") + (comp[0] == 0.0f   ? "off\n"
                                              : comp[0] == 1.0f ? "peak\n"
                                                                : "rms\n");
    s += std::string("compressor.stereo = ") + (comp[1] == 0.0f ? "mono\n" : "stereo\n");
    s += std::string("compressor.autogain = ") + (comp[2] == 0.0f ? "off\n" : "on\n");
    // Index 4, the threshold, is left out.
    const char* const compressor[] = {"compressor.lookahead = ", nullptr,
                                      "compressor.ratio = ",     "compressor.attack = ",
                                      "compressor.release = ",   "compressor.gain = "};
    // The names line up with comp[3] onwards, so the null at k = 1 is what skips index 4.
    for (int k = 0; k < 6; ++k)
        if (compressor[k]) s += compressor[k] + format(k == 5 ? "%.0f\n\n" : "%.0f\n", double(comp[3 + k]));
    std::string& m = columns[3];
    m.clear();
    for (int k = 0; k < patch.count && k < V2::kModulations; ++k) {
        const V2::Modulation& mod = patch.modulations[k];
        // A destination beyond the parameter table shows as "?", and a source beyond its table is
        // shown under the last name there.
        const char* target = mod.destination < V2::kStoredParams ? V2::params[mod.destination].name : "?";
        const char* source = V2::szModSource[std::min<int>(mod.source, V2::kModSources - 1)];
        // Amounts are stored with 64 as zero: 100 prints as 36 and 0 as -64.
        m += std::string(target) + " << " + source + " * " + format("%d", int(mod.amount) - 64) + "\n";
    }
}

// Eight lines that draw sets in pairs. The render thread's counters are read one by one while it
// may be running, so the figures in a line need not come from the same instant.
std::vector<std::string> PelornListingUI::statistics() const
{
    PelornPatternUI* g = activeGrid();
    // With 200 from getEntropy(false) and 50 from getEntropy(true), the first line reads "50 > 200
    // bytes (75% generated)". Without a grid both are 0, and so is the percentage.
    const int64_t e0 = g ? g->getEntropy(false) : 0, e1 = g ? g->getEntropy(true) : 0;
    const int64_t p = _global ? int64_t(relaxed(_global->statistics.fields)) : 0;
    const int64_t gen = _global ? int64_t(relaxed(_global->statistics.formulaFields)) : 0;
    const int macros = _global ? int(relaxed(_global->macroFormulasRun)) : 0;
    // Macros are taken off the column formula count because they get a figure of their own in the
    // same line.
    const int formulas = _global ? int(relaxed(_global->columnFormulasRun)) - macros : 0;
    const int blocks = _global ? int(relaxed(_global->codeFormulasRun)) : 0;
    const Listing& l = *listing;
    const int unique = l.codeBytes - l.repeatedCodeBytes;
    return {
        format("Pattern Data: %d > %d bytes (%.0f%% generated)", int(e1), int(e0),
               e0 ? 100.0 - percent(double(e1), double(e0)) : 0.0),
        format("Played Data: %d > %d bytes (%.0f%% generated)", int(p - gen), int(p),
               percent(double(gen), double(p))),
        format("Pattern Code: %d > %d bytes / %d > %d lines (%.0f%% repeated)", unique, l.codeBytes,
               l.codeLines - l.repeatedCodeLines, l.codeLines, percent(l.repeatedCodeBytes, l.codeBytes)),
        format("Executed Code: %d formulas / %d code blocks / %d macros", formulas, blocks, macros),
        format("Code vs. Data = %d / %d = %.2f%%", l.codeBytes, int(e1),
               percent(l.codeBytes, double(e1 + l.codeBytes))),
        format("(w/o repeats) = %d / %d = %.2f%%", unique, int(e1), percent(unique, double(e1 + unique))),
        format("Compression Ratio = (%d + %d) / %d = %.2f", int(e1), l.codeBytes, int(p),
               p ? double(float(e1 + l.codeBytes) / float(p)) : 0.0),
        format("(w/o repeats)     = (%d + %d) / %d = %.2f", int(e1), unique, int(p),
               p ? double(float(e1 + unique) / float(p)) : 0.0),
    };
}

void PelornListingUI::draw(IDrawContext* ctx)
{
    PelornPatternUI* g = activeGrid();
    auto* page = editor ? dynamic_cast<PelornPatternEditorUI*>(editor->page) : nullptr;
    if (!ctx || !g || !page || !g->editInfo) return;
    const PelornEditInfo& ei = *g->editInfo;
    const bool playing = isPlaying();
    const PelornSelection& sel = ei.selection;
    auto same = [](const Position& a, const Position& b) {
        return a.channel == b.channel && a.columnDigit() == b.columnDigit() && a.row == b.row &&
               a.subrow == b.subrow;
    };
    // The last selection drawn is kept for comparison, so the listing is rebuilt on a change and
    // not on each frame. While playing, the colours are left alone so that running animations are
    // not cut short.
    if (sel.active != selection.active || sel.pattern != selection.pattern ||
        !same(sel.start, selection.start) || !same(sel.end, selection.end)) {
        dirty = true;
        selection = sel;
        if (!playing) resetColours();
    }
    const bool header = ei.header.get() != 0.0f && !(_global && _global->concert);
    const Rect area = page->getVisibleRect(header);
    if (area != rectangle) {
        rectangle = area;
        dirty = true;
    }
    if (dirty) {
        buildListing();
        dirty = false;
    }
    const int lh = std::max(3, ei.rowPixels());
    ctx->setFont("Quorvalen", lh * 2 / 3, 0);
    Rect zero{0, 0, 0, 0};
    ctx->measureString("0", zero, 0);
    // Text is laid out in units of one measured "0", which lines up only if the characters are
    // equally wide. The lower limit of 1 keeps steps from becoming zero when measuring yields
    // nothing.
    const int L = std::max(1, zero.height() > 0 ? zero.height() : lh * 2 / 3), W = std::max(1, zero.width());
    const int gap = Control::font.margin;
    Rect back = rectangle;
    if (ei.header.get() != 0.0f) back.top += 6 * gap + lh - 2;
    ColourRGB veil = Theme::palette[0];
    // Only the alpha byte is replaced: 0xE0 is 224 of 255, so about an eighth of the pattern shows
    // through.
    veil.value = (veil.value & 0xFFFFFF00u) | 0xE0u;
    ctx->setFillColour(veil);
    ctx->fillRect(back);
    ctx->setFontColour(COLOUR_WHITE);
    // Below the channel headers when they show through the veil.
    const int x0 = rectangle.left + 5 * gap, y0 = back.top + 5 * gap;

    if (view == 2) {
        ctx->drawString("Synth State:", Point{x0, y0}, 0, 0);
        std::string columns[4];
        synthState(columns);
        for (int k = 0; k < 4; ++k) {
            const int x = x0 + k * 64 * gap;
            ctx->drawString(columns[k].c_str(), Rect{x, y0 + 2 * L, x + 64 * gap, rectangle.bottom}, false,
                            4);
        }
        return;
    }
    ctx->drawString("Code Listing:", Point{x0, y0}, 0, 0);
    const int firstY = y0 + 2 * L;
    int x = x0, y = firstY, longestCode = 0, index = 0;
    const int current = g->pattern ? g->pattern->index : -1;
    for (auto& [start, block] : listing->blocks) {
        // The scroll position counts whole blocks, not lines; skipped ones take no space in the
        // layout.
        if (index++ < scroll) continue;
        if (x >= rectangle.right) break;
        // A running block gets its colours afresh on each frame. Once it stops running nothing is
        // assigned, so its animation can play out; when playback ends, the fixed colours take
        // over.
        if (playing) {
            if (codeMap.isActive(block, current)) {
                block.code.colour = Colour(COLOUR_WHITE, Theme::palette[13], 1.0, &Colour::Channel::bezier);
                block.address.colour = Colour(halfBright(Theme::palette[13]));
            }
        } else {
            block.code.colour = Colour(COLOUR_WHITE);
            block.address.colour = Colour(COLOUR_GREY);
        }
        const int lines = std::max(listingLines(block.address.text), listingLines(block.code.text));
        // A block that would cross the bottom moves to a new column, unless it is already first in
        // its column. Without that exception a block taller than the panel would find no place
        // anywhere.
        if (y + (lines + 1) * L > rectangle.bottom && y != firstY) {
            x += 20 * W + W * longestCode;
            y = firstY;
            longestCode = 0;
            if (x >= rectangle.right) break;
        }
        // The code starts at least 20 characters in, and further right when the address is longer,
        // with one character as a gap.
        const int addressWidth = std::max(20 * W, W * (longestLine(block.address.text) + 1));
        ctx->setFontColour(block.address.colour.get());
        ctx->drawString(block.address.text.c_str(), Rect{x, y, x + addressWidth, y + lines * L}, false, 6);
        ctx->setFontColour(block.code.colour.get());
        ctx->drawString(block.code.text.c_str(), Rect{x + addressWidth, y, rectangle.right, y + lines * L},
                        false, 4);
        // Sets the next column's distance: 30 characters of code with a 9-character address give
        // 30 + 4 = 34, so the next column starts 20 + 34 = 54 characters to the right.
        longestCode =
            std::max(longestCode, longestLine(block.code.text) + longestLine(block.address.text) / 2);
        y += (lines + 1) * L;
    }
    // With a selection the listing holds only part of the code, while other figures cover the
    // whole grid, so no statistics are shown.
    if (sel.active) return;
    int sy = y + 2 * L, sx = x;
    const int limit = rectangle.top + 14 * L + (listing->size() + listing->uniqueCodeLines + 2) * L;
    // The eight lines and the gaps after each pair take 12 line heights. With fewer than 14 left
    // below, they go to the top of the next column.
    if (sy >= limit || rectangle.bottom - sy < 14 * L) {
        sx = x + 20 * W + W * longestCode;
        sy = firstY;
    }
    ctx->setFontColour(COLOUR_LIGHTGREY);
    const std::vector<std::string> lines = statistics();
    for (size_t k = 0; k < lines.size(); ++k) {
        ctx->drawString(lines[k].c_str(), Point{sx, sy}, 0, 0);
        sy += L;
        if (k % 2 == 1) sy += L;
    }
}

} // namespace Qx
