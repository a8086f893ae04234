/*
 * Holds the constant rows that feed the reference page and the token lookup; nothing here runs. A
 * few macros shape the kinds of row from string literals, and further ones inside the table repeat
 * whole blocks for the numbered oscillators, filters, envelopes and LFOs. The order of the rows
 * carries meaning: the page places a row below an earlier one whose key begins its own, and the
 * lookup reports rows in this order until an exact match. So a group's row must come before its
 * members, and "synth.filter" must follow the numbered filters, which would otherwise be nested
 * below it.
 */
#include "formula/FormulaHelp.h"

// The reference rows, in page order. Titles follow the keys: "name(" shows as "name()" and a
// dotted key shows its last part.

#define HEAD(text)                                                                                           \
    {                                                                                                        \
        nullptr, text, nullptr, nullptr, nullptr, -1                                                         \
    }
// One literal serves as both key and title, so the entry is shown just as it is typed, and a typed
// word can equal the key and end the lookup there, as "synth" does. Rows whose shown name differs
// from the key are written out in braces instead, such as "[", which is shown as "[x:y,z]". The
// macro has no argument for a parameter number and sets -1.
#define KEY(key, usage, desc, summary)                                                                       \
    {                                                                                                        \
        key, key, usage, desc, summary, -1                                                                   \
    }
// Literals placed side by side are joined by the compiler, so the name must be a bare string
// literal: "rnd" gives the key "rnd(" and the title "rnd()". Because the key includes the
// parenthesis, the word "rnd" finds the row only as a beginning and the lookup goes on, while
// "rnd(" is an exact match and ends it. In the same way "midi" finds "midi(", "midiin(" and
// "midicc(".
#define FN(name, usage, desc, summary)                                                                       \
    {                                                                                                        \
        name "(", name "()", usage, desc, summary, -1                                                        \
    }
// The parent is given as a full path: "synth.osc2" with "ring" makes the key "synth.osc2.ring" and
// the title ".ring". It must repeat the key of the group's own row letter for letter, or the page
// would place the entry under a higher group or at the top level. This is the only one of the row
// macros that takes a parameter number; rows that stand for a group, and properties without a
// number, pass -1.
#define SUB(parent, leaf, usage, desc, summary, param)                                                       \
    {                                                                                                        \
        parent "." leaf, "." leaf, usage, desc, summary, param                                               \
    }

