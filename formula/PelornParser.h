#pragma once

// The formula parser: the expression engine with the formula language's vocabulary, its boxed
// values, the cell-syntax preprocessor and the evaluation layer that writes results into cells.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Lockable.h"
#include "formula/Compiled.h"
#include "formula/FormulaContext.h"
#include "formula/FormulaValue.h"
#include "formula/Parser.h"
#include "formula/Preprocessor.h"

namespace Qx {

class PelornSubrow;
class PelornRow;
class PelornRowData;
class PelornModule;
class PelornPattern;
class PelornPlayback;
class PelornPlaybacks;
class Channel;
struct MIDIMessage;

namespace Formula {

class PelornErrors;
struct Spectrum;

// One named constant of the keyword tables: value -1 marks an object (tag 0x0F, payload the row).
struct Keyword
{
    const char* name;
    double value;
};
extern const Keyword NO_KEYWORD;
extern const std::array<Keyword, 256> keywords;
extern const std::array<Keyword, 32> guitar_keywords;

// A value viewed as a typed box.
struct Variant
{
    double value;

    // The value as a number: addresses read their cell's parameter, variables their cell,
    // objects their current value; anything else unchanged.
    operator double() const;
    bool isScalar() const;
    bool canScalar() const;
};

class PelornParser : public mu::Parser
{
public:
    PelornParser();
    ~PelornParser() override;

    // Hooks of the expression engine.
    bool IsFalse(double value) const override;
    void InitCharSets() override;
    bool ApplyCustom(const mu::SToken* token, double* stack, int& index) const override;
    bool ToString(std::string& text, double value) const override;

    void InitSynth();
    static int IsBinaryVal(const char* text, int* pos, double* value);
    static int IsHexVal(const char* text, int* pos, double* value);

    // Evaluation. Render thread: no allocation, no waiting for an unchanged formula that succeeds
    // (error reports format text).
    double Process(const std::string& text, bool reference);
    void Process(PelornSubrow& subrow, const char* text, int column);
    void Process(PelornSubrow& subrow, std::string_view text, int column);
    void Process(PelornSubrow& subrow);
    // Bind the context to a song, a pattern (or a playing context and its pattern) and a cell,
    // then run the subrow's formulas. Main-thread callers get the song lock taken for them; on
    // the render thread the engine already holds it, so the nested take returns at once.
    void ApplyFormula(PelornSubrow& subrow, PelornModule* song, PelornPattern* pattern, const Position& cell,
                      bool record);
    void ApplyFormula(PelornSubrow& subrow, PelornModule* song, PelornPlayback* playback,
                      const Position& cell, bool record);
    // Runs the code formula of another cell (a code read); errors are reported against that
    // cell's code column and then passed on.
    void RunCode(const std::string& text, const Position& cell);
    // Prepares a text for Eval. A text that does not compile keeps its error with the cache: it
    // is not compiled again until the text changes.
    void Prepare(const std::string& text, bool reference);
    void HandleError(const mu::ParserError& error, const Position& cell, int column);
    // Errors of the rewritten text name the text as it was typed, and positions in it.
    void LocateError(mu::EErrorCodes& code, int& pos, std::string& token,
                     std::string& expression) const override;
    void Reset(bool full);
    void ResetError(int channel, int row);

    const std::string& PreparedText() const { return state.prepared; }
    // Builds a parser that only compiles: it leaves the shared context and the MIDI exchange
    // alone, so any thread may build one while the engine plays.
    struct CompileOnly
    {
    };
    explicit PelornParser(CompileOnly);
    // Compiles a text into this parser's cache now; false when it does not compile (the cache
    // keeps the error).
    bool CompileNow(std::string_view text);
    // Moves the cache into an empty form and leaves this parser with nothing compiled.
    void TakeCompiled(Compiled& out) noexcept;
    // Runs a stored formula: with its borrowed form when that was compiled from this text and
    // this parser binds no names of its own, else through the parser's own cache.
    void Process(PelornSubrow& subrow, std::string_view text, int column,
                 const std::shared_ptr<Compiled>& compiled);
    bool IsBusy() const { return busy; }

    PelornErrors* errors = nullptr;

    // The shared formula context (null while there is no global state).
    static Context* m;

    // MIDI exchanged with formulas: received controller values and note velocities, and the
    // queues in and out. input() locks; output() expects the caller to hold the lock. Each
    // queue holds kQueue messages in room made at construction; a full one drops new ones and
    // the output counts them (render thread: no allocation, no waiting).
    class MIDI : public Mutex
    {
    public:
        static constexpr size_t kQueue = 4096;
        MIDI();
        ~MIDI() override;
        void update(int status, int data1, int data2);
        void input(const MIDIMessage& message);
        // False when the list is full and the message was dropped.
        bool output(const MIDIMessage& message);
        std::vector<MIDIMessage>* getInput();
        std::vector<MIDIMessage>* getOutput();
        void reset();
        void clear();

