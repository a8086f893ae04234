/*
 * Sets up the formula language on top of mu::Parser: its keyword tables, functions, operators,
 * constants and number formats. The first parser made triggers a temporary one that defines the
 * names, and later parsers share those definitions. Each parser then sets its own character sets
 * and number recognisers, and a full parser also attaches to the static evaluation context, which
 * a compile-only one leaves alone. Names whose values change from call to call are bound later as
 * variables over the shared constants, and setters refresh their values.
 */
#include "formula/PelornParser.h"

#include <algorithm>
#include <array>

#include "base/MIDIMessage.h"
#include "engine/Global.h"
#include "engine/Guitar.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;

// A null name marks an unused table row; buildTable() fills the gaps with it and InitSynth() skips
// them.
const Keyword NO_KEYWORD = {nullptr, -1};

namespace {

// Lists just the rows in use; row is the index the entry gets in the finished table.
struct KeywordRow
{
    int row;
    const char* name;
    double value;
};

// The object keywords; a value other than -1 is the constant's number.
const KeywordRow kKeywordRows[] = {
    {1, "osc1", -1},         {2, "osc2", -1},        {3, "osc3", -1},       {4, "filter1", -1},
    {5, "filter2", -1},      {6, "filter", -1},      {7, "distortion", -1}, {8, "env1", -1},
    {9, "env2", -1},         {10, "lfo1", -1},       {11, "lfo2", -1},      {12, "mixer", -1},
    {13, "delay", -1},       {14, "compressor", -1}, {15, "voice", -1},     {16, "panning", -1},
    {17, "transpose", -1},   {18, "mode", -1},       {19, "ring", -1},      {20, "detune", -1},
    {21, "width", -1},       {22, "gain", -1},       {23, "cutoff", -1},    {24, "resonance", -1},
    {25, "routing", -1},     {26, "balance", -1},    {27, "param1", -1},    {28, "param2", -1},
    {29, "attack", -1},      {30, "decay", -1},      {31, "sustain", -1},   {32, "sustainrate", -1},
    {33, "release", -1},     {34, "sync", -1},       {35, "oneshot", -1},   {36, "rate", -1},
    {37, "phase", -1},       {38, "polarity", -1},   {39, "auxarcv", -1},   {40, "auxbrcv", -1},
    {41, "auxasnd", -1},     {42, "auxbsnd", -1},    {43, "reverb", -1},    {44, "bassboost", -1},
    {45, "amount", -1},      {46, "feedback", -1},   {47, "time0", -1},     {48, "time1", -1},
    {49, "modrate", -1},     {50, "moddepth", -1},   {51, "modphase", -1},  {52, "stereo", -1},
    {53, "autogain", -1},    {54, "lookahead", -1},  {55, "threshold", -1}, {56, "ratio", -1},
    {57, "polyphony", -1},   {58, "time", -1},       {59, "highcut", -1},   {60, "lowcut", -1},
    {61, "couple", -1},      {62, "knee", -1},       {63, "synths", -1},    {64, "synth", -1},
    {144, "channel", -1},    {145, "mute", -1},      {146, "eq", -1},       {147, "low", -1},
    {148, "mid", -1},        {149, "high", -1},      {151, "theta", -1},    {153, "voicing", -1},
    {154, "aspiration", -1}, {155, "frication", -1}, {156, "dry", -1},      {159, "tone", -1},
    {161, "sine", -1},       {162, "saw", -1},       {163, "triangle", -1}, {164, "pulse", -1},
    {165, "square", -1},     {166, "noise", -1},     {167, "am", -1},       {168, "fm", -1},
    {169, "auxa", -1},       {170, "auxb", -1},      {171, "lpf", -1},      {172, "bpf", -1},
    {173, "hpf", -1},        {174, "brf", -1},       {175, "apf", -1},      {176, "mooglpf", -1},
    {177, "mooghpf", -1},    {178, "moogbpf", -1},   {179, "moogbrf", -1},  {180, "single", 0},
    {181, "serial", 1},      {182, "parallel", 2},   {183, "softclip", -1}, {184, "hardclip", -1},
    {185, "bitcrusher", -1}, {186, "decimator", -1}, {187, "cubic", -1},    {188, "ad", -1},
    {189, "asr", -1},        {190, "adsr", -1},      {195, "random", 4},    {196, "on", 1},
    {197, "positive", 0},    {198, "negative", 1},   {199, "bipolar", 2},   {200, "peak", 1},
    {201, "rms", 2},         {202, "colour", -1},    {203, "level", -1},    {224, "velocity", -1},
    {225, "cc1", -1},        {226, "cc2", -1},       {227, "cc3", -1},      {228, "cc4", -1},
    {229, "cc5", -1},        {230, "cc6", -1},       {231, "cc7", -1},      {240, "guitar", -1},
    {241, "guitar2", -1},
};

// Rows are numbered from 1 again, so material and osc1 both become object(1). The entry bias
// carries the number of the pedal row, 10, instead of its own.
const KeywordRow kGuitarRows[] = {
    {1, "material", -1}, {2, "allpass", -1},       {3, "hardness", -1},
    {4, "position", -1}, {5, "impulse", -1},       {6, "iir", 0},
    {7, "fir", 1},       {8, "boost", -1},         {9, "auto", -1},
    {10, "pedal", -1},   {11, "bias", object(10)}, {12, "meter", -1},
    {16, "string", -1},  {23, "wah", -1},          {24, "pluck", -1},
};

// Expands the sparse list into an array indexed by row, so rows 65 to 143 of the object table stay
// NO_KEYWORD. Row numbers are not checked against N, so a new row must be smaller than the table
// size.
template <size_t N, size_t R> std::array<Keyword, N> buildTable(const KeywordRow (&rows)[R])
{
    std::array<Keyword, N> table;
    table.fill(NO_KEYWORD);
    for (const KeywordRow& r : rows)
        table[size_t(r.row)] = {r.name, r.value};
    return table;
}

// Property constants, in definition order.
const std::pair<const char*, int> kProperties[] = {
    {"pitch", kPitch},
    {"instr", kInstr},
    {"volume", kVolume},
    {"pan", kPan},
    {"depth", kDepth},
    {"effect", kEffect},
    {"type", kType},
    {"param", kParam},
    {"formula", kFormula},
    {"formulas", kFormulas},
    {"row", kRow},
    {"track", kTrack},
    {"pattern", kPatternProperty},
    {"repeat", kRepeat},
    {"tempo", kTempo},
    {"length", kLength},
    {"bar", kBar},
    {"beat", kBeat},
    {"beats", kBeats},
    {"seconds", kSeconds},
};

} // namespace