namespace Qx {

// The length is fixed by kEntryCount, so adding or removing a row means changing that count: one
// row too many does not compile, and one too few leaves a zeroed entry at the end, which the page
// builder would take for a heading with a null title. Numbered blocks count from their base:
// OSC(2, 8) gives mode 8, RING(2, 8) gives ring 9, and OSCREST(2, 8) runs from transpose 10 to
// gain 13, so oscillator 3 starts at 14. Numbers are not unique: guitar.delay.amount and
// synth.delay.amount both have 72.
const FormulaHelp::Entry FormulaHelp::entries[FormulaHelp::kEntryCount] = {
    HEAD("Basic Code Syntax"),
    KEY("?", "(<condition>) ? (<a>) : (<b>)",
        "Conditional (if-then-else) statement. If expression <condition> is true,\nuse expression "
        "<a>, else use expression <b>. Brackets are optional, but recommended.",
        "conditional (if-then-else) statement"),
    KEY("=", "<a> = <b>",
        "Assignment operator. Evaluates <b> and assigns it to <a>.\nTypically, <a> is a cell or "
        "property in the pattern.",
        "assignment operator"),

    HEAD("Addressing Cells"),
    {"[", "[x:y,z]", "[<channel>:<row>]",
     "Reference the Cell in specified <channel> and <row>.\nOffsets can be absolute or relative "
     "(start '-' or '+').",
     "cell address (track x, row y, subrow z)", -1},
    {"@", "@<label>", "@<label>",
     "Reference the cell that carries the annotation <label>, in this pattern or any other.", "labelled cell",
     -1},
    KEY("to", "<first> to <last>",
        "Makes a range of cells from cell <first> to cell <last>, for the selection functions.",
        "range of cells"),
    KEY("last", "last.<property>",
        "The nearest cell above the current one (in the same channel) that has <property> set.",
        "previous cell"),
    KEY("next", "next.<property>",
        "The nearest cell below the current one (in the same channel) that has <property> set.", "next cell"),

    HEAD("Cell Properties and Values"),
    KEY(".pitch", "[<channel>:<row>].pitch",
        "The note of the cell, in semitones (C-4 is 48). Fractions are cents.", "note pitch"),
    KEY(".instr", "[<channel>:<row>].instr",
        "The instrument number of the cell; a two-letter label such as 'pn' may be assigned.",
        "instrument number"),
    KEY(".volume", "[<channel>:<row>].volume", "The volume of the cell, 0 to 64.", "note volume"),
    KEY(".pan", "[<channel>:<row>].pan", "The panning of the cell, 0 (left) to 64 (right).", "note panning"),
    KEY(".depth", "[<channel>:<row>].depth", "The panning depth of the cell, 0 (front) to 64 (back).",
        "panning depth"),
    KEY(".effect", "[<channel>:<row>].effect",
        "The effect command of the cell (type and parameter), e.g. 'A50'.", "effect command"),
    KEY(".type", "[<channel>:<row>].type", "The effect type of the cell: a letter or a digit.",
        "effect type"),
    KEY(".param", "[<channel>:<row>].param", "The effect parameter of the cell, 0 to 255 (00h to FFh).",
        "effect parameter"),
    KEY(".row", "[<channel>:<row>].row", "The row number of the cell, counted from 0.", "row number"),
    KEY(".track", "[<channel>:<row>].track", "The channel (track) number of the cell, from 1.",
        "channel number"),
    KEY(".repeat", "[<channel>:<row>].repeat",
        "How many times the pattern has repeated in the cell's channel while playing.", "repeat count"),
    KEY("none", "<a> = none",
        "No value: an empty field. Assigning none clears a property; comparing with none tests "
        "for an empty cell.",
        "empty value"),
    KEY("off", "<cell>.pitch = off", "The note-off keyword: releases the note playing in the channel.",
        "note off"),
    KEY("cut", "<cell>.pitch = cut", "The note-cut keyword: silences the channel at once.", "note cut"),
    KEY("ditto", "<cell>.pitch = ditto", "Repeats the pitch that is playing in the channel.", "repeat note"),

    HEAD("Mathematical Functions"),
    KEY("mod", "<a> mod <b>", "The remainder of <a> divided by <b>.", "remainder (modulo)"),
    {"h", "<xx>h", "<xx>h", "Used to specify a number using hexadecimal (0 to F).",
     "specifies a hexadecimal number", -1},
    FN("rnd", "rnd(<lowest>, <highest>)", "Generate a random number, from <lowest> to <highest> (inclusive).",
       "generate a random number"),
    FN("dice", "dice(<sides>) or dice(<range>) or dice(<w1>, <w2>, ...)",
       "Roll a die: a number from 1 to <sides>, a value picked from <range>, or an index\npicked "
       "with the given weights.",
       "random pick"),
    FN("abs", "abs(<x>)", "The absolute value of <x>.", "absolute value"),
    FN("sin", "sin(<x>)", "The sine of <x> (in radians).", "sine"),
    FN("cos", "cos(<x>)", "The cosine of <x> (in radians).", "cosine"),
    FN("tan", "tan(<x>)", "The tangent of <x> (in radians).", "tangent"),

    HEAD("Selection Functions"),
    FN("clear", "clear(<range>)", "Clears every cell of <range>.", "clear cells"),
    FN("move", "move(<range>)", "Moves the cells of <range> to the current cell.", "move cells"),
    FN("copy", "copy(<source>, <destination>)", "Copies the cells of <source> to <destination>.",
       "copy cells"),
    FN("group", "group(<range>, <index>)", "Picks the group of notes number <index> from <range>.",
       "group of notes"),
    FN("swap", "swap(<range>)", "Swaps the two halves of <range>.", "swap cells"),
    FN("retro", "retro(<range>)", "Plays the notes of <range> backwards (retrograde).", "retrograde"),
    FN("rotate", "rotate(<range>, <steps>)", "Rotates the notes of <range> by <steps> places.",
       "rotate notes"),
    FN("alter", "alter(<range>, <amount>)", "Alters the pitches of <range> by up to <amount>.",
       "alter pitches"),
    FN("constrain", "constrain(<range>, <scale>[, <root>])",
       "Moves the pitches of <range> onto the notes of <scale>.", "constrain to a scale"),
    FN("transpose", "transpose(<range>, <semitones>)", "Transposes the pitches of <range> by <semitones>.",
       "transpose pitches"),
    FN("tuplet", "tuplet(<range>, <notes>)", "Spreads up to eight <notes> evenly over <range> as a tuplet.",
       "tuplet"),
    FN("arp", "arp(<range>, <template>)", "Writes an arpeggio of the chord at the current cell into <range>.",
       "arpeggio"),
    FN("highest", "highest(<range>, <property>)", "The highest value of <property> in <range>.",
       "highest value"),
    FN("lowest", "lowest(<range>, <property>)", "The lowest value of <property> in <range>.", "lowest value"),
    FN("find", "find(<range>, <property>, <value>)",
       "The first cell of <range> whose <property> equals <value>.", "find a cell"),
    FN("above", "above(<range>, <property>, <value>)",
       "The first cell of <range> whose <property> is above <value>.", "find a higher cell"),
    FN("below", "below(<range>, <property>, <value>)",
       "The first cell of <range> whose <property> is below <value>.", "find a lower cell"),

    HEAD("Advanced Features"),
    FN("f", "<range> = f(<formula>)",
       "A formula text, evaluated for every cell of the range it is assigned to\n(x, y, c, r and "
       "i give the cell's offsets and index).",
       "formula per cell"),
    FN("tuning", "tuning(<cents1>, <cents2>, ...)",
       "Sets the tuning of the twelve notes of the scale, in cents.", "scale tuning"),
    FN("score", "score(<setting>, <value>, ...)", "Changes the settings of the score view.",
       "score settings"),

    HEAD("MIDI Input/Output"),
    FN("midi", "midi(<status>, <data1>, <data2>) or midi(<sysex bytes>)",
       "Sends a MIDI message or a System Exclusive message.", "send MIDI"),
    FN("midiin", "midiin(<pitch>)", "The last velocity received for note <pitch> (0 to 127).",
       "MIDI note input"),
    FN("midicc", "midicc(<controller>)", "The last value received for controller <controller> (0 to 127).",
       "MIDI controller input"),
    FN("mtc", "mtc(<hh>, <mm>, <ss>[, <ff>][, <framerate>])", "Sends a MIDI Timecode position.",
       "MIDI timecode"),

    HEAD("Controlling Playback"),
    FN("goto", "goto(<cell>) or goto(<row>)",
       "Continues playback at <cell>, or at <row> of the current channel.", "jump"),
    KEY(".channel", "[<channel>:].channel",
        "The channel object of the current or specified channel; its properties follow.", "channel object"),
    FN("channel", "channel(<n>)", "The channel object of channel <n> (1 to 64).", "channel object by number"),
    FN("play", "play(<cell or range>)", "Starts playing from <cell>, or plays <range>.", "start playback"),
    FN("loop", "loop(<range>)", "Plays <range> in a loop.", "loop playback"),
    FN("stop", "stop(<range>)", "Stops playback of <range>, or of everything.", "stop playback"),

    HEAD("Channel Object"),
    SUB(".channel", "mute", "[<channel>:].channel.mute = <1 or 0>",
        "The mute setting of the current or specified channel.", "channel mute", -1),
    SUB(".channel", "volume", "[<channel>:].channel.volume = <0 to 255>",
        "The volume of the current or specified channel.", "channel volume", -1),
    SUB(".channel", "pan", "[<channel>:].channel.pan = <0 to 64>",
        "The panning of the current or specified channel.", "channel panning", -1),
    SUB(".channel", "eq", "[<channel>:].channel.eq", "The equaliser of the channel.", "channel equaliser",
        -1),
    SUB(".channel.eq", "low", "[<channel>:].channel.eq.low = <0 to 128>",
        "The low band gain of the channel's equaliser.", "low band", -1),
    SUB(".channel.eq", "mid", "[<channel>:].channel.eq.mid = <0 to 128>",
        "The middle band gain of the channel's equaliser.", "middle band", -1),
    SUB(".channel.eq", "high", "[<channel>:].channel.eq.high = <0 to 128>",
        "The high band gain of the channel's equaliser.", "high band", -1),
    SUB(".channel", "compressor", "[<channel>:].channel.compressor", "The compressor of the channel.",
        "channel compressor", -1),
    SUB(".channel.compressor", "attack", "[<channel>:].channel.compressor.attack = <0 to 128>",
        "The attack time of the channel's compressor.", "compressor attack", -1),
    SUB(".channel.compressor", "release", "[<channel>:].channel.compressor.release = <0 to 128>",
        "The release time of the channel's compressor.", "compressor release", -1),
    SUB(".channel.compressor", "knee", "[<channel>:].channel.compressor.knee = <0 to 128>",
        "The knee width of the channel's compressor.", "compressor knee", -1),
    SUB(".channel.compressor", "threshold", "[<channel>:].channel.compressor.threshold = <0 to 128>",
        "The threshold of the channel's compressor.", "compressor threshold", -1),
    SUB(".channel.compressor", "ratio", "[<channel>:].channel.compressor.ratio = <0 to 128>",
        "The ratio of the channel's compressor.", "compressor ratio", -1),
    SUB(".channel.compressor", "gain", "[<channel>:].channel.compressor.gain = <0 to 128>",
        "The make-up gain of the channel's compressor.", "compressor gain", -1),
    SUB(".channel", "reverb", "[<channel>:].channel.reverb = <-1 to 255>",
        "The reverb send of the channel (-1 leaves it alone).", "reverb send", -1),

    HEAD("Synthesis Objects"),
    KEY("guitar", "guitar.<property> = <value>", "The guitar model of the channel; its properties follow.",
        "guitar model"),
    SUB("guitar", "gain", "guitar.gain = <0 to 127>", "The output gain of the guitar.", "guitar gain", 59),
    SUB("guitar", "string", "guitar.string.<property> = <value>",
        "The strings of the guitar; string[<n>] picks one of the six.", "guitar strings", -1),
    SUB("guitar.string", "filter", "guitar.string.filter = <0 to 127>", "The damping filter of the strings.",
        "string damping", -1),
    SUB("guitar.string", "material", "guitar.string.material = <0 to 127>",
        "The material of the strings, from nylon to steel.", "string material", -1),
    SUB("guitar.string", "resonance", "guitar.string.resonance = <0 to 127>", "The resonance of the strings.",
        "string resonance", -1),
    SUB("guitar", "pluck", "guitar.pluck.<property> = <value>", "How the strings are plucked.", "plucking",
        -1),
    SUB("guitar.pluck", "impulse", "guitar.pluck.impulse = <0 to 7>", "The body impulse used for the pluck.",
        "pluck impulse", -1),
    SUB("guitar.pluck", "hardness", "guitar.pluck.hardness = <0 to 127>",
        "The hardness of the plectrum or finger.", "pluck hardness", -1),
    SUB("guitar.pluck", "position", "guitar.pluck.position = <0 to 127>",
        "Where along the string it is plucked.", "pluck position", -1),
    SUB("guitar.pluck", "attack", "guitar.pluck.attack = <0 to 127>", "The attack time of a plucked note.",
        "pluck attack", -1),
    SUB("guitar.pluck", "release", "guitar.pluck.release = <0 to 127>", "The release time of a plucked note.",
        "pluck release", -1),
    SUB("guitar", "distortion", "guitar.distortion.<property> = <value>",
        "The distortion stage of the guitar.", "guitar distortion", -1),
    SUB("guitar.distortion", "mode", "guitar.distortion.mode = <off|overdrive|hardclip|...>",
        "Sets the distortion type.", "distortion type", 28),
    SUB("guitar.distortion", "gain", "guitar.distortion.gain = <0 to 127>",
        "The input gain of the distortion.", "distortion gain", 29),
    SUB("guitar.distortion", "param1", "guitar.distortion.param1 = <0 to 127>",
        "The first parameter of the distortion type.", "distortion parameter 1", 30),
    SUB("guitar.distortion", "param2", "guitar.distortion.param2 = <0 to 127>",
        "The second parameter of the distortion type.", "distortion parameter 2", 31),
    SUB("guitar", "wah", "guitar.wah.<property> = <value>", "The wah-wah pedal of the guitar.", "wah-wah",
        -1),
    SUB("guitar.wah", "amount", "guitar.wah.amount = <0 to 127>", "The depth of the wah effect.",
        "wah amount", -1),
    SUB("guitar.wah", "pedal", "guitar.wah.pedal = <0 to 127>", "The position of the wah pedal.",
        "pedal position", -1),
    SUB("guitar.wah", "bias", "guitar.wah.bias = <0 to 127>",
        "The resting position of the pedal (same as pedal).", "pedal bias", -1),
    SUB("guitar.wah", "boost", "guitar.wah.boost = <0 to 127>", "The gain boost of the wah.", "wah boost",
        -1),
    SUB("guitar.wah", "auto", "guitar.wah.auto = <0 to 127>",
        "How much the playing level moves the pedal (auto-wah).", "auto-wah", -1),
    SUB("guitar.wah", "release", "guitar.wah.release = <0 to 127>", "How fast the auto-wah returns.",
        "wah release", -1),
    SUB("guitar.wah", "meter", "guitar.wah.meter", "The current level that drives the auto-wah.", "wah meter",
        -1),
    SUB("guitar", "delay", "guitar.delay.<property> = <value>", "The delay effect of the guitar.",
        "guitar delay", -1),
    SUB("guitar.delay", "amount", "guitar.delay.amount = <0 to 127>", "The level of the echoes.",
        "delay amount", 72),
    SUB("guitar.delay", "feedback", "guitar.delay.feedback = <0 to 127>",
        "How much of each echo is fed back.", "delay feedback", 73),
    SUB("guitar.delay", "time", "guitar.delay.time = <1 to 127>", "The time between echoes.", "delay time",
        74),
    SUB("guitar.delay", "modrate", "guitar.delay.modrate = <0 to 127>",
        "The rate of the delay time modulation.", "modulation rate", 76),
    SUB("guitar.delay", "moddepth", "guitar.delay.moddepth = <0 to 127>",
        "The depth of the delay time modulation.", "modulation depth", 77),
    SUB("guitar.delay", "modphase", "guitar.delay.modphase = <0 to 127>",
        "The phase between the left and right modulation.", "modulation phase", 78),

    KEY("synth", "synth.<object>.<property> = <value>",
        "The internal synthesiser of the channel; synth[<n>] picks the synthesiser of channel <n>.",
        "synthesiser"),
    SUB("synth", "gain", "synth.gain = <0 to 127>", "The output gain of the synthesiser channel.",
        "channel gain", 59),

#define OSC(n, base)                                                                                         \
    SUB("synth", "osc" #n, "synth.osc" #n ".<property> = <value>", "Oscillator " #n " of the voice.",        \
        "oscillator " #n, -1),                                                                               \
        SUB("synth.osc" #n, "mode", "osc" #n ".mode = <off|saw|triangle|pulse|square|noise|fm|auxa|auxb>",   \
            "Sets the oscillator mode/waveform.", "waveform type", base)
#define OSCREST(n, base)                                                                                     \
    SUB("synth.osc" #n, "transpose", "osc" #n ".transpose = <0 to 127>",                                     \
        "Transposes the oscillator (64 = none).", "oscillator transpose", base + 2),                         \
        SUB("synth.osc" #n, "detune", "osc" #n ".detune = <0 to 127>",                                       \
            "Detunes the oscillator (64 = none).", "oscillator detune", base + 3),                           \
        SUB("synth.osc" #n, "width", "osc" #n ".width = <0 to 127>",                                         \
            "The pulse width or shape of the waveform.", "waveform width", base + 4),                        \
        SUB("synth.osc" #n, "gain", "osc" #n ".gain = <0 to 127>", "The level of the oscillator.",           \
            "oscillator gain", base + 5)
#define RING(n, base)                                                                                        \
    SUB("synth.osc" #n, "ring", "osc" #n ".ring = <0 or 1>",                                                 \
        "Ring-modulates the oscillator with the one before it.", "ring modulation", base + 1)

    OSC(1, 2),
    OSCREST(1, 2),
    OSC(2, 8),
    RING(2, 8),
    OSCREST(2, 8),
    OSC(3, 14),
    RING(3, 14),
    OSCREST(3, 14),

#define FILTER(n, base)                                                                                      \
    SUB("synth", "filter" #n, "synth.filter" #n ".<property> = <value>", "Filter " #n " of the voice.",      \
        "filter " #n, -1),                                                                                   \
        SUB("synth.filter" #n, "mode", "filter" #n ".mode = <off|lpf|bpf|hpf|brf|apf|mooglpf|mooghpf>",      \
            "Sets the filter type.", "filter type", base),                                                   \
        SUB("synth.filter" #n, "cutoff", "filter" #n ".cutoff = <0 to 127>",                                 \
            "The cutoff frequency of the filter.", "cutoff frequency", base + 1),                            \
        SUB("synth.filter" #n, "resonance", "filter" #n ".resonance = <0 to 127>",                           \
            "The resonance of the filter.", "filter resonance", base + 2)

    FILTER(1, 20),
    FILTER(2, 23),
    SUB("synth", "filter", "synth.filter.<property> = <value>",
        "How the two filters of the voice are combined.", "filter routing", -1),
    SUB("synth.filter", "routing", "filter.routing = <single|serial|parallel>",
        "Runs one filter, both in series, or both in parallel.", "filter routing", 26),
    SUB("synth.filter", "balance", "filter.balance = <0 to 127>",
        "The balance between the two filters in parallel.", "filter balance", 27),

    SUB("synth", "distortion", "synth.distortion.<property> = <value>", "The distortion of the voice.",
        "voice distortion", -1),
    SUB("synth.distortion", "mode", "distortion.mode = <off|overdrive|hardclip|bitcrusher|...>",
        "Sets the distortion type.", "distortion type", 28),
    SUB("synth.distortion", "gain", "distortion.gain = <0 to 127>", "The input gain of the distortion.",
        "distortion gain", 29),
    SUB("synth.distortion", "param1", "distortion.param1 = <0 to 127>",
        "The first parameter of the distortion type.", "distortion parameter 1", 30),
    SUB("synth.distortion", "param2", "distortion.param2 = <0 to 127>",
        "The second parameter of the distortion type.", "distortion parameter 2", 31),

#define ENV(n, base)                                                                                         \
    SUB("synth", "env" #n, "synth.env" #n ".<property> = <value>", "Envelope " #n " of the voice.",          \
        "envelope " #n, -1),                                                                                 \
        SUB("synth.env" #n, "attack", "env" #n ".attack = <0 to 127>", "The attack time.", "attack time",    \
            base),                                                                                           \
        SUB("synth.env" #n, "decay", "env" #n ".decay = <0 to 127>", "The decay time.", "decay time",        \
            base + 1),                                                                                       \
        SUB("synth.env" #n, "sustain", "env" #n ".sustain = <0 to 127>", "The sustain level.",               \
            "sustain level", base + 2),                                                                      \
        SUB("synth.env" #n, "sustaindelta", "env" #n ".sustaindelta = <0 to 127>",                           \
            "How the level moves while sustained (64 = held).", "sustain rate", base + 3),                   \
        SUB("synth.env" #n, "release", "env" #n ".release = <0 to 127>", "The release time.",                \
            "release time", base + 4),                                                                       \
        SUB("synth.env" #n, "gain", "env" #n ".gain = <0 to 127>", "The output level.", "envelope gain",     \
            base + 5)

    ENV(1, 32),
    ENV(2, 38),

#define LFO(n, base)                                                                                         \
    SUB("synth", "lfo" #n, "synth.lfo" #n ".<property> = <value>",                                           \
        "Low-frequency oscillator " #n " of the voice.", "LFO " #n, -1),                                     \
        SUB("synth.lfo" #n, "mode", "lfo" #n ".mode = <saw|triangle|pulse|sine|random>",                     \
            "Sets the LFO waveform.", "LFO waveform", base),                                                 \
        SUB("synth.lfo" #n, "sync", "lfo" #n ".sync = <0 to 2>",                                             \
            "Restarts the LFO with each note, or keeps it free running.", "LFO sync", base + 1),             \
        SUB("synth.lfo" #n, "oneshot", "lfo" #n ".oneshot = <0 to 2>",                                       \
            "Runs the LFO once per note instead of repeating.", "one-shot", base + 2),                       \
        SUB("synth.lfo" #n, "rate", "lfo" #n ".rate = <0 to 127>", "The speed of the LFO.", "LFO rate",      \
            base + 3),                                                                                       \
        SUB("synth.lfo" #n, "phase", "lfo" #n ".phase = <0 to 127>", "The starting phase of the LFO.",       \
            "LFO phase", base + 4),                                                                          \
        SUB("synth.lfo" #n, "polarity", "lfo" #n ".polarity = <positive|negative|bipolar>",                  \
            "The range of the LFO's output.", "LFO polarity", base + 5),                                     \
        SUB("synth.lfo" #n, "gain", "lfo" #n ".gain = <0 to 127>", "The output level of the LFO.",           \
            "LFO gain", base + 6)

    LFO(1, 44),
    LFO(2, 51),

    SUB("synth", "mixer", "synth.mixer.<property> = <value>",
        "The channel stage of the synthesiser: sends and channel effects.", "channel mixer", -1),
    SUB("synth.mixer", "auxarcv", "mixer.auxarcv = <0 to 127>", "How much of aux bus A the channel receives.",
        "aux A receive", 60),
    SUB("synth.mixer", "auxasnd", "mixer.auxasnd = <0 to 127>",
        "How much of the channel is sent to aux bus A.", "aux A send", 62),
    SUB("synth.mixer", "auxbrcv", "mixer.auxbrcv = <0 to 127>", "How much of aux bus B the channel receives.",
        "aux B receive", 61),
    SUB("synth.mixer", "auxbsnd", "mixer.auxbsnd = <0 to 127>",
        "How much of the channel is sent to aux bus B.", "aux B send", 63),
    SUB("synth.mixer", "reverb", "mixer.reverb = <0 to 127>", "The reverb send of the channel.",
        "reverb send", 64),
    SUB("synth.mixer", "delay", "mixer.delay = <0 to 127>", "The delay send of the channel.", "delay send",
        65),
    SUB("synth.mixer", "routing", "mixer.routing = <0 or 1>",
        "Runs the distortion before or after the channel's delay.", "effect order", 66),
    SUB("synth.mixer", "bassboost", "mixer.bassboost = <0 to 127>", "Boosts the low frequencies.",
        "bass boost", 67),
    SUB("synth.mixer", "distortion", "mixer.distortion.<property> = <value>",
        "The distortion of the channel stage.", "channel distortion", -1),
    SUB("synth.mixer.distortion", "mode", "mixer.distortion.mode = <off|overdrive|hardclip|...>",
        "Sets the channel distortion type.", "distortion type", 68),
    SUB("synth.mixer.distortion", "gain", "mixer.distortion.gain = <0 to 127>",
        "The input gain of the channel distortion.", "distortion gain", 69),
    SUB("synth.mixer.distortion", "param1", "mixer.distortion.param1 = <0 to 127>",
        "The first parameter of the channel distortion.", "distortion parameter 1", 70),
    SUB("synth.mixer.distortion", "param2", "mixer.distortion.param2 = <0 to 127>",
        "The second parameter of the channel distortion.", "distortion parameter 2", 71),

    SUB("synth", "delay", "synth.delay.<property> = <value>", "The delay effect of the channel.",
        "channel delay", -1),
    SUB("synth.delay", "amount", "delay.amount = <0 to 127>", "The level of the echoes.", "delay amount", 72),
    SUB("synth.delay", "feedback", "delay.feedback = <0 to 127>", "How much of each echo is fed back.",
        "delay feedback", 73),
    SUB("synth.delay", "time0", "delay.time0 = <1 to 127>", "The delay time of the left side.",
        "left delay time", 74),
    SUB("synth.delay", "time1", "delay.time1 = <1 to 127>", "The delay time of the right side.",
        "right delay time", 75),
    SUB("synth.delay", "modrate", "delay.modrate = <0 to 127>", "The rate of the delay time modulation.",
        "modulation rate", 76),
    SUB("synth.delay", "moddepth", "delay.moddepth = <0 to 127>", "The depth of the delay time modulation.",
        "modulation depth", 77),
    SUB("synth.delay", "modphase", "delay.modphase = <0 to 127>",
        "The phase between the left and right modulation.", "modulation phase", 78),

    SUB("synth", "compressor", "synth.compressor.<property> = <value>", "The compressor of the channel.",
        "channel compressor", -1),
    SUB("synth.compressor", "mode", "compressor.mode = <off|peak|rms>",
        "Sets how the compressor measures the level.", "compressor mode", 79),
    SUB("synth.compressor", "stereo", "compressor.stereo = <0 or 1>",
        "Compresses both sides together or each on its own.", "stereo link", 80),
    SUB("synth.compressor", "autogain", "compressor.autogain = <0 or 1>",
        "Raises the output by the gain that compression takes away.", "automatic gain", 81),
    SUB("synth.compressor", "lookahead", "compressor.lookahead = <0 to 10>",
        "How far ahead the compressor looks, in milliseconds.", "look-ahead", 82),
    SUB("synth.compressor", "threshold", "compressor.threshold = <0 to 127>",
        "The level above which the compressor acts.", "threshold", 83),
    SUB("synth.compressor", "ratio", "compressor.ratio = <0 to 127>",
        "How strongly the level above the threshold is reduced.", "ratio", 84),
    SUB("synth.compressor", "attack", "compressor.attack = <0 to 127>", "How fast the compressor reacts.",
        "attack time", 85),
    SUB("synth.compressor", "release", "compressor.release = <0 to 127>", "How fast the compressor lets go.",
        "release time", 86),
    SUB("synth.compressor", "gain", "compressor.gain = <0 to 127>", "The output gain of the compressor.",
        "compressor gain", 87),
};

} // namespace Qx
