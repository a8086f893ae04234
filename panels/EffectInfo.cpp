/*
 * Maps a three-character tracker effect code, one command character and two hex digits, to the row
 * that describes it, and turns a picked menu code into a command and parameter. The rows sit in a
 * constant table keyed by patterns in which an asterisk stands for a digit left open.
 * initEffectInfo indexes that table by pattern, and getEffectInfo then tries a code against the
 * index from the most exact pattern to the loosest. Until initEffectInfo has run, each lookup
 * gives null. The menu table and applyEffectMenuEntry do not use the index and work without it.
 */
#include "panels/EffectInfo.h"

namespace Qx {

namespace {
using E = PelornEffectInfo;

constexpr const char* kClick = "(click or press F1 for effect list)";
// Shown for a slide whose digits settle no direction: D53 matches none of the D slide patterns and
// falls back to D**, which carries this hint.
constexpr const char* kDetails = "(press F1 for details)";
constexpr const char* kSxx = "(press F1 for Sxx effect list)";
// Shared by S3*, S4* and S5*, so a change here alters the hint of all three waveform effects.
constexpr const char* kWave = "(0 = sine, 1 = square, 2 = saw, 3 = triangle)";
} // namespace

// Whole parameter, both digits, one digit, text only.
#define QX_WHOLE(c, n, lo, hi, kind, l)                                                                      \
    {                                                                                                        \
        c, n, lo, hi, E::kind, E::Whole, l, nullptr                                                          \
    }
// One range serves both digits, 0 to 15 being what a single hex digit can hold; only the labels
// differ.
#define QX_BOTH(c, n, l1, l2)                                                                                \
    {                                                                                                        \
        c, n, 0, 15, E::Digits, E::XY, l1, l2                                                                \
    }
// The part is pasted after E::, so it must be X or Y as the enumeration spells them. In a pattern
// with one asterisk it names the digit under that asterisk: EF* is edited through Y because its
// first digit is fixed at F.
#define QX_DIGIT(c, n, part, lo, hi, l)                                                                      \
    {                                                                                                        \
        c, n, lo, hi, E::Digits, E::part, l, nullptr                                                         \
    }
// The hint goes into the slot where the other macros put the first label, and the range stays 0 to
// 0 because no digit is editable.
#define QX_TEXT(c, n, hint)                                                                                  \
    {                                                                                                        \
        c, n, 0, 0, E::Text, E::None, hint, nullptr                                                          \
    }
// A slide family: up/down by the first digit, the same in steps of F, fine slides.
#define QX_SLIDES(L, up, down, fineUp, fineDown)                                                             \
    QX_DIGIT(L "*0", up, X, 0, 15, "SPEED"), QX_DIGIT(L "F0", up, X, 0, 15, "SPEED"),                        \
        QX_DIGIT(L "0*", down, Y, 0, 15, "SPEED"), QX_DIGIT(L "*F", fineUp, X, 1, 14, "SPEED"),              \
        QX_DIGIT(L "F*", fineDown, Y, 1, 14, "SPEED")
// The argument is both stringised and joined to literals, so it must be a bare digit: 3 gives the
// pattern 3** and the name "Code Macro 3 (3xx/3xy)".
#define QX_MACRO(d) QX_WHOLE(#d "**", "Code Macro " #d " (" #d "xx/" #d "xy)", 0, 127, Bar127, "PARAM")

// Row order does not matter to the lookup, but a pattern must occur once, since a later duplicate
// would replace the earlier one in the index. Some exact rows exist to win over a wildcard: DF0
// would otherwise match DF* and read as a fine slide down, and D00 would match D0*. Fine slides
// run from 1 to 14 because 0 and F in the open digit form other codes. E** and F** stop at 223,
// hex DF, because EE*, EF*, FE* and FF* take over from E0. More rows than the declared count do
// not compile; fewer leave blank rows that initEffectInfo would still try to index.
const PelornEffectInfo _effect_info[kEffectInfoCount] = {
    QX_TEXT("***", "(invalid effect)", kClick),
    QX_TEXT(".**", "(no effect)", kClick),
    QX_WHOLE("@**", "Set Tempo (@xx)", 0, 255, Bar255, "tempo"),
    QX_WHOLE("A**", "Set Pattern Resolution (Axx)", 0, 64, Bar64, "resolution"),
    QX_WHOLE("B**", "Jump to Order (Bxx)", 0, 255, Bar255, "order"),
    QX_WHOLE("C**", "Pattern Break (Cxx)", 0, 255, Bar255, "row offset"),
    QX_TEXT("D**", "Volume Slide (Dxx)", kDetails),
    {"D00", "Volume Slide (Dxx)", 0, 0, E::Digits, E::None, "(D00 repeats last volume slide)", nullptr},
    QX_SLIDES("D", "Volume Slide Up (Dx0)", "Volume Slide Down (D0x)", "Fine Volume Slide Up (DxF)",
              "Fine Volume Slide Down (DFx)"),
    QX_WHOLE("E**", "Pitch Slide Down (Exx)", 0, 223, Bar255, "SPEED"),
    QX_DIGIT("EF*", "Fine Pitch Slide Down (EFx)", Y, 0, 15, "SPEED"),
    QX_DIGIT("EE*", "Extra Fine Pitch Slide Down (EEx)", Y, 0, 15, "SPEED"),
    QX_WHOLE("F**", "Pitch Slide Up (Fxx)", 0, 223, Bar255, "SPEED"),
    QX_DIGIT("FF*", "Fine Pitch Slide Up (FFx)", Y, 0, 15, "SPEED"),
    QX_DIGIT("FE*", "Extra Fine Pitch Slide Up (FEx)", Y, 0, 15, "SPEED"),
    QX_WHOLE("G**", "Portamento to pitch (Gxx)", 0, 255, Bar255, "SPEED"),
    QX_BOTH("H**", "Vibrato (Hxy)", "RATE", "DEPTH"),
    QX_BOTH("I**", "Tremor (Ixy)", "DELAY", "PERIOD"),
    QX_BOTH("J**", "Arpeggio (Jxy)", "INTERVAL", "INTERVAL"),
    QX_TEXT("K**", "Vibrato + Volume Slide (Kxx)", "(as Dxx, continuing last Hxy)"),
    QX_TEXT("K00", "Vibrato + Volume Slide (Kxx)", "(as Dxx, continuing last Hxy)"),
    QX_SLIDES("K", "Vibrato + Volume Slide Down (Kx0)", "Vibrato + Volume Slide Up (K0x)",
              "Vibrato + Fine Volume Slide Down (KxF)", "Vibrato + Fine Volume Slide Up (KFx)"),
    QX_TEXT("L**", "Portamento + Volume Slide (Lxx)", "(as Dxx, continuing last Gxx)"),
    QX_TEXT("L00", "Portamento + Volume Slide (Lxx)", "(as Dxx, continuing last Gxx)"),
    QX_SLIDES("L", "Portamento + Volume Slide Down (Lx0)", "Portamento + Volume Slide Up (L0x)",
              "Portamento + Fine Volume Slide Down (LxF)", "Portamento + Fine Volume Slide Up (LFx)"),
    QX_WHOLE("M**", "Set Channel Volume (Mxx)", 0, 64, Bar64, "VOLUME"),
    QX_TEXT("N**", "Channel Volume Slide (Nxx)", kDetails),
    QX_TEXT("N00", "Channel Volume Slide (Nxx)", "(N00 repeats last volume slide)"),
    QX_SLIDES("N", "Channel Volume Slide Down (Nx0)", "Channel Volume Slide Up (N0x)",
              "Fine Channel Volume Slide Down (NxF)", "Fine Channel Volume Slide Up (NFx)"),
    QX_WHOLE("O**", "Set Sample Offset (Oxx)", 0, 255, Bar255, "OFFSET"),
    QX_TEXT("P**", "Panning Slide (Pxx)", kDetails),
    QX_TEXT("P00", "Panning Slide (Pxx)", "(P00 repeats last panning slide)"),
    QX_SLIDES("P", "Panning Slide Down (Px0)", "Panning Slide Up (P0x)", "Fine Panning Slide Down (PxF)",
              "Fine Panning Slide Up (PFx)"),
    QX_BOTH("Q**", "Retrigger (Qxy)", "VOLUME MACRO", "RATE"),
    QX_BOTH("R**", "Tremolo (Rxy)", "RATE", "DEPTH"),
    QX_TEXT("S**", "Special Extended Effect (Sxx)", kSxx),
    QX_TEXT("S00", "Special Extended Effect (Sxx)", kSxx),
    QX_DIGIT("S0*", "Set Output Bus (S0x)", Y, 0, 15, "BUS"),
    QX_TEXT("S3*", "Set Vibrato Waveform (S3x)", kWave),
    QX_TEXT("S4*", "Set Tremolo Waveform (S4x)", kWave),
    QX_TEXT("S5*", "Set Panbrello Waveform (S5x)", kWave),
    QX_TEXT("S70", "Release Previous Note (S7x)", "(0 = cut, 1 = off, 2 = fade)"),
    QX_TEXT("S71", "Release Previous Note (S7x)", "(0 = cut, 1 = off, 2 = fade)"),
    QX_TEXT("S72", "Release Previous Note (S7x)", "(0 = cut, 1 = off, 2 = fade)"),
    QX_TEXT("S73", "Set NNA for Note (S7x)", "(3 = cut, 4 = continue, 5 = off, 6 = fade)"),
    QX_TEXT("S74", "Set NNA for Note (S7x)", "(3 = cut, 4 = continue, 5 = off, 6 = fade)"),
    QX_TEXT("S75", "Set NNA for Note (S7x)", "(3 = cut, 4 = continue, 5 = off, 6 = fade)"),
    QX_TEXT("S76", "Set NNA for Note (S7x)", "(3 = cut, 4 = continue, 5 = off, 6 = fade)"),
    QX_TEXT("S77", "Toggle Volume Envelope (S7x)", "(7 = enable, 8 = disable)"),
    QX_TEXT("S78", "Toggle Volume Envelope (S7x)", "(7 = enable, 8 = disable)"),
    QX_TEXT("S79", "Toggle Panning Envelope (S7x)", "(9 = enable, A = disable)"),
    QX_TEXT("S7A", "Toggle Panning Envelope (S7x)", "(9 = enable, A = disable)"),
    QX_TEXT("S7B", "Toggle Pitch Envelope (S7x)", "(B = enable, C = disable)"),
    QX_TEXT("S7C", "Toggle Pitch Envelope (S7x)", "(B = enable, C = disable)"),
    QX_TEXT("S7D", "Toggle Filter Envelope (S7x)", "(D = enable, E = disable)"),
    QX_TEXT("S7E", "Toggle Filter Envelope (S7x)", "(D = enable, E = disable)"),
    QX_DIGIT("S8*", "Set Coarse Panning Position (S8x)", Y, 0, 15, "PANNING"),
    QX_DIGIT("S9*", "Set Coarse Depth Position (S9x)", Y, 0, 15, "DEPTH"),
    QX_DIGIT("SA*", "Set High Sample Offset (SAy)", Y, 0, 15, "OFFSET (yxx00h)"),
    QX_TEXT("SB0", "Set / Trigger Repeat (SBx)", "(0 = set start, x = repeats)"),
    QX_DIGIT("SB*", "Trigger Repeats (SBx)", Y, 0, 15, "REPEATS"),
    QX_DIGIT("SC*", "Note Cut (SCx)", Y, 0, 15, "DELAY"),
    QX_DIGIT("SD*", "Note Delay (SDx)", Y, 0, 15, "DELAY"),
    QX_WHOLE("T**", "Set Theta Position (Txx)", 0, 255, Bar255, "ROTATION"),
    QX_BOTH("U**", "Fine Vibrato (Hxy)", "RATE", "DEPTH"),
    {"V**", "Depth Slide (Vxx)", 0, 15, E::Text, E::None, kDetails, nullptr},
    {"V00", "Depth Slide (Vxx)", 0, 15, E::Text, E::None, "(V00 repeats last depth slide)", nullptr},
    QX_SLIDES("V", "Depth Slide Forwards (Vx0)", "Depth Slide Backwards (V0x)",
              "Fine Depth Slide Forwards (VxF)", "Fine Depth Slide Backwards (VFx)"),
    QX_TEXT("W**", "Theta Slide (Wxx)", kDetails),
    QX_TEXT("W00", "Theta Slide (Wxx)", "(W00 repeats last theta slide)"),
    QX_SLIDES("W", "Theta Slide Forwards (Wx0)", "Theta Slide Backwards (W0x)",
              "Fine Theta Slide Forwards (WxF)", "Fine Theta Slide Backwards (WFx)"),
    QX_WHOLE("X**", "Set Panning Position (Xxx)", 0, 255, Bar255, "PANNING"),
    QX_BOTH("Y**", "Panbrello (Yxy)", "RATE", "DEPTH"),
    QX_WHOLE("Z**", "Set Filter Cutoff (Zxx)", 0, 127, Bar127, "CUTOFF"),
    QX_DIGIT("Z8*", "Set Filter Resonance (Z8x)", Y, 0, 15, "RESONANCE"),
    QX_WHOLE("=**", "Set Global Volume (=xx)", 0, 128, Bar127, "VOLUME"),
    QX_TEXT("~**", "Global Volume Slide (~xx)", kDetails),
    QX_SLIDES("~", "Global Volume Slide Up (~x0)", "Global Volume Slide Down (~0x)",
              "Fine Global Volume Slide Up (~xF)", "Fine Global Volume Slide Down (~Fx)"),
    QX_MACRO(0),
    QX_MACRO(1),
    QX_MACRO(2),
    QX_MACRO(3),
    QX_MACRO(4),
    QX_MACRO(5),
    QX_MACRO(6),
    QX_MACRO(7),
    QX_MACRO(8),
    QX_MACRO(9),
};

#undef QX_WHOLE
#undef QX_BOTH
#undef QX_DIGIT
#undef QX_TEXT
#undef QX_SLIDES
#undef QX_MACRO

// Rows appear in menu order, with "-" and an empty text between groups. The codes use the notation
// applyEffectMenuEntry reads: an upper-case letter or a number fixes a digit, while x, or y in
// last place, leaves it open. That function does not recognise the "-" rows and would store the
// dash as a command, so its caller has to hold them back.
const PelornEffectMenuEntry _effect_menu[kEffectMenuCount] = {
    {".00", "(no effect)"},
    {"-", ""},
    {"-", ""},
    {"Exx", "Pitch Slide Down"},
    {"EFx", "Fine Pitch Slide Down"},
    {"EEx", "Extra Fine Pitch Slide Down"},
    {"Fxx", "Pitch Slide Up"},
    {"FFx", "Fine Pitch Slide Up"},
    {"FEx", "Extra Fine Pitch Slide Up"},
    {"-", ""},
    {"Gxx", "Portamento to pitch"},
    {"Hxy", "Vibrato"},
    {"Uxy", "Fine Vibrato"},
    {"-", ""},
    {"Jxy", "Arpeggio"},
    {"-", ""},
    {"Lx0", "Portamento + Volume Slide Down"},
    {"L0x", "Portamento + Volume Slide Up"},
    {"LxF", "Portamento + Fine Volume Slide Down"},
    {"LFx", "Portamento + Fine Volume Slide Up"},
    {"-", ""},
    {"Dx0", "Volume Slide Up"},
    {"D0x", "Volume Slide Down"},
    {"DxF", "Fine Volume Slide Up"},
    {"DFx", "Fine Volume Slide Down"},
    {"-", ""},
    {"Ixy", "Tremor"},
    {"Rxy", "Tremolo"},
    {"-", ""},
    {"Mxx", "Set Channel Volume"},
    {"-", ""},
    {"Nx0", "Channel Volume Slide Down"},
    {"N0x", "Channel Volume Slide Up"},
    {"NxF", "Fine Channel Volume Slide Down"},
    {"NFx", "Fine Channel Volume Slide Up"},
    {"-", ""},
    {"Kx0", "Vibrato + Volume Slide Down"},
    {"K0x", "Vibrato + Volume Slide Up"},
    {"KxF", "Vibrato + Fine Volume Slide Down"},
    {"KFx", "Vibrato + Fine Volume Slide Up"},
    {"-", ""},
    {"Px0", "Panning Slide Down"},
    {"P0x", "Panning Slide Up"},
    {"PxF", "Fine Panning Slide Down"},
    {"PFx", "Fine Panning Slide Up"},
    {"-", ""},
    {"Txx", "Set Theta Position"},
    {"-", ""},
    {"Vx0", "Depth Slide Forwards"},
    {"V0x", "Depth Slide Backwards"},
    {"VxF", "Fine Depth Slide Forwards"},
    {"VFx", "Fine Depth Slide Backwards"},
    {"-", ""},
    {"Wx0", "Theta Slide Forwards"},
    {"W0x", "Theta Slide Backwards"},
    {"WxF", "Fine Theta Slide Forwards"},
    {"WFx", "Fine Theta Slide Backwards"},
    {"-", ""},
    {"Xxx", "Set Panning Position"},
    {"Yxy", "Panbrello"},
    {"-", ""},
    {"S0x", "Set Output Bus"},
    {"-", ""},
    {"S3x", "Set Vibrato Waveform"},
    {"S4x", "Set Tremolo Waveform"},
    {"S5x", "Set Panbrello Waveform"},
    {"-", ""},
    {"S7x", "Release Previous Note"},
    {"S7y", "Set NNA for Note"},
    {"S7z", "Toggle Envelopes"},
    {"-", ""},
    {"S8x", "Set Coarse Panning Position"},
    {"S9x", "Set Coarse Depth Position"},
    {"-", ""},
    {"SAy", "Set High Sample Offset"},
    {"Oxx", "Set Sample Offset"},
    {"-", ""},
    {"SBx", "Set / Trigger Repeat(s)"},
    {"SCx", "Note Cut"},
    {"SDx", "Note Delay"},
    {"-", ""},
    {"@xx", "Set Tempo"},
    {"Axx", "Set Pattern Resolution"},
    {"Bxx", "Jump to Order"},
    {"Cxx", "Pattern Break"},
    {"-", ""},
    {"=xx", "Set Global Volume"},
    {"~x0", "Global Volume Slide Up"},
    {"~0x", "Global Volume Slide Down"},
    {"~xF", "Fine Global Volume Slide Up"},
    {"~Fx", "Fine Global Volume Slide Down"},
    {"-", ""},
    {"Qxy", "Retrigger"},
    {"Zxx", "Set Filter Cutoff"},
    {"Z8x", "Set Filter Resonance"},
    {"-", ""},
    {"0xx", "MIDI Effect 0"},
    {"1xx", "MIDI Effect 1"},
    {"2xx", "MIDI Effect 2"},
    {"3xx", "MIDI Effect 3"},
    {"4xx", "MIDI Effect 4"},
    {"5xx", "MIDI Effect 5"},
    {"6xx", "MIDI Effect 6"},
    {"7xx", "MIDI Effect 7"},
    {"8xx", "MIDI Effect 8"},
    {"9xx", "MIDI Effect 9"},
};

// Holds pointers into _effect_info and owns no rows; they stay valid because that table lives as
// long as the program. Nothing locks the map, so it must not be refilled while another thread
// looks something up.
std::map<std::string, const PelornEffectInfo*> effect_info;

void initEffectInfo()
{
    // Lets the function run again and rebuild the same index from scratch.
    effect_info.clear();
    // The loop variable has to be a reference: its address is stored, and a copy would be gone
    // after each pass.
    for (const PelornEffectInfo& row : _effect_info)
        effect_info[row.code] = &row;
}

// Returns a pointer the caller must not free, or null. Matching is case-sensitive, so D5f misses
// the D*F row and ends at D**.
const PelornEffectInfo* getEffectInfo(std::string code)
{
    // A code shorter than two characters would make substr(2, 1) throw, and a longer one would be
    // judged by its first three characters alone.
    if (code.size() != 3) return nullptr;
    // The command character is never a wildcard: only the digits fall back.
    const std::string tries[4] = {code, code.substr(0, 2) + "*", code.substr(0, 1) + "*" + code.substr(2, 1),
                                  code.substr(0, 1) + "**"};
    // The first hit wins, so a fixed first digit outranks a fixed second one. D0F finds D0* and is
    // a plain slide down by 15, never reaching D*F; D5F has no D5* row, so D*F makes it a fine
    // slide up by 5.
    for (const std::string& key : tries) {
        // find leaves the map unchanged on a miss, where operator[] would insert a null row that
        // later lookups would take for a hit.
        auto hit = effect_info.find(key);
        if (hit != effect_info.end()) return hit->second;
    }
    // Reached when the command character has no row of its own, or when the index is still empty.
    return nullptr;
}

// Overwrites the command and those digits the entry fixes, keeping the user's other digits. With
// parameter "3A", the entry DFx gives command D and "FA", while Dx0 gives "30". The parameter
// buffer needs room for three characters, which the array notation does not enforce.
void applyEffectMenuEntry(const char* entry, char& command, char parameter[3])
{
    // A null or empty entry leaves command and parameter as they were.
    if (!entry || !entry[0]) return;
    // Reads a digit of the menu code. Lower-case letters are not hex here, because x and y are
    // placeholders; '0' reaches its value through the final return.
    auto value = [](char c) {
        if (c >= '1' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    // Reads a digit of the existing parameter, where lower case does count as hex. Any other
    // character, such as a dot, becomes 0, so ".." turns into "00" when the entry leaves both
    // digits open.
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
    };
    // Upper case matters, because the table's patterns spell their digits that way and
    // getEffectInfo compares them exactly.
    static const char hex[] = "0123456789ABCDEF";
    // The old digits are the defaults, replaced below only where the entry fixes a digit.
    int x = digit(parameter[0]), y = digit(parameter[1]);
    command = entry[0];
    // The third character is read only if the second is not the terminator, so a one-character
    // entry is not read past its end.
    const char second = entry[1], third = second ? entry[2] : 0;
    if (second && second != 'x') x = value(second);
    // Both letters count as open here, since codes such as EFx name their last digit x and codes
    // such as Hxy name it y.
    if (third && third != 'x' && third != 'y') y = value(third);
    // Both helpers return 0 to 15 for whatever they are given, so the index stays inside hex.
    parameter[0] = hex[x];
    parameter[1] = hex[y];
    parameter[2] = 0;
}

} // namespace Qx