const std::array<Keyword, 256> keywords = buildTable<256>(kKeywordRows);
const std::array<Keyword, 32> guitar_keywords = buildTable<32>(kGuitarRows);

// These statics are common to all parsers, so making another full parser sets m again for those
// that exist.
Context* PelornParser::m = nullptr;
std::string PelornParser::formulaText;
PelornParser::Messages PelornParser::messages;

PelornParser::PelornParser() : mu::Parser(SharedDefinitions())
{
    Construct(true);
}

PelornParser::PelornParser(CompileOnly) : mu::Parser(SharedDefinitions())
{
    Construct(false);
}

// Starts without the shared definitions because it is the parser that creates them; asking for
// them here would re-enter the initialisation of the static in SharedDefinitions(). The character
// sets come first, since names are checked against them when they are added.
PelornParser::PelornParser(Building)
{
    InitCharSets();
    DefineNames();
}

// The language makes concurrent first callers wait until the static is built. The temporary parser
// ends with that statement, while the shared pointer keeps its definitions alive.
const std::shared_ptr<mu::ParserBase::Definitions>& PelornParser::SharedDefinitions()
{
    // Every parser defines the same names: built once, on whichever thread makes the first.
    static const std::shared_ptr<Definitions> shared = PelornParser(Building{}).m_pDefinitions;
    return shared;
}

void PelornParser::Construct(bool shared)
{
    // mu::Parser has set up the number reader; the names come from the shared definitions.
    InitCharSets();
    // Boxed values are NaNs: only operators that meet one need the value hook.
    SetHookUse(HookUse::BoxedOperands);
    // A compile-only parser gets false here and skips the block below, so it neither replaces the
    // static context nor resets that context's head.
    sharesContext = shared;
    m_bStrFunAtCompile = shared;
    if (shared) {
        bindContext();
        midi.reset();
    }
    busy = false;
    // A text such as "10bh" fits both recognisers: binary would take "10b", hexadecimal the whole.
    // The order in which they are asked therefore matters.
    AddValIdent(IsBinaryVal);
    AddValIdent(IsHexVal);
}

