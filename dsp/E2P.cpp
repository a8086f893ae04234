/*
 * Turns English text into a string of phoneme codes with letter-to-sound rules. Text flows through
 * a four-character look-ahead window, and translate picks a handler by the character in front:
 * numbers, words, dollar amounts or single symbols. A word is gathered in upper case between two
 * spaces and rewritten from left to right, the first fitting rule of the current letter's list
 * giving the phonemes and the place to go on from. The handlers append to one bounded output,
 * which run resets beforehand and closes with an underscore. The process functions are the way in:
 * they turn away empty text, run a fresh object and copy its result out.
 */
#include "dsp/E2P.h"

#include <cstring>

#include "dsp/LarynthTrace.h"

namespace {

// The rule lists. Contexts: a letter, space or apostrophe stands for itself (a space is the word
// boundary); # one or more vowels, : zero or more consonants, ^ one consonant, + one of E I Y,
// . one voiced consonant, % (right only) a suffix ING, ER, ES, ED, ELY or a bare E.
// clang-format off
const E2P::Rule kPunctuation[] = {
    {"", " ", "", " "},
    {"", "-", "", ""},
    {".", "'S", "", "z"},
    {"#:.E", "'S", "", "z"},
    {"#", "'S", "", "z"},
    {"", "'", "", ""},
    {"", ",", "", " "},
    {"", ".", "", " "},
    {"", "?", "", " "},
    {"", "!", "", " "},
    {nullptr, nullptr, nullptr, nullptr},
};

// A rule is left context, letters, right context, phonemes. The first fit wins, so narrow rules
// stand above wide ones and the bare letter comes last to catch the rest. For "ANY" the rule with
// left context " :" fits, as the colon may take no consonants at all, and gives EHnIY before the
// plain A could give AE.
const E2P::Rule kRulesA[] = {
    {"", "A", " ", "AX"},
    {" ", "ARE", " ", "AAr"},
    {" ", "AR", "O", "AXr"},
    {"", "AR", "#", "EHr"},
    {"^", "AS", "#", "EYs"},
    {"", "A", "WA", "AX"},
    {"", "AW", "", "AO"},
    {" :", "ANY", "", "EHnIY"},
    {"", "A", "^+#", "EY"},
    {"#:", "ALLY", "", "AXlIY"},
    {" ", "AL", "#", "AXl"},
    {"", "AGAIN", "", "AXgEHn"},
    {"#:", "AG", "E", "IHj"},
    {"", "A", "^+:#", "AE"},
    {" :", "A", "^+ ", "EY"},
    {"", "A", "^%", "EY"},
    {" ", "ARR", "", "AXr"},
    {"", "ARR", "", "AEr"},
    {" :", "AR", " ", "AAr"},
    {"", "AR", " ", "ER"},
    {"", "AR", "", "AAr"},
    {"", "AIR", "", "EHr"},
    {"", "AI", "", "EY"},
    {"", "AY", "", "EY"},
    {"", "AU", "", "AO"},
    {"#:", "AL", " ", "AXl"},
    {"#:", "ALS", " ", "AXlz"},
    {"", "ALK", "", "AOk"},
    {"", "AL", "^", "AOl"},
    {" :", "ABLE", "", "EYbAXl"},
    {"", "ABLE", "", "AXbAXl"},
    {"", "ANG", "+", "EYnj"},
    {"", "A", "", "AE"},
    {nullptr, nullptr, nullptr, nullptr},
};

// "BEFORE" takes the first rule, since F and O follow BE as consonant and vowel. In "BEST" the T
// after S is no vowel, so only the bare B fits.
const E2P::Rule kRulesB[] = {
    {" ", "BE", "^#", "bIH"},
    {"", "BEING", "", "bIYIHNG"},
    {" ", "BOTH", " ", "bOWTH"},
    {" ", "BUS", "#", "bIHz"},
    {"", "BUIL", "", "bIHl"},
    {"", "B", "", "b"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesC[] = {
    {" ", "CH", "^", "k"},
    {"^E", "CH", "", "k"},
    {"", "CH", "", "CH"},
    {" S", "CI", "#", "sAY"},
    {"", "CI", "A", "SH"},
    {"", "CI", "O", "SH"},
    {"", "CI", "EN", "SH"},
    {"", "C", "+", "s"},
    {"", "CK", "", "k"},
    {"", "COM", "%", "kAHm"},
    {"", "C", "", "k"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The ending ED splits here: after a voiced consonant D stays d, after other consonants it becomes
// t. In "JUMPED" the P is not voiced, so the third rule reads E, P, M and U leftwards and gives t;
// the E itself is silenced by its own list.
const E2P::Rule kRulesD[] = {
    {"#:", "DED", " ", "dIHd"},
    {".E", "D", " ", "d"},
    {"#:^E", "D", " ", "t"},
    {" ", "DE", "^#", "dIH"},
    {" ", "DO", " ", "dUW"},
    {" ", "DOES", "", "dAHz"},
    {" ", "DOING", "", "dUWIHNG"},
    {" ", "DOW", "", "dAW"},
    {"", "DU", "A", "jUW"},
    {"", "D", "", "d"},
    {nullptr, nullptr, nullptr, nullptr},
};

// A final E is silent when a vowel came earlier, as in "MAKE", but sounds as IY when only
// consonants precede it, as in "HE". No context symbol covers the set T, S, R, D, L, Z, N, J, TH,
// CH, SH, so each has a rule of its own: "NEW" gives nUW, while "FEW" falls through to yUW.
const E2P::Rule kRulesE[] = {
    {"#:", "E", " ", ""},
    {"':^", "E", " ", ""},
    {" :", "E", " ", "IY"},
    {"#", "ED", " ", "d"},
    {"#:", "E", "D ", ""},
    {"", "EV", "ER", "EHv"},
    {"", "E", "^%", "IY"},
    {"", "ERI", "#", "IYrIY"},
    {"", "ERI", "", "EHrIH"},
    {"#:", "ER", "#", "ER"},
    {"", "ER", "#", "EHr"},
    {"", "ER", "", "ER"},
    {" ", "EVEN", "", "IYvEHn"},
    {"#:", "E", "W", ""},
    {"T", "EW", "", "UW"},
    {"S", "EW", "", "UW"},
    {"R", "EW", "", "UW"},
    {"D", "EW", "", "UW"},
    {"L", "EW", "", "UW"},
    {"Z", "EW", "", "UW"},
    {"N", "EW", "", "UW"},
    {"J", "EW", "", "UW"},
    {"TH", "EW", "", "UW"},
    {"CH", "EW", "", "UW"},
    {"SH", "EW", "", "UW"},
    {"", "EW", "", "yUW"},
    {"", "E", "O", "IY"},
    {"#:S", "ES", " ", "IHz"},
    {"#:C", "ES", " ", "IHz"},
    {"#:G", "ES", " ", "IHz"},
    {"#:Z", "ES", " ", "IHz"},
    {"#:X", "ES", " ", "IHz"},
    {"#:J", "ES", " ", "IHz"},
    {"#:CH", "ES", " ", "IHz"},
    {"#:SH", "ES", " ", "IHz"},
    {"#:", "E", "S ", ""},
    {"#:", "ELY", " ", "lIY"},
    {"#:", "EMENT", "", "mEHnt"},
    {"", "EFUL", "", "fUHl"},
    {"", "EE", "", "IY"},
    {"", "EARN", "", "ERn"},
    {" ", "EAR", "^", "ER"},
    {"", "EAD", "", "EHd"},
    {"#:", "EA", " ", "IYAX"},
    {"", "EA", "SU", "EH"},
    {"", "EA", "", "IY"},
    {"", "EIGH", "", "EY"},
    {"", "EI", "", "IY"},
    {" ", "EYE", "", "AY"},
    {"", "EY", "", "IY"},
    {"", "EU", "", "yUW"},
    {"", "E", "", "EH"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesF[] = {
    {"", "FUL", "", "fUHl"},
    {"", "F", "", "f"},
    {nullptr, nullptr, nullptr, nullptr},
};

// GG has to precede the soft G rule, or the second G of "BIGGER" would turn into j before the E.
const E2P::Rule kRulesG[] = {
    {"", "GIV", "", "gIHv"},
    {" ", "G", "I^", "g"},
    {"", "GE", "T", "gEH"},
    {"SU", "GGES", "", "gjEHs"},
    {"", "GG", "", "g"},
    {" B#", "G", "", "g"},
    {"", "G", "+", "j"},
    {"", "GREAT", "", "grEYt"},
    {"#", "GH", "", ""},
    {"", "G", "", "g"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesH[] = {
    {" ", "HAV", "", "hAEv"},
    {" ", "HERE", "", "hIYr"},
    {" ", "HOUR", "", "AWER"},
    {"", "HOW", "", "hAW"},
    {"", "H", "#", "h"},
    {"", "H", "", ""},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesI[] = {
    {" ", "IN", "", "IHn"},
    {" ", "I", " ", "AY"},
    {"", "IN", "D", "AYn"},
    {"", "IER", "", "IYER"},
    {"#:R", "IED", "", "IYd"},
    {"", "IED", " ", "AYd"},
    {"", "IEN", "", "IYEHn"},
    {"", "IE", "T", "AYEH"},
    {" :", "I", "%", "AY"},
    {"", "I", "%", "IY"},
    {"", "IE", "", "IY"},
    {"", "I", "^+:#", "IH"},
    {"", "IR", "#", "AYr"},
    {"", "IZ", "%", "AYz"},
    {"", "IS", "%", "AYz"},
    {"", "I", "D%", "AY"},
    {"+^", "I", "^+", "IH"},
    {"", "I", "T%", "AY"},
    {"#:^", "I", "^+", "IH"},
    {"", "I", "^+", "AY"},
    {"", "IR", "", "ER"},
    {"", "IGH", "", "AY"},
    {"", "ILD", "", "AYld"},
    {"", "IGN", " ", "AYn"},
    {"", "IGN", "^", "AYn"},
    {"", "IGN", "%", "AYn"},
    {"", "IQUE", "", "IYk"},
    {"", "I", "", "IH"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesJ[] = {
    {"", "J", "", "j"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesK[] = {
    {" ", "K", "N", ""},
    {"", "K", "", "k"},
    {nullptr, nullptr, nullptr, nullptr},
};

// A double L sounds once: the first is said and the second, having an L on its left, gives
// nothing. In "LITTLE" the last L becomes AXl because E follows, and that E is left for its own
// rule to silence.
const E2P::Rule kRulesL[] = {
    {"", "LO", "C#", "lOW"},
    {"L", "L", "", ""},
    {"#:^", "L", "%", "AXl"},
    {"", "LEAD", "", "lIYd"},
    {"", "L", "", "l"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesM[] = {
    {"", "MOV", "", "mUWv"},
    {"", "M", "", "m"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesN[] = {
    {"E", "NG", "+", "nj"},
    {"", "NG", "R", "NGg"},
    {"", "NG", "#", "NGg"},
    {"", "NGL", "%", "NGgAXl"},
    {"", "NG", "", "NG"},
    {"", "NK", "", "NGk"},
    {" ", "NOW", " ", "nAW"},
    {"", "N", "", "n"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Longer spellings come first: OUGHT before OUGH before OU. "BOUGHT" therefore gets AOt with its T
// already used, and "ROUGH" gets AHf.
const E2P::Rule kRulesO[] = {
    {"", "OF", " ", "AXv"},
    {"", "OROUGH", "", "EROW"},
    {"#:", "OR", " ", "ER"},
    {"#:", "ORS", " ", "ERz"},
    {"", "OR", "", "AOr"},
    {" ", "ONE", "", "wAHn"},
    {"", "OW", "", "OW"},
    {" ", "OVER", "", "OWvER"},
    {"", "OV", "", "AHv"},
    {"", "O", "^%", "OW"},
    {"", "O", "^EN", "OW"},
    {"", "O", "^I#", "OW"},
    {"", "OL", "D", "OWl"},
    {"", "OUGHT", "", "AOt"},
    {"", "OUGH", "", "AHf"},
    {" ", "OU", "", "AW"},
    {"H", "OU", "S#", "AW"},
    {"", "OUS", "", "AXs"},
    {"", "OUR", "", "AOr"},
    {"", "OULD", "", "UHd"},
    {"^", "OU", "^L", "AH"},
    {"", "OUP", "", "UWp"},
    {"", "OU", "", "AW"},
    {"", "OY", "", "OY"},
    {"", "OING", "", "OWIHNG"},
    {"", "OI", "", "OY"},
    {"", "OOR", "", "AOr"},
    {"", "OOK", "", "UHk"},
    {"", "OOD", "", "UHd"},
    {"", "OO", "", "UW"},
    {"", "O", "E", "OW"},
    {"", "O", " ", "OW"},
    {"", "OA", "", "OW"},
    {" ", "ONLY", "", "OWnlIY"},
    {" ", "ONCE", "", "wAHns"},
    {"", "ON'T", "", "OWnt"},
    {"C", "O", "N", "AA"},
    {"", "O", "NG", "AO"},
    {" :^", "O", "N", "AH"},
    {"I", "ON", "", "AXn"},
    {"#:", "ON", " ", "AXn"},
    {"#^", "ON", "", "AXn"},
    {"", "O", "ST ", "OW"},
    {"", "OF", "^", "AOf"},
    {"", "OTHER", "", "AHDHER"},
    {"", "OSS", " ", "AOs"},
    {"#:^", "OM", "", "AHm"},
    {"", "O", "", "AA"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesP[] = {
    {"", "PH", "", "f"},
    {"", "PEOP", "", "pIYp"},
    {"", "POW", "", "pAW"},
    {"", "PUT", " ", "pUHt"},
    {"", "P", "", "p"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesQ[] = {
    {"", "QUAR", "", "kwAOr"},
    {"", "QU", "", "kw"},
    {"", "Q", "", "k"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesR[] = {
    {" ", "RE", "^#", "rIY"},
    {"", "R", "", "r"},
    {nullptr, nullptr, nullptr, nullptr},
};

// A final S is z after a voiced consonant, as in "DOGS", and reaches the plain s in "CATS". Of a
// double S the first is the silent one, the reverse of the L list, because the test looks to the
// right.
const E2P::Rule kRulesS[] = {
    {"", "SH", "", "SH"},
    {"#", "SION", "", "ZHAXn"},
    {"", "SOME", "", "sAHm"},
    {"#", "SUR", "#", "ZHER"},
    {"", "SUR", "#", "SHER"},
    {"#", "SU", "#", "ZHUW"},
    {"#", "SSU", "#", "SHUW"},
    {"#", "SED", " ", "zd"},
    {"#", "S", "#", "z"},
    {"", "SAID", "", "sEHd"},
    {"^", "SION", "", "SHAXn"},
    {"", "S", "S", ""},
    {".", "S", " ", "z"},
    {"#:.E", "S", " ", "z"},
    {"#:^##", "S", " ", "z"},
    {"#:^#", "S", " ", "s"},
    {"U", "S", " ", "s"},
    {" :#", "S", " ", "z"},
    {" ", "SCH", "", "sk"},
    {"", "S", "C+", ""},
    {"#", "SM", "", "zm"},
    {"#", "SN", "'", "zAXn"},
    {"", "S", "", "s"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Common words with the voiced DH are listed whole, most with a space as boundary, above the
// general TH. Moving TH higher would give them the sound of "THIN".
const E2P::Rule kRulesT[] = {
    {" ", "THE", " ", "DHAX"},
    {"", "TO", " ", "tUW"},
    {"", "THAT", " ", "DHAEt"},
    {" ", "THIS", " ", "DHIHs"},
    {" ", "THEY", "", "DHEY"},
    {" ", "THERE", "", "DHEHr"},
    {"", "THER", "", "DHER"},
    {"", "THEIR", "", "DHEHr"},
    {" ", "THAN", " ", "DHAEn"},
    {" ", "THEM", " ", "DHEHm"},
    {"", "THESE", " ", "DHIYz"},
    {" ", "THEN", "", "DHEHn"},
    {"", "THROUGH", "", "THrUW"},
    {"", "THOSE", "", "DHOWz"},
    {"", "THOUGH", " ", "DHOW"},
    {" ", "THUS", "", "DHAHs"},
    {"", "TH", "", "TH"},
    {"#:", "TED", " ", "tIHd"},
    {"S", "TI", "#N", "CH"},
    {"", "TI", "O", "SH"},
    {"", "TI", "A", "SH"},
    {"", "TIEN", "", "SHAXn"},
    {"", "TUR", "#", "CHER"},
    {"", "TU", "A", "CHUW"},
    {" ", "TWO", "", "tUW"},
    {"", "T", "", "t"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The same consonant set as in the E list decides between UW and yUW: "RULE" has R on the left and
// gets UW, while "CUTE" falls to the last rule and gets yUW.
const E2P::Rule kRulesU[] = {
    {" ", "UN", "I", "yUWn"},
    {" ", "UN", "", "AHn"},
    {" ", "UPON", "", "AXpAOn"},
    {"T", "UR", "#", "UHr"},
    {"S", "UR", "#", "UHr"},
    {"R", "UR", "#", "UHr"},
    {"D", "UR", "#", "UHr"},
    {"L", "UR", "#", "UHr"},
    {"Z", "UR", "#", "UHr"},
    {"N", "UR", "#", "UHr"},
    {"J", "UR", "#", "UHr"},
    {"TH", "UR", "#", "UHr"},
    {"CH", "UR", "#", "UHr"},
    {"SH", "UR", "#", "UHr"},
    {"", "UR", "#", "yUHr"},
    {"", "UR", "", "ER"},
    {"", "U", "^ ", "AH"},
    {"", "U", "^^", "AH"},
    {"", "UY", "", "AY"},
    {" G", "U", "#", ""},
    {"G", "U", "%", ""},
    {"G", "U", "#", "w"},
    {"#N", "U", "", "yUW"},
    {"T", "U", "", "UW"},
    {"S", "U", "", "UW"},
    {"R", "U", "", "UW"},
    {"D", "U", "", "UW"},
    {"L", "U", "", "UW"},
    {"Z", "U", "", "UW"},
    {"N", "U", "", "UW"},
    {"J", "U", "", "UW"},
    {"TH", "U", "", "UW"},
    {"CH", "U", "", "UW"},
    {"SH", "U", "", "UW"},
    {"", "U", "", "yUW"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesV[] = {
    {"", "VIEW", "", "vyUW"},
    {"", "V", "", "v"},
    {nullptr, nullptr, nullptr, nullptr},
};

// WHOL must stand before WHO, and both before WH, since each is the beginning of the one above it.
const E2P::Rule kRulesW[] = {
    {" ", "WERE", "", "wER"},
    {"", "WA", "S", "wAA"},
    {"", "WA", "T", "wAA"},
    {"", "WHERE", "", "WHEHr"},
    {"", "WHAT", "", "WHAAt"},
    {"", "WHOL", "", "hOWl"},
    {"", "WHO", "", "hUW"},
    {"", "WH", "", "WH"},
    {"", "WAR", "", "wAOr"},
    {"", "WOR", "^", "wER"},
    {"", "WR", "", "r"},
    {"", "W", "", "w"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesX[] = {
    {"", "X", "", "ks"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The rule for Y at the start of a word takes any right context, so the " :" rules below it are
// left with words that have consonants before the Y, such as "MY", which gives AY.
const E2P::Rule kRulesY[] = {
    {"", "YOUNG", "", "yAHNG"},
    {" ", "YOU", "", "yUW"},
    {" ", "YES", "", "yEHs"},
    {" ", "Y", "", "y"},
    {"#:^", "Y", " ", "IY"},
    {"#:^", "Y", "I", "IY"},
    {" :", "Y", " ", "AY"},
    {" :", "Y", "#", "AY"},
    {" :", "Y", "^+:#", "IH"},
    {" :", "Y", "^#", "AY"},
    {"", "Y", "", "IH"},
    {nullptr, nullptr, nullptr, nullptr},
};

const E2P::Rule kRulesZ[] = {
    {"", "Z", "", "z"},
    {nullptr, nullptr, nullptr, nullptr},
};

// clang-format on

} // namespace

// Entry 0 serves whatever is not a capital and entries 1 to 26 the letters A to Z. xlate_word
// computes the index, so C is 'C' - 'A' + 1 = 3; the order here must not change.
const E2P::Rule* const E2P::Rules[kLists] = {
    kPunctuation, kRulesA, kRulesB, kRulesC, kRulesD, kRulesE, kRulesF, kRulesG, kRulesH,
    kRulesI,      kRulesJ, kRulesK, kRulesL, kRulesM, kRulesN, kRulesO, kRulesP, kRulesQ,
    kRulesR,      kRulesS, kRulesT, kRulesU, kRulesV, kRulesW, kRulesX, kRulesY, kRulesZ,
};

// Indexed by the value itself, 0 to 19. The space that ends each word separates it from the next,
// so callers add none.
const char* const E2P::Cardinals[20] = {
    "zIHrOW ",   "wAHn ",     "tUW ",       "THrIY ",       "fOWr ",      "fAYv ",     "sIHks ",
    "sEHvAXn ",  "EYt ",      "nAYn ",      "tEHn ",        "IYlEHvAXn ", "twEHlv ",   "THERtIYn ",
    "fOWrtIYn ", "fIHftIYn ", "sIHkstIYn ", "sEHvEHntIYn ", "EYtIYn ",    "nAYntIYn ",
};

// Indexed by value / 10 - 2, so 20 is entry 0 and 90 is entry 7.
const char* const E2P::Tens[8] = {
    "twEHntIY ", "THERtIY ", "fAOrtIY ", "fIHftIY ", "sIHkstIY ", "sEHvEHntIY ", "EYtIY ", "nAYntIY ",
};

const char* const E2P::Ordinals[20] = {
    "zIHrOWEHTH ", "fERst ",       "sEHkAHnd ",      "THERd ",      "fOWrTH ",
    "fIHfTH ",     "sIHksTH ",     "sEHvEHnTH ",     "EYtTH ",      "nAYnTH ",
    "tEHnTH ",     "IYlEHvEHnTH ", "twEHlvTH ",      "THERtIYnTH ", "fAOrtIYnTH ",
    "fIHftIYnTH ", "sIHkstIYnTH ", "sEHvEHntIYnTH ", "EYtIYnTH ",   "nAYntIYnTH ",
};

// Used only when nothing follows the tens: 40 takes entry 2 here, while 42 takes its tens from
// Tens and its ending from Ordinals.
const char* const E2P::OrdinalTens[8] = {
    "twEHntIYEHTH ", "THERtIYEHTH ",    "fOWrtIYEHTH ", "fIHftIYEHTH ",
    "sIHkstIYEHTH ", "sEHvEHntIYEHTH ", "EYtIYEHTH ",   "nAYntIYEHTH ",
};

// Exactly 26 names, A to Z. The table below uses them twice, and one more or less would shift
// every name after them.
#define QX_LETTERS                                                                                           \
    "EY ", "bIY ", "sIY ", "dIY ", "IY ", "EHf ", "jIY ", "EYCH ", "AY ", "jEY ", "kEY ", "EHl ", "EHm ",    \
        "EHn ", "OW ", "pIY ", "kyUW ", "AAr ", "EHs ", "tIY ", "yUW ", "vIY ", "dAHbAXlyUW ", "EHks ",      \
        "wAY ", "zIY "

// The position is the character code, so all 128 entries must be present and in order. A short
// list would leave null pointers at its end, which outstring would follow.
const char* const E2P::AsciiNames[128] = {
    // Control characters by their standard names.
    "nUWl ",
    "stAArt AXv hEHdIHNG ",
    "stAArt AXv tEHkst ",
    "EHnd AXv tEHkst ",
    "EHnd AXv trAEnsmIHSHAXn ",
    "EHnkwAYrIY ",
    "AEknAAlIHj ",
    "bEHl ",
    "bAEkspEYs ",
    "tAEb ",
    "lIHnIYfIYd ",
    "vERtIHkAXl tAEb ",
    "fAOrmfIYd ",
    "kAErIHj rIYtERn ",
    "SHIHft AWt ",
    "SHIHft IHn ",
    "dEYtAX lIHNGk EHskEYp ",
    "dIHvAYs kAAntrOWl wAHn ",
    "dIHvAYs kAAntrOWl tUW ",
    "dIHvAYs kAAntrOWl THrIY ",
    "dIHvAYs kAAntrOWl fOWr ",
    "nEHgAXtIHv AEknAAlIHj ",
    "sIHNGkrAXnAXs AYdAXl ",
    "EHnd AXv trAEnsmIHSHAXn blAAk ",
    "kAEnsEHl ",
    "EHnd AXv mIYdIYAX ",
    "sAHbstIHtUWt ",
    "EHskEYp ",
    "fAYl sEHpERAXrEYtER ",
    "grUWp sEHpERAXrEYtER ",
    "rEHkERd sEHpERAXrEYtER ",
    "yUWnIHt sEHpERAXrEYtER ",
    // Punctuation and digits.
    "spEYs ",
    "EHksklAXmEYSHAXn pOYnt ",
    "kwOWt ",
    "nAHmbER ",
    "dAAlER sAYn ",
    "pERsEHnt ",
    "AEmpERsAEnd ",
    "AXpAAstrAXfIY ",
    "OWpAXn pEHrAXn ",
    "klOWz pEHrAXn ",
    "stAAr ",
    "plAHs ",
    "kAAmmAX ",
    "mAYnAHs ",
    "pIYrIYAAd ",
    "slAESH ",
    "zIHrOW ",
    "wAHn ",
    "tUW ",
    "THrIY ",
    "fOWr ",
    "fAYv ",
    "sIHks ",
    "sEHvAXn ",
    "EYt ",
    "nAYn ",
    "kOWlAXn ",
    "sEHmIYkOWlAXn ",
    "lEHs DHAEn ",
    "IYkwAXlz ",
    "grEYtER DHAEn ",
    "kwEHsCHAXn mAArk ",
    "AEt ",
    // Capitals, brackets, then lower case the same.
    QX_LETTERS,
    "lEHft brAEkIHt ",
    "bAEkslAESH ",
    "rAYt brAEkIHt ",
    "kAErIHt ",
    "AHndERskOWr ",
    "grAEv AEksEHnt ",
    QX_LETTERS,
    "lEHft brEYs ",
    "vERtIHkAXl bAAr ",
    "rAYt brEYs ",
    "tIHldAX ",
    "dIYlIYt ",
};
#undef QX_LETTERS

namespace {

// Takes the window's integers, so the end mark -1 is simply no digit.
bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// ASCII only: a byte above 0x7F is no letter, ends a word and goes to special.
bool isLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isVoiced(int c)
{
    // The test for 0 is needed because strchr also finds the terminator, which would make the end
    // of a word a voiced consonant.
    return c && std::strchr("BDGJMNRVWZ", c);
}

bool isFront(int c)
{
    return c == 'E' || c == 'I' || c == 'Y';
}

// Tells pattern characters that stand for themselves from the class symbols. Letters in patterns
// must be upper case, because the words are.
bool isLiteral(char c)
{
    return isLetter(static_cast<unsigned char>(c)) || c == ' ' || c == '\'';
}

int lowerCase(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

constexpr std::uint64_t kSayable = 1000000000000ull; // the cardinal words stop below 10^12

} // namespace

// Y is left out, so isconsonant accepts it. Lower case is neither vowel nor consonant, which is
// why letter converts a word before the rules see it.
bool E2P::isvowel(int c)
{
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

bool E2P::isconsonant(int c)
{
    return c >= 'A' && c <= 'Z' && !isvowel(c);
}

int E2P::makeupper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Reads the pattern from its end and the word leftwards from `before`, so the symbol next to the
// matched letters is tested first. The runs taken by # and : are greedy and never given back: a
// consonant symbol to the left of a colon could not match.
bool E2P::leftmatch(const char* pattern, const char* word, int before)
{
    if (!pattern || !*pattern) return true;
    // An index before the word reads as 0, which belongs to no class, so a context that reaches
    // past the start fails or takes an empty run.
    auto at = [word](int i) -> int { return i >= 0 ? static_cast<unsigned char>(word[i]) : 0; };
    int i = before;
    for (int p = static_cast<int>(std::strlen(pattern)) - 1; p >= 0; --p) {
        const char symbol = pattern[p];
        if (isLiteral(symbol)) {
            if (at(i) != static_cast<unsigned char>(symbol)) return false;
            --i;
            continue;
        }
        switch (symbol) {
        case '#':
            // At least one vowel is required, then the whole run is taken; the colon below has no
            // such test and also accepts none.
            if (!isvowel(at(i))) return false;
            while (isvowel(at(i)))
                --i;
            break;
        case ':':
            while (isconsonant(at(i)))
                --i;
            break;
        case '^':
            if (!isconsonant(at(i--))) return false;
            break;
        case '.':
            if (!isVoiced(at(i--))) return false;
            break;
        case '+':
            if (!isFront(at(i--))) return false;
            break;
        default:
            // An unknown symbol fails this rule only, and the search goes on with the next. The
            // suffix symbol % also ends here, being known only to rightmatch.
            Larynth::Trace::print(Larynth::Trace::Err, "Bad char in left rule: '%c'\n", symbol);
            return false;
        }
    }
    return true;
}

// The mirror of leftmatch, reading both pattern and word forwards from the first character after
// the matched letters. An empty context always fits.
bool E2P::rightmatch(const char* pattern, const char* word, int after)
{
    if (!pattern || !*pattern) return true;
    // Only a character that matched is ever passed, so reading stops at the terminator.
    auto at = [word](int i) -> int { return i >= 0 ? static_cast<unsigned char>(word[i]) : 0; };
    int i = after;
    for (const char* p = pattern; *p; ++p) {
        const char symbol = *p;
        if (isLiteral(symbol)) {
            if (at(i) != static_cast<unsigned char>(symbol)) return false;
            ++i;
            continue;
        }
        switch (symbol) {
        case '#':
            if (!isvowel(at(i))) return false;
            while (isvowel(at(i)))
                ++i;
            break;
        case ':':
            while (isconsonant(at(i)))
                ++i;
            break;
        case '^':
            if (!isconsonant(at(i++))) return false;
            break;
        case '.':
            if (!isVoiced(at(i++))) return false;
            break;
        case '+':
            if (!isFront(at(i++))) return false;
            break;
        case '%':
            // E alone is enough; LY, R, S or D after it is taken as well, so that a later symbol
            // would continue behind the suffix. Nothing here asks for the end of the word.
            if (at(i) == 'E') {
                ++i;
                if (at(i) == 'L' && at(i + 1) == 'Y')
                    i += 2;
                else if (at(i) == 'R' || at(i) == 'S' || at(i) == 'D')
                    ++i;
            } else if (at(i) == 'I' && at(i + 1) == 'N' && at(i + 2) == 'G') {
                i += 3;
            } else {
                return false;
            }
            break;
        default:
            Larynth::Trace::print(Larynth::Trace::Err, "Bad char in right rule:'%c'\n", symbol);
            return false;
        }
    }
    return true;
}

// Characters beyond the limit are dropped silently, so a phoneme name can be cut in the middle.
// run relies on the places kept free here for its underscore and the terminator.
void E2P::outchar(int c)
{
    // One place stays free for the closing pause mark.
    if (length < kOutputSize - 2) output[length++] = static_cast<char>(c);
}

void E2P::outstring(const char* s)
{
    while (*s)
        outchar(*s++);
}

// For example 0xE9 is 233, and 233 % 128 is 105, the code of i, so it is said as AY.
void E2P::say_ascii(int c)
{
    // The byte as unsigned, so bytes above 0x7F name their low seven bits.
    outstring(AsciiNames[static_cast<unsigned char>(c) % 128]);
}

// Skips the spaces that letter puts around a word, which would otherwise be named too.
void E2P::spell_word(const char* word)
{
    for (; *word; ++word)
        if (*word != ' ') say_ascii(*word);
}

void E2P::sayDigits(std::uint64_t value)
{
    // The largest 64-bit value has 20 digits. They come out lowest first and are therefore said
    // from the end; the loop runs at least once, so 0 gives one digit.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        say_ascii(digits[--n]);
}

// Says the largest group first and carries on with the remainder. 1234005 becomes one million,
// then 234 thousand, then "and" because the remaining 5 is below 100, then five.
void E2P::sayCardinal(std::uint64_t value)
{
    if (value >= kSayable) {
        sayDigits(value);
        return;
    }
    struct Group
    {
        std::uint64_t size;
        const char* word;
    };
    static const Group groups[] = {{1000000000ull, "bIHlIYAXn "}, {1000000ull, "mIHlIYAXn "}};
    for (const Group& group : groups) {
        if (value < group.size) continue;
        // The quotient is below 1000, as the value is below 10^12 and each larger group has been
        // taken off, so the recursion goes only one level deep.
        sayCardinal(value / group.size);
        outstring(group.word);
        value %= group.size;
        // Stopping at a zero remainder keeps "zero" from being said after a round number.
        if (value == 0) return;
        if (value < 100) outstring("AEnd ");
    }
    // 1100 to 1999 are said as hundreds.
    if ((value >= 1000 && value < 1100) || value >= 2000) {
        sayCardinal(value / 1000);
        outstring("THAWzAEnd ");
        value %= 1000;
        if (value == 0) return;
        if (value < 100) outstring("AEnd ");
    }
    if (value >= 100) {
        // The quotient is at most 19, within the table: 1984 gives nineteen hundred, then eighty
        // and four. The values 1000 to 1099 went through the thousands above.
        outstring(Cardinals[value / 100]);
        outstring("hAHndrEHd ");
        value %= 100;
        if (value == 0) return;
    }
    if (value >= 20) {
        outstring(Tens[value / 10 - 2]);
        value %= 10;
        if (value == 0) return;
    }
    // Here the value is 1 to 19, or 0 when the whole number was 0.
    outstring(Cardinals[value]);
}

// Splits the number as sayCardinal does, but the last part said takes the ordinal form and all
// before it stay cardinal: 21 gives twenty and first, 2000 gives two and thousandth.
void E2P::sayOrdinal(std::uint64_t value)
{
    if (value >= kSayable) {
        // Numbers this large are said as plain digits, without an ordinal ending.
        sayDigits(value);
        return;
    }
    struct Group
    {
        std::uint64_t size;
        const char* word;
        // The form used when the group ends the number, as in one millionth.
        const char* last;
    };
    static const Group groups[] = {{1000000000ull, "bIHlIYAXn ", "bIHlIYAXnTH "},
                                   {1000000ull, "mIHlIYAXn ", "mIHlIYAXnTH "}};
    for (const Group& group : groups) {
        if (value < group.size) continue;
        sayCardinal(value / group.size);
        value %= group.size;
        if (value == 0) {
            outstring(group.last);
            return;
        }
        outstring(group.word);
        if (value < 100) outstring("AEnd ");
    }
    if ((value >= 1000 && value < 1100) || value >= 2000) {
        sayCardinal(value / 1000);
        value %= 1000;
        if (value == 0) {
            outstring("THAWzAEndTH ");
            return;
        }
        outstring("THAWzAEnd ");
        if (value < 100) outstring("AEnd ");
    }
    if (value >= 100) {
        outstring(Cardinals[value / 100]);
        value %= 100;
        if (value == 0) {
            outstring("hAHndrEHdTH ");
            return;
        }
        outstring("hAHndrEHd ");
    }
    if (value >= 20) {
        // Round tens need their own ending and must return here, or 40 would go on to the ordinal
        // of 0.
        if (value % 10 == 0) {
            outstring(OrdinalTens[value / 10 - 2]);
            return;
        }
        outstring(Tens[value / 10 - 2]);
        value %= 10;
    }
    outstring(Ordinals[value]);
}

// Negative values through their unsigned magnitude, so the most negative one has one too.
void E2P::say_cardinal(std::int64_t value)
{
    if (value < 0) outstring("mAYnAHs ");
    // Subtracting from 0 in unsigned arithmetic gives 2^63 for the lowest value, where negating
    // the signed one would overflow.
    sayCardinal(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
}

void E2P::say_ordinal(std::int64_t value)
{
    if (value < 0) outstring("mAHnAXs ");
    sayOrdinal(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
}

// At the terminator the cursor stays put, so further calls keep returning -1. The unsigned cast
// keeps a byte 0xFF from looking like that end mark.
int E2P::next()
{
    if (!*cursor) return -1;
    return static_cast<unsigned char>(*cursor++);
}

// Moves the window on by one character and returns the new front, -1 at the end. For "Hi" and a
// newline the window is H, i and two newlines, then slides until four newlines are left: the front
// one is handed out as the line's end, and the next call refills.
int E2P::new_char()
{
    int* w = window;
    if (w[0] == '\n' && w[1] == '\n' && w[2] == '\n' && w[3] == '\n') {
        // Refill, stopping early at a newline; the rest keeps its newlines.
        for (int i = 0; i < 4; ++i) {
            w[i] = next();
            if (w[i] == -1) {
                // Without this the old newlines would remain behind the end mark and be read as
                // text.
                for (int j = i + 1; j < 4; ++j)
                    w[j] = -1;
                break;
            }
            if (w[i] == '\n') break;
        }
    } else {
        w[0] = w[1];
        w[1] = w[2];
        w[2] = w[3];
        // Nothing is read past a newline or the end: they fill the window instead.
        if (w[3] != '\n' && w[3] != -1) w[3] = next();
    }
    return w[0];
}

// Consumes a run of digits, skipping commas when allowed, and returns its value. If the run is too
// long for number words it is said digit by digit on the way; `spelled` is then true and the
// caller must not say the value.
std::uint64_t E2P::readDigits(bool commas, bool& spelled, int& lastDigit)
{
    std::uint64_t value = 0;
    std::size_t zeros = 0; // leading zeros, which the value does not keep
    spelled = false;
    lastDigit = '0';
    while (isDigit(window[0]) || (commas && window[0] == ',')) {
        const int c = window[0];
        new_char();
        if (c == ',') continue;
        lastDigit = c;
        // Once spelling has begun, each further digit is said as it is read. It begins when the
        // value has reached 10^11 and another digit comes: with 1234567890123 the first twelve
        // digits are said together at the thirteenth.
        if (spelled) {
            say_ascii(c);
        } else if (value >= kSayable / 10) {
            // Too large for the words: the digits so far, this one and the rest one by one.
            spelled = true;
            // Leading zeros are said only in a spelled number; "007" is just seven.
            for (; zeros; --zeros)
                say_ascii('0');
            sayDigits(value);
            say_ascii(c);
        } else if (value == 0 && c == '0') {
            ++zeros;
        } else {
            // The value is below 10^11 here, so the result stays below 10^12 and cannot overflow.
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    return value;
}

// Handles what may follow the digits in a fixed order: an ordinal suffix, a fraction, then
// letters. "3.14" gives three, point, one, four, and "5kg" gives five and the names of k and g.
void E2P::number()
{
    bool spelled;
    int last;
    const std::uint64_t value = readDigits(false, spelled, last);
    const int a = lowerCase(window[0]), b = lowerCase(window[1]);
    const bool suffix = (last == '1' && a == 's' && b == 't') || (last == '2' && a == 'n' && b == 'd') ||
                        (last == '3' && a == 'r' && b == 'd') ||
                        (last != '1' && last != '2' && last != '3' && a == 't' && b == 'h');
    // The third character is checked so that two letters that begin a longer run are not taken for
    // a suffix; they are spelled below instead.
    if (!spelled && suffix && !isLetter(window[2]) && !isDigit(window[2])) {
        sayOrdinal(value);
        new_char();
        new_char();
        return;
    }
    if (!spelled) sayCardinal(value);
    // A point without a digit behind it stays in the window and is left to special.
    if (window[0] == '.' && isDigit(window[1])) {
        outstring("pOYnt ");
        new_char();
        while (isDigit(window[0])) {
            say_ascii(window[0]);
            new_char();
        }
    }
    while (isLetter(window[0])) {
        say_ascii(window[0]);
        new_char();
    }
}

// Expects the dollar sign in front and a digit behind it, as translate checks. The unit is said
// after the number, although the sign stands before it.
void E2P::dollars()
{
    new_char(); // the "$"
    bool spelled;
    int last;
    const std::uint64_t value = readDigits(true, spelled, last);
    const bool one = !spelled && value == 1;
    const int* w = window;
    // Exactly two decimals are cents, which takes all four window places: the point, two digits
    // and the character after them. "$3.50" gives three dollars and fifty cents, while "$1.5" goes
    // to the branch below as one point five dollars.
    if (w[0] == '.' && isDigit(w[1]) && isDigit(w[2]) && !isDigit(w[3])) {
        if (!spelled) sayCardinal(value);
        outstring(one ? "dAAlER " : "dAAlAArz ");
        const int cents = (w[1] - '0') * 10 + (w[2] - '0');
        new_char();
        new_char();
        new_char();
        // "$5.00" ends after the dollars.
        if (cents != 0) {
            outstring("AAnd ");
            sayCardinal(static_cast<std::uint64_t>(cents));
            outstring(cents == 1 ? "sEHnt " : "sEHnts ");
        }
    } else if (w[0] == '.' && isDigit(w[1])) {
        if (!spelled) sayCardinal(value);
        outstring("pOYnt ");
        new_char();
        while (isDigit(window[0])) {
            say_ascii(window[0]);
            new_char();
        }
        outstring("dAAlAArz ");
    } else {
        if (!spelled) sayCardinal(value);
        outstring(one ? "dAAlER " : "dAAlAArz ");
    }
}

// Says the phonemes of the first rule whose letters and both contexts fit, and returns the index
// after its letters, or -1 if none does. Only the letters are consumed, the contexts stay for
// later rules. Each rule must match at least one character, or xlate_word would not move on.
int E2P::find_rule(const char* word, int index, const Rule* rules)
{
    for (const Rule* rule = rules; rule->match; ++rule) {
        int n = 0;
        while (rule->match[n] && word[index + n] == rule->match[n])
            ++n;
        if (rule->match[n]) continue;
        if (!leftmatch(rule->left, word, index - 1) || !rightmatch(rule->right, word, index + n)) continue;
        outstring(rule->phonemes);
        return index + n;
    }
    return -1;
}

// The word must come in upper case with a space at each end. The first space serves as left
// boundary only, while the last is also translated and separates the word from the next: " THE "
// gives DHAX and a space.
void E2P::xlate_word(const char* word)
{
    int index = 1; // past the leading space
    while (word[index]) {
        const int c = static_cast<unsigned char>(word[index]);
        const Rule* rules = c >= 'A' && c <= 'Z' ? Rules[c - 'A' + 1] : Rules[0];
        const int after = find_rule(word, index, rules);
        if (after < 0) {
            Larynth::Trace::print(Larynth::Trace::Err, "Error: Can't find rule for: '%c' in \"%s\"\n", c,
                                  word);
            // Stepping over a character that no rule fits keeps the loop from standing still.
            ++index;
        } else {
            index = after;
        }
    }
}

void E2P::letter()
{
    // Room for the leading space, kWordSize characters, the closing space and the terminator.
    char word[kWordSize + 3];
    int count = 0;
    word[count++] = ' ';
    word[count++] = static_cast<char>(makeupper(window[0]));
    for (new_char(); isLetter(window[0]) || window[0] == '\''; new_char()) {
        word[count++] = static_cast<char>(makeupper(window[0]));
        // A longer word is translated in pieces, each with its own spaces, so rules cannot look
        // across the cut. Resetting the count to 1 keeps the leading space for the next piece.
        if (count > kWordSize) {
            word[count++] = ' ';
            word[count] = '\0';
            xlate_word(word);
            count = 1;
        }
    }
    // False when the word ended exactly at a cut and everything has been said.
    if (count > 1) {
        const int letters = count - 1;
        word[count++] = ' ';
        word[count] = '\0';
        // Letters directly before a digit are spelled, as in "MP3"; the digit stays in the window
        // for number. A single letter is said by its name.
        if (isDigit(window[0]))
            spell_word(word);
        else if (letters == 1)
            say_ascii(word[1]);
        else
            xlate_word(word);
    }
    const int after = window[1];
    // A hyphen that joins words or ends a line is dropped, so "well-known" is two words. Before a
    // digit it stays and is named by special.
    if (window[0] == '-' && (isLetter(after) || after == ' ' || after == '\n' || after == -1)) new_char();
}

// A newline passes into the output as it is, other white space is dropped because spoken words
// bring their own space, and the rest is said by name.
void E2P::special()
{
    const int c = window[0];
    if (c == '\n')
        outchar('\n');
    else if (!(c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'))
        say_ascii(c);
    new_char();
}

void E2P::translate()
{
    // The first call fills the window, which run has set to newlines.
    new_char();
    // Only an exclamation mark that opens the text is copied unchanged; later ones are said by
    // name.
    if (window[0] == '!') {
        outchar('!');
        new_char();
    }
    // Once the output is full nothing more would reach it.
    while (window[0] != -1 && length < kOutputSize - 2) {
        // Each handler consumes at least one character, so the loop ends.
        const int c = window[0];
        if (isDigit(c))
            number();
        else if (isLetter(c) || c == '\'')
            letter();
        else if (c == '$' && isDigit(window[1]))
            dollars();
        else
            special();
    }
}

// The input must not be empty, since its last character is read below; both process functions
// check that.
void E2P::run(const char* input)
{
    text = cursor = input;
    length = 0;
    // Four newlines make the first new_char refill the window instead of shifting it.
    for (int& w : window)
        w = '\n';
    translate();
    const std::size_t n = std::strlen(input);
    // After a closing hyphen the mark replaces the last character, here the space after the word:
    // "well-" gives wEHl_, but "well" gives wEHl, a space and the mark.
    if (input[n - 1] == '-' && length > 0)
        output[length - 1] = '_';
    else
        output[length++] = '_';
    output[length] = '\0';
}

// Returns false for null or empty text and leaves the output alone. Otherwise it returns true,
// even when the result was cut to fit or there was no place to put it.
bool E2P::process(const char* text, char* output, std::size_t length)
{
    if (!text || !*text) return false;
    E2P e2p;
    e2p.run(text);
    if (length == 0 || !output) return true;
    // Length is at least 1 here, so the subtraction cannot wrap; the place left over is for the
    // terminator.
    const std::size_t n = static_cast<std::size_t>(e2p.length) < length - 1 ? e2p.length : length - 1;
    std::memcpy(output, e2p.output, n);
    output[n] = '\0';
    return true;
}

// As above, but the string takes the whole result in place of its old content, without a cut.
bool E2P::process(const char* text, std::string& output)
{
    if (!text || !*text) return false;
    E2P e2p;
    e2p.run(text);
    output.assign(e2p.output, static_cast<std::size_t>(e2p.length));
    return true;
}