        uint8_t controllerValues[128];
        uint8_t noteVelocities[128];
        std::vector<MIDIMessage>* inQueue;
        std::vector<MIDIMessage>* outQueue;
        uint64_t droppedOutput = 0;
    };
    static MIDI midi;

    // Texts for the text-command channel, in fixed buffers; a full ring takes no more.
    struct Messages
    {
        static constexpr int kSlots = 128;
        static constexpr int kSize = 256;
        char texts[kSlots][kSize] = {};
        int write = 0;
        int count = 0;
        // The emptied buffer for the next text, or null when the ring is full.
        char* next();
        // Copies a text (cut to fit); false when the ring is full.
        bool push(const char* text);
        // The oldest waiting text, or null.
        const char* oldest() const { return count ? texts[(write - count + kSlots) % kSlots] : nullptr; }
        void pop() { count -= count > 0; }
    };
    static Messages messages;

    // The two internal parsers (block assignment with f(), code reads), made on first use.
    static PelornParser& Internal(int i);
    // The text held by f() for the assignment that runs it.
    static std::string formulaText;

    // Cell access shared by the functions. Reads record a dependency when they read the current
    // pattern and never create; the creating lookups fail with "Address out of range." outside
    // the pattern (null, where the failure is kept as a status). Render thread: no allocation, no
    // waiting, except that the creating lookups allocate a missing track, cell or subrow.
    static const PelornSubrow& GetSubrowReadOnly(const Position& position, const PelornPattern* pattern,
                                                 bool effect);
    static PelornSubrow* GetSubrow(const Position& position, PelornPattern* pattern, bool effect = false);
    static const PelornRow& GetRowReadOnly(const Position& position, const PelornPattern* pattern,
                                           bool effect);
    static PelornRow* GetRow(const Position& position, PelornPattern* pattern, bool effect = false);
    // The cell when it is a data row, else null; an empty cell of a data track is made one.
    static PelornRowData* GetRowData(const Position& position, PelornPattern* pattern);
    // The block a value names: a range (pattern and subrows left as the caller set them), a cell
    // address (the annotation it starts, or the cell) or a label address (the annotation, else
    // "Label not found."). Start and end are not put in order. False for any other value.
    static bool GetRange(double value, Position& start, Position& end, PelornPattern*& pattern);
    // The position lies in the current pattern.
    static bool IsValidAddress(const Position& position);
    // The value stored with the annotation that starts at an address, or none.
    static double GetLabelValue(double value);
    // A jump is pending; with an out-argument it is taken (the goto slot is emptied).
    static bool GetBranch(Address* out = nullptr);
    // The 1-based number of the instrument a two-letter label names, or 0.
    static int GetInstrument(double value);
    // The nearest earlier or later row of the position's channel in the current pattern that has
    // the property (0 any content, 1..8 a note field, 9 code), as an address; none when no row has.
    static double GetPrevious(const Position& position, int property);
    static double GetNext(const Position& position, int property);
    // The property read of one cell (a selector number; fails for a number that names none).
    static double fun_get(const PelornPattern* pattern, const Position& position, int code);
    // What an object path names: its family, the row of the family's parameter table (-1 for
    // none) and the patch's channel or the guitar model.
    struct ObjectRow
    {
        enum Family : int32_t
        {
            Other,
            Globals,
            Guitar,
            Patch,
            Mixer
        };
        int32_t family = Other;
        int32_t index = -1;
        int32_t target = -1;
    };
    // The float an object path names (null for none) and its row. Fails with "Synth not
    // initialised." without a synthesiser.
    static float* GetObjectRef(uint64_t payload, ObjectRow& row);
    // An object's current value: a channel property, a parameter's float, or none. With a
    // parameter pointer, it receives the row's index.
    static double GetObjectValue(uint64_t payload, double* parameter);
    // The modulation source (0..13) an object names, -1 for none, and its amount (0..128).
    static int GetModSource(double object);
    static int GetModValue(double object);
    // The member operation between objects, and object functions ("init", "load", ...).
    static double fun_object(double a, double b);
    // Channel property values: read from the live table, and written to it.
    static double fun_get_chn(double value);
    static double fun_set_chn(double a, double b);
    // Writes property `code` (33..60) of a channel record; false for null, groups and others.
    static bool Assign(Channel& record, double value, int code);
    // Writes a value into a column (0 whole subrow, 1 pitch ... 8 parameter); true when the
    // subrow changed.
    static bool Assign(PelornSubrow& subrow, double value, int column);
    // The pattern an address names: the song's when the context has a song, else the current.
    static PelornPattern* AddressPattern(int patternIndex);
    // Checks an address before a read; fails with "Address out of range.".
    static PelornPattern* CheckAddress(double address);
    // Makes a string value from a text with the escapes of string literals.
    static double MakeString(const char* first, const char* second);
    // The text of a string value; empty for the no-string value.
    static const char* StringText(double value);