// Runs once, for the shared definitions, so whatever is added here reaches every parser. Values
// that differ between parsers belong in the Bind methods.
void PelornParser::DefineNames()
{
    using mu::ParserCallback;
    // The false forbids folding a call with constant arguments at compile time. Functions such as
    // rnd or play must run at each evaluation, not once during compilation.
    auto fun = [this](const char* name, auto f) {
        AddCallback(name, ParserCallback(f, false), &Definitions::functions, ValidNameChars());
    };
    auto constant = [this](const char* name, double v) { DefineConst(name, v); };
    auto prefix = [this](const char* name, mu::fun_type1 f, int priority, bool optimisable) {
        AddCallback(name, ParserCallback(f, optimisable, priority, mu::INFIXOPRT), &Definitions::infix,
                    ValidInfixOprtChars());
    };
    // A higher priority binds tighter, and binary operators are likewise kept from being folded.
    auto binary = [this](const char* name, mu::fun_type2 f, int priority, mu::EOprtAssociativity a) {
        AddCallback(name, ParserCallback(f, false, priority, a), &Definitions::binary, ValidOprtChars());
    };

    // Unary plus is the one prefix here that may be folded.
    prefix("+", UnaryPlus, 6, true);
    fun("rnd", fun_rnd);
    fun("dice", fun_dice);
    constant("none", none);
    constant("null", null);
    constant("off", keyword(kOff));
    constant("cut", keyword(kCut));
    constant("ditto", keyword(kDitto));
    constant("last", keyword(kLast));
    constant("next", keyword(kNext));
    constant("wipe", keyword(kWipe));
    constant("major", box(kChordQuality, 0));
    constant("minor", box(kChordQuality, 1));
    fun("play", fun_play);
    fun("loop", fun_loop);
    fun("stop", fun_stop);
    fun("at", fun_at);
    binary("to", fun_to, 0, mu::LEFT);
    fun("range", fun_range);
    fun("chn_old", fun_chn);
    fun("f", fun_formula);
    fun("int", fun_int);
    fun("round", fun_round);
    fun("pattern", fun_pattern);
    fun("label", fun_label);
    fun("str", fun_string);
    binary("plus", fun_plus, 9, mu::LEFT);
    binary("mod", fun_mod, 6, mu::LEFT);
    binary("fold", fun_fold, 6, mu::LEFT);
    // Right associativity makes "a << b << c" group as "a << (b << c)"; set has the same priority
    // and direction.
    binary("<<", fun_map, -4, mu::RIGHT);
    fun("clear", fun_clear);
    fun("move", fun_move);
    fun("copy", fun_copy);
    fun("mix", fun_mix);
    fun("swap", fun_swap);
    fun("shuffle", fun_shuffle);
    fun("reverse", fun_reverse);
    fun("retro", fun_retro);
    fun("flip", fun_flip);
    fun("invert", fun_invert);
    fun("rotate", fun_rotate);
    fun("goto", fun_goto);
    fun("constrain", fun_constrain);
    fun("fix", fun_fix);
    fun("alter", fun_alter);
    fun("transpose", fun_transpose);
    fun("tuning", fun_tuning);
    // Mind the crossed names: chord runs fun_chord0, while fun_chord is reached as chord2.
    fun("chord", fun_chord0);
    fun("chord2", fun_chord);
    fun("jazz", fun_jazz);
    fun("group", fun_group);
    fun("cluster", fun_cluster);
    fun("tuplet", fun_tuplet);
    fun("fractal", fun_fractal);
    fun("arp", fun_arp);
    fun("arpOld", fun_arp_old);
    fun("arpold", fun_arp_old); // formulas reach the parser lower-cased
    fun("highest", fun_highest);
    fun("lowest", fun_lowest);
    fun("column", fun_column);
    fun("find", fun_find);
    fun("above", fun_above);
    fun("below", fun_below);
    fun("sort", fun_sort);
    fun("cantus", fun_cantus);
    fun("species1", fun_species1);
    binary(".", fun_get, 8, mu::LEFT);
    // The same sign is defined as binary and as prefix, so ".pitch" parses with no operand on its
    // left and goes to fun_get0 instead of fun_get.
    prefix(".", fun_get0, 8, false);
    // The sign is the single byte 0xB7, so formula text must hold it in a one-byte encoding; in
    // UTF-8 it would be two bytes.
    binary("\xB7", fun_ref, 9, mu::LEFT);
    prefix("\xB7", fun_ref0, 9, false);
    fun("with", fun_with);
    fun("init", fun_init);
    fun("load", fun_load);
    fun("store", fun_store);
    fun("say", fun_say);
    binary("set", fun_set, -4, mu::RIGHT);
    prefix("!", fun_now, 8, false);
    // The lowest priority of the operators defined here, so in "a set 1; b set 2" both assignments
    // are grouped before the semicolon joins them.
    binary(";", fun_newline, -5, mu::LEFT);
    fun("hex", fun_hex);
    fun("midi", fun_midi);
    fun("midiin", fun_midiin);
    fun("midicc", fun_midicc);
    fun("mtc", fun_mtc);
    fun("send", fun_send);
    fun("score", fun_score);
    fun("window", fun_window);
    fun("zoom", fun_zoom);
    fun("cmd", fun_cmd);
    fun("cursor", fun_cursor);
    fun("select", fun_select);
    fun("keyboard", fun_keyboard);
    fun("gfx_clear", gfx_clear);
    fun("gfx_move", gfx_move);
    fun("gfx_draw", gfx_draw);
    fun("gfx_box", gfx_box);
    fun("gfx_fill", gfx_fill);
    fun("gfx_text", gfx_text);
    fun("gfx_font", gfx_font);
    fun("gfx_colour", gfx_colour);
    fun("gfx_fade", gfx_fade);
    fun("run", fun_run);
    for (const auto& [name, code] : kProperties)
        constant(name, property(code));

    char name[2] = {0, 0};
    // Upper-case letters are plain numbers, their character codes: A is 65.
    for (char c = 'A'; c <= 'Z'; ++c) {
        name[0] = c;
        constant(name, double(c));
    }
    // Lower-case letters are constants that hold a variable's index, a being 0 and z 25. They must
    // be constants for the Bind methods to put real variables over them.
    for (char c = 'a'; c <= 'z'; ++c) {
        name[0] = c;
        constant(name, variable(c - 'a'));
    }
    InitSynth();
}

PelornParser::~PelornParser() = default;

// The parser is given the addresses of the values, so the array must stay in place for as long as
// the names are in use.
void PelornParser::bindNames(const char* const* names, int count, double* values)
{
    for (int k = 0; k < count; ++k)
        DefineVarOverConst(names[k], &values[k]);
}

void PelornParser::BindBlockNames()
{
    if (blockNamesBound) return;
    // The names stand for variables of the shared table until a block assignment takes them over;
    // afterwards a change of value needs no new compilation.
    static const char* const names[5] = {"x", "y", "c", "r", "i"};
    // The order of the names fixes the layout of blockNames: x is element 0 and i is element 4.
    bindNames(names, 5, blockNames);
    blockNamesBound = true;
}

void PelornParser::BindTuningNames()
{
    // Tuning formulas get the block names as well. This call has its own flag, so it is harmless
    // when the block names are already bound.
    BindBlockNames();
    if (tuningNamesBound) return;
    static const char* const names[2] = {"p", "t"};
    bindNames(names, 2, tuningNames);
    tuningNamesBound = true;
}

// The first kind bound stays: a later call with another kind changes nothing, and values then
// still go to the first kind's names.
void PelornParser::BindSongNames(SongNames kind)
{
    if (!songNamesBound) BindSongNames(kind, songNames);
}

// Binds to the caller's array without looking at songNamesBound. The array needs four elements for
// DigitNames and two for the other kinds.
void PelornParser::BindSongNames(SongNames kind, double* values)
{
    static const char* const digit[4] = {"x", "y", "xy", "xx"};
    static const char* const note[2] = {"p", "v"};
    static const char* const controller[2] = {"cc", "v"};
    const char* const* names = kind == DigitNames ? digit : kind == NoteNames ? note : controller;
    bindNames(names, kind == DigitNames ? 4 : 2, values);
    songNamesBound = true;
    songNamesKind = kind;
}