    // Callbacks of the vocabulary.
    static double UnaryPlus(double v);
    static double fun_rnd(double low, double high);
    static double fun_dice(const double* args, int n);
    static double fun_play(double v);
    static double fun_loop(double v);
    static double fun_stop(double v);
    // Queues a play (loop false) or loop command for the range a value names; returns the value.
    static double _play(double v, bool loop);
    // The next queued playback command, or null when none waits (or its command byte is 0).
    static const Playback::Command* GetPlaybackCommand();
    // The playing context whose rows are evaluated and the engine's context array (both null
    // outside playback).
    static void SetLayer(PelornPlayback* playback, PelornPlaybacks* contexts);
    static double fun_at(double p, double t, double r, double s, double flags);
    static double fun_to(double a, double b);
    static double fun_range(double a, double b);
    static double fun_chn(double v);
    static double fun_formula(double v);
    static double fun_int(double v);
    static double fun_round(double v);
    static double fun_pattern(double v);
    static double fun_label(const char* text);
    static double fun_string(const char* text);
    static double fun_plus(double a, double b);
    static double fun_mod(double a, double b);
    static double fun_fold(double a, double b);
    static double fun_map(double a, double b);
    static double fun_clear(double v);
    static double fun_move(double v);
    static double fun_copy(const double* args, int n);
    static double fun_mix(const double* args, int n);
    static double fun_swap(double v);
    static double fun_shuffle(double v);
    static double fun_reverse(double v);
    static double fun_retro(double v);
    static double fun_flip(double v);
    static double fun_invert(const double* args, int n);
    static double fun_rotate(const double* args, int n);
    static double fun_goto(double v);
    static double fun_constrain(const double* args, int n);
    static double fun_fix(double a, double b);
    static double fun_alter(double a, double b);
    static double fun_transpose(const double* args, int n);
    static double fun_tuning(const double* args, int n);
    static double fun_tuning_freqs(const double* args, int n);
    static double fun_tuning_formula(double formula);
    static double fun_tuning_names(const double* args, int n);
    static double fun_chord0(const char* text);
    static double fun_chord(double root, const char* text);
    static double fun_jazz(const double* args, int n);
    // Writes the tones of a chord value across channels and down rows from a destination (a
    // range, a cell address, or anything else for the current cell); returns null.
    static double fun_set_chord(double destination, double chord);
    static double fun_group(double a, double b);
    static double fun_cluster(const double* args, int n);
    static double fun_tuplet(const double* args, int n);
    static double fun_fractal(const double* args, int n);
    static double fun_arp(const double* args, int n);
    static double fun_arp_old(const double* args, int n);
    // The spectrum of a block's notes; fails with "Invalid range.".
    static void spectrum(Spectrum& out, double range);
    // Consonance of two blocks, or the strongest root of one, reported on standard output. No
    // formula name binds it.
    static double fun_consonance(const double* args, int count);
    static double fun_highest(double a, double b);
    static double fun_lowest(double a, double b);
    static double fun_column(const double* args, int n);
    static double fun_find(double a, double b, double c);
    static double fun_above(double a, double b, double c);
    static double fun_below(double a, double b, double c);
    static double fun_sort(double a, double b);
    // Completes a cantus firmus from the notes of a range's first channel (range [, mode]), and a
    // first-species counterpoint against one (destination, cantus firmus [, mode]); both return 0.
    static double fun_cantus(const double* args, int n);
    static double fun_species1(const double* args, int n);
    static double fun_get(double a, double p);
    static double fun_get0(double p);
    static double fun_ref(double a, double p);
    static double fun_ref0(double p);
    static double fun_with(double v);
    static double fun_init();
    static double fun_load(double v);
    static double fun_store(double v);
    static double fun_say(double v);
    static double fun_set(double a, double b);
    static double fun_now(double v);
    static double fun_newline(double a, double b);
    static double fun_hex(double v);
    static double fun_midi(const double* args, int n);
    static double fun_midiin(double v);
    static double fun_midicc(double v);
    static double fun_mtc(const double* args, int n);
    static double fun_send(const double* args, int n);
    static double fun_score(const double* args, int n);
    static double fun_window(const double* args, int n);
    static double fun_zoom(double v);
    static double fun_cmd(double v);
    static double fun_cursor(const double* args, int n);
    static double fun_select(double v);
    static double fun_keyboard(const double* args, int n);
    static double gfx_clear();
    static double gfx_move(const double* args, int n);
    static double gfx_draw(const double* args, int n);
    static double gfx_box(const double* args, int n);
    static double gfx_fill(const double* args, int n);
    static double gfx_text(const double* args, int n);
    static double gfx_font(const double* args, int n);
    static double gfx_colour(const double* args, int n);
    static double gfx_fade(const double* args, int n);
    static double fun_run();