// Block or tuning names give -2 even when song names are bound too; otherwise the answer is the
// bound kind, or kNoNames for a parser with none of them.
int PelornParser::BorrowableNames() const
{
    if (blockNamesBound || tuningNamesBound) return -2;
    return songNamesBound ? songNamesKind : Compiled::kNoNames;
}

void PelornParser::SetDigitNames(const char parameter[2])
{
    // The cast keeps characters above 127 from becoming negative indices, and max turns a negative
    // table entry into 0.
    const int high = std::max<int>(0, HexValues[uint8_t(parameter[0])]);
    const int low = std::max<int>(0, HexValues[uint8_t(parameter[1])]);
    songNames[0] = high;
    songNames[1] = low;
    // Same order as the digit names x, y, xy, xx. Digits 3 and 10 make both xy and xx 58.
    songNames[2] = songNames[3] = high * 16 + low;
}

// Fills the two-name kinds: data1 is p or cc, data2 is v. After DigitNames it would set x and y
// and leave xy and xx stale.
void PelornParser::SetEventNames(int data1, int data2)
{
    songNames[0] = data1;
    songNames[1] = data2;
}

void PelornParser::InitCharSets()
{
    // The dot is not a name character, so "x.pitch" splits into a name, an operator and a name.
    DefineNameChars("abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    DefineOprtChars("abcdefghijklmnopqrstuvwxyz+-*^/?<>=#!&|.\xB7;");
    // Letters are left out here but allowed in the set above, so words such as mod or to can be
    // binary operators but not prefixes.
    DefineInfixOprtChars("/+-*^?<>=#!&|.\xB7;");
}

void PelornParser::InitSynth()
{
    auto defineTable = [this](const Keyword* table, int rows) {
        for (int row = 0; row < rows; ++row) {
            if (!table[row].name) continue;
            double v = table[row].value;
            // The value -1 means the keyword has no number of its own and becomes object(row):
            // osc1 is object(1), while serial stays 1. Bit patterns are compared because a table
            // value may be a boxed NaN, as for bias.
            DefineConst(table[row].name, bits(v) == bits(-1.0) ? object(uint64_t(row)) : v);
        }
    };
    defineTable(keywords.data(), 256);
    defineTable(guitar_keywords.data(), 32);
    // Preset names become object numbers as well, counted from 0; presets without a name are
    // skipped.
    for (int row = 0; row < Guitar::kPresetCount; ++row)
        if (Guitar::presets[row].name) DefineConst(Guitar::presets[row].name, object(uint64_t(row)));
}

void PelornParser::bindContext()
{
    if (_global) {
        m = &_global->formula;
        // The render thread may be evaluating with the head; reset it under the song lock.
        PelornModule* song = _global->song;
        // Without a song there is nothing to lock, and the head is reset directly.
        if (song) song->lock(0xFFFFFFFF);
        m->resetHead();
        if (song) song->unlock();
    } else {
        m = nullptr;
    }
}

// The recognisers get the text at the reading position and that position.
int PelornParser::IsBinaryVal(const char* text, int* pos, double* value)
{
    // On a match a recogniser returns 1, stores the value and moves the position past the suffix;
    // otherwise it returns 0 and leaves both alone. "101b" gives 5 and moves the position by 4.
    const char* p = text;
    int n = 0;
    uint32_t v = 0;
    while (p[n] == '0' || p[n] == '1') {
        // Unsigned, so digits beyond the last 32 drop off the top. The result is then read as
        // signed: 32 ones give -1.
        v = (v << 1) | uint32_t(p[n] - '0');
        ++n;
    }
    if (n == 0 || p[n] != 'b') return 0;
    *pos += n + 1;
    *value = double(int32_t(v));
    return 1;
}

// "1fh" gives 31 and moves the position by 3. Unlike the binary form the value stays unsigned, so
// "ffffffffh" is 4294967295.
int PelornParser::IsHexVal(const char* text, int* pos, double* value)
{
    const char* p = text;
    int n = 0;
    uint32_t v = 0;
    for (;; ++n) {
        char c = p[n];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) break;
        v = (v << 4) | uint32_t(d);
    }
    // No leading decimal digit is required, so a word made of the letters a to f and a following h
    // matches too: "ah" reads as 10.
    if (n == 0 || p[n] != 'h') return 0;
    *pos += n + 1;
    *value = double(v);
    return 1;
}

} // namespace Qx::Formula