    // Stages of the range operations. These and the block, search, random and request callbacks
    // above (play, loop, stop, midi, mtc, midiin, midicc, hex, cmd, keyboard, cursor, select,
    // window, zoom, score, send) run on the render thread: no allocation, no waiting, once the
    // cells they write exist.
    static double fun_copy0(double value, int mask);
    static double fun_mix0(double value, int mask);
    static double fun_copy2(Range source, Range target, int mask);
    static double fun_mix2(Range source, Range target, int mask);
    static void _swap(PelornSubrow& a, PelornSubrow& b, int mask);
    static void _reverse(const Range& range, PelornPattern* pattern, int mask);
    static void _flip(const Range& range, PelornPattern* pattern);
    static void _shuffle(const Range& range, PelornPattern* pattern);
    static void _invert(const Range& range, PelornPattern* pattern, double centre);
    static double _rotate(double range, double offset, int mask);

    // The names x, y, c, r and i of a block assignment's f(): variables of this parser whose
    // values are set before each cell, so that the compiled formula is kept.
    void BindBlockNames();
    double blockNames[5] = {};
    // The names p and t of a tuning formula, bound beside x and y of the block names.
    void BindTuningNames();
    double tuningNames[2] = {};
    // The names a song formula reads: x, y, xy and xx for a digit effect's column, p and v for
    // a note event, cc and v for a controller. Variables of this parser set before each
    // evaluation, so that an unchanged text keeps its compiled form on the render thread.
    enum SongNames
    {
        DigitNames,
        NoteNames,
        ControllerNames
    };
    void BindSongNames(SongNames kind);
    // Binds them over other values: a compiler binds them over the form it compiles into.
    void BindSongNames(SongNames kind, double* values);
    // x and y the parameter's hex digits (0 for any other character), xy and xx its value.
    void SetDigitNames(const char parameter[2]);
    // p (or cc) and v from a message's data bytes.
    void SetEventNames(int data1, int data2);
    double songNames[4] = {};

private:
    void bindContext();
    // Eval of the prepared text into value; null on success, else the failure (also kept with
    // the form). On the render thread, and inside an evaluation that keeps its failures, the
    // functions' failures and a stored one come back as a status and nothing throws; elsewhere
    // they throw.
    const mu::ParserError* EvalPrepared(double& value);
    // Prepare; inside an evaluation that keeps its failures (a status open), a text that does not
    // compile becomes that status's failure (false) instead of leaving it as an exception.
    bool PrepareKeepingFailure(const std::string& text, bool reference);
    // The failures kept by this parser's evaluations.
    mu::Status runStatus;
    // Runs with the failures of the functions it calls kept in runStatus where they are kept as
    // a status (false when one failed); elsewhere they throw.
    template <class Run> bool RunKeepingFailure(const Run& run);
    void runBound(PelornSubrow& subrow, PelornModule* song, bool record);
    double Concatenate(double left, double right) const;
    // Assign without the change test: false when nothing was written (a null value).
    static bool WriteColumn(PelornSubrow& subrow, double value, int column);

    // The compile cache: the text this parser holds compiled, with its failure and reports. A
    // borrowed form is swapped in here and back for one evaluation.
    Compiled state;
    // The last text this parser rewrote, as rewritten, and the stretches copied from the text.
    std::string spansText;
    std::vector<SourceSpan> sourceSpans;
    bool busy = false;
    bool blockNamesBound = false;
    bool tuningNamesBound = false;
    bool songNamesBound = false;
    // Makes names variables over the given values (constants of the same names give way).
    void bindNames(const char* const* names, int count, double* values);
    bool sharesContext = true;
    // Swaps a borrowed form in (and back out: the same call again).
    void Exchange(Compiled& other) noexcept;
    // The names a borrowed form must have been compiled with: none, the song names of this
    // parser's kind, or -2 (block and tuning names: such a parser borrows nothing).
    int BorrowableNames() const;
    int songNamesKind = Compiled::kNoNames;
    void ProcessPrepared(PelornSubrow& subrow, int column);
    void ReportOnce(const mu::ParserError& error, const Position& cell, int column);
    void Construct(bool shared);
    // The one parser that defines the names, for every other to share.
    struct Building
    {
    };
    explicit PelornParser(Building);
    void DefineNames();
    static const std::shared_ptr<Definitions>& SharedDefinitions();
};

// The field groups a property selector makes copy and mix move (63 for a whole cell).
int fun_copy_mask(double selector);

} // namespace Formula
} // namespace Qx
