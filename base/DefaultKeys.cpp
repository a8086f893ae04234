// The default key bindings of the live tree and of the extended tree.
#include "base/PelornCommandScheme.h"

namespace Qx {

namespace {
// A binding with no typed character, as the table writes it.
PelornKeyCode key(const char* text, int repeat = 0)
{
    // The text holds modifiers joined by hyphens and then the key's name, as in "Cmd-Shift-v" or
    // "NumPad /"; the key itself may be a hyphen, as in "Ctrl--". The repeat count goes into the
    // parse with the text, and it tells apart rows that share a chord: F8 stands in the first
    // table with repeat 1 for Reset and with repeat 0 for Stop. Rows that leave the argument out
    // get 0.
    PelornKeyCode k = PelornKeyCode::fromString(text, repeat);
    // This has to follow the parse, because it replaces whatever typed character fromString left
    // in the code. It is the one difference between this helper and typedKey with repeat 0, so
    // choosing between the two in a table row decides whether the binding carries a typed
    // character.
    k.typed = PelornKeyCode::kNoTyped;
    return k;
}
// A binding whose typed character is its character.
PelornKeyCode typedKey(const char* text)
{
    // Keeps the typed character that fromString sets, where key() would overwrite it with
    // kNoTyped. The first table uses it for punctuation such as "$", "?", "<" and "]", while its
    // letter, digit and function key rows use key(). The repeat is fixed at 0, so a typed binding
    // that needs another count cannot be written with this helper.
    return PelornKeyCode::fromString(text, 0);
}
} // namespace

// Neither column is unique: OpenProject has both Cmd-o and F9, and Cmd-a serves both SelectChannel
// and SelectAll, so a lookup by chord or by command must allow for several rows. The array size
// comes from kDefaultKeys, which has to change along with the rows: one row too many does not
// compile, and a missing one leaves an empty entry at the end. The trailing numbers are the row
// indices, here 0 to 153, and need renumbering after an insertion. Escapes such as "\247" each put
// a single byte into the string, whatever the encoding of the source text.
const PelornCommandKey defaultKeys[kDefaultKeys] = {
    {"HelpKeyboard", key("Cmd-k"), 1},                                        // 0
    {"HelpContext", key("Cmd-h"), 1},                                         // 1
    {"Quit", key("Cmd-q"), 0},                                                // 2
    {"Copy", key("Cmd-c"), 1},                                                // 3
    {"Cut", key("Cmd-x"), 1},                                                 // 4
    {"Paste", key("Cmd-v"), 1},                                               // 5
    {"PatternEditor.Pattern.Mix", key("Cmd-m"), 1},                           // 6
    {"PatternEditor.Pattern.Overwrite", key("Cmd-Alt-v"), 1},                 // 7
    {"PatternEditor.Pattern.OverwriteHighlights", key("Cmd-Shift-v"), 1},     // 8
    {"PatternEditor.Pattern.PasteExternal", key("Cmd-Shift-v"), 1},           // 9
    {"PatternEditor.Pattern.SelectChannel", key("Cmd-a"), 1},                 // 10
    {"PatternEditor.Pattern.SelectAll", key("Cmd-a"), 1},                     // 11
    {"PatternEditor.Pattern.SelectionStart", key("Alt-b"), 1},                // 12
    {"PatternEditor.Pattern.SelectionEnd", key("Alt-e"), 1},                  // 13
    {"PatternEditor.Pattern.SelectBlock", key("Cmd-b"), 1},                   // 14
    {"PatternEditor.Pattern.SelectBlock", key("Cmd-d"), 1},                   // 15
    {"PatternEditor.Pattern.SelectNone", key("Cmd-u"), 1},                    // 16
    {"PatternEditor.Pattern.SelectionSwap", key("Cmd-y"), 1},                 // 17
    {"NewProject", key("Cmd-n"), 1},                                          // 18
    {"OpenProject", key("Cmd-o"), 1},                                         // 19
    {"SaveProject", key("Cmd-s"), 1},                                         // 20
    {"SaveProjectAs", key("Cmd-Shift-s"), 1},                                 // 21
    {"PatternEditor.Undo", key("Cmd-z"), 1},                                  // 22
    {"PatternEditor.Redo", key("Cmd-Shift-z"), 1},                            // 23
    {"PatternEditor.CommandHistory", key("Cmd-Ctrl-z"), 1},                   // 24
    {"PatternEditor.ToggleLog", key("Cmd-l"), 1},                             // 25
    {"OpenProject", key("F9"), 0},                                            // 26
    {"SaveProjectAs", key("F10"), 0},                                         // 27
    {"PlaySong", key("F5"), 0},                                               // 28
    {"PlayVideo", key("Ctrl-F5"), 0},                                         // 29
    {"PlayVideo", key("Shift-F5"), 0},                                        // 30
    {"PlayPattern", key("F6"), 1},                                            // 31
    {"PlayPatternFromCursor", key("Ctrl-F6"), 1},                             // 32
    {"PlayFromCursor", key("F7"), 0},                                         // 33
    {"Reset", key("F8", 1), 0},                                               // 34
    {"Stop", key("F8"), 0},                                                   // 35
    {"PatternEditor.PlayPattern", key("Alt-Space"), 1},                       // 36
    {"PatternEditor.PlayPatternFromCursor", key("Space"), 1},                 // 37
    {"Reset", key("Ctrl-Space", 1), 0},                                       // 38
    {"Stop", key("Ctrl-Space"), 0},                                           // 39
    {"PatternEditor", key("F2"), 0},                                          // 40
    {"PatternEditor.Channels", key("F3"), 0},                                 // 41
    {"BaseOctaveDown", key("NumPad /"), 1},                                   // 42
    {"BaseOctaveUp", key("NumPad *"), 1},                                     // 43
    {"BaseOctaveDown", key("Ctrl--"), 1},                                     // 44
    {"BaseOctaveUp", key("Ctrl-="), 1},                                       // 45
    {"PatternEditor.PatternOptions", key("F2"), 1},                           // 46
    {"PatternEditor.PatternBrowser", key("Escape"), 0},                       // 47
    {"PatternEditor.PatternImages", typedKey("$"), 1},                        // 48
    {"PatternEditor.Mute", key("Alt-9"), 1},                                  // 49
    {"PatternEditor.Mute", key("Alt-m"), 1},                                  // 50
    {"PatternEditor.Solo", key("Alt-0"), 1},                                  // 51
    {"PatternEditor.Solo", key("Alt-Shift-m"), 1},                            // 52
    {"PatternEditor.MuteChannel1", key("Alt-1"), 1},                          // 53
    {"PatternEditor.MuteChannel2", key("Alt-2"), 1},                          // 54
    {"PatternEditor.MuteChannel3", key("Alt-3"), 1},                          // 55
    {"PatternEditor.MuteChannel4", key("Alt-4"), 1},                          // 56
    {"PatternEditor.MuteChannel5", key("Alt-5"), 1},                          // 57
    {"PatternEditor.MuteChannel6", key("Alt-6"), 1},                          // 58
    {"PatternEditor.MuteChannel7", key("Alt-7"), 1},                          // 59
    {"PatternEditor.MuteChannel8", key("Alt-8"), 1},                          // 60
    {"PatternEditor.UndoCheckpoint", key("Alt-Back"), 1},                     // 61
    {"PatternEditor.InstrumentUp", typedKey(">"), 1},                         // 62
    {"PatternEditor.InstrumentDown", typedKey("<"), 1},                       // 63
    {"PatternEditor.CentraliseCursor", key("Alt-c"), 1},                      // 64
    {"PatternEditor.FollowPattern", key("Ctrl-f"), 1},                        // 65
    {"PatternEditor.ToggleInfoBar", typedKey("?"), 1},                        // 66
    {"PatternEditor.BaseOctaveMenu", key("Alt-o"), 1},                        // 67
    {"PatternEditor.MidiInMode", key("Ctrl-Alt-m"), 1},                       // 68
    {"PatternEditor.InstrumentToChannel", key("Alt-Shift-i"), 1},             // 69
    {"PatternEditor.NextPattern", typedKey("]"), 1},                          // 70
    {"PatternEditor.PreviousPattern", typedKey("["), 1},                      // 71
    {"PatternEditor.PickUpInstrumentNote", key("Shift-Enter"), 1},            // 72
    {"PatternEditor.Pattern.PickUpNote", key("Shift-Enter"), 1},              // 73
    {"PatternEditor.Pattern.NoteInsert", key("Enter"), 1},                    // 74
    {"PatternEditor.Pattern.RowInsert", key("Alt-Enter"), 1},                 // 75
    {"PatternEditor.Pattern.NoteInsert", key("Insert"), 1},                   // 76
    {"PatternEditor.Pattern.RowInsert", key("Alt-Insert"), 1},                // 77
    {"PatternEditor.ToggleZoom", key("\\"), 1},                               // 78
    {"PatternEditor.Pattern.TransposeUp", key("Alt-q"), 1},                   // 79
    {"PatternEditor.Pattern.TransposeDown", key("Alt-a"), 1},                 // 80
    {"PatternEditor.Pattern.TransposeUpOctave", key("Alt-Shift-q"), 1},       // 81
    {"PatternEditor.Pattern.TransposeDownOctave", key("Alt-Shift-a"), 1},     // 82
    {"PatternEditor.Pattern.DoubleSelection", key("Alt-d"), 1},               // 83
    {"PatternEditor.Pattern.HalveSelection", key("Alt-h"), 1},                // 84
    {"PatternEditor.Pattern.CycleEditMode", typedKey("`"), 1},                // 85
    {"PatternEditor.Pattern.CycleEditMode", typedKey("'"), 1},                // 86
    {"PatternEditor.Pattern.CycleEditMode", typedKey("\264"), 1},             // 87
    {"PatternEditor.Pattern.EditAnnotation", typedKey("\""), 1},              // 88
    {"PatternEditor.Pattern.CopyAudio", key("Ctrl-Shift-c"), 1},              // 89
    {"PatternEditor.OpenFormula", key("="), 1},                               // 90
    {"PatternEditor.SelectionFormula", key("Shift-="), 1},                    // 91
    {"PatternEditor.ShowFormula", key("Alt-Shift-="), 1},                     // 92
    {"PatternEditor.EditMacros", key("Ctrl-Shift-="), 1},                     // 93
    {"PatternEditor.EditEvents", key("Cmd-="), 1},                            // 94
    {"PatternEditor.Pattern.ClearFormula", key("Ctrl-Alt-Shift-=", 2), 1},    // 95
    {"PatternEditor.OpenFormula", key("\247"), 1},                            // 96
    {"PatternEditor.SelectionFormula", key("Shift-\247"), 1},                 // 97
    {"PatternEditor.ShowFormula", key("Alt-Shift-\261"), 1},                  // 98
    {"PatternEditor.EditMacros", key("Ctrl-Shift-\247"), 1},                  // 99
    {"PatternEditor.EditEvents", key("Cmd-\247"), 1},                         // 100
    {"PatternEditor.Pattern.ApplyFormula", key("Ctrl-Alt-\247"), 1},          // 101
    {"PatternEditor.Pattern.ClearFormula", key("Ctrl-Alt-Shift-\247", 2), 1}, // 102
    {"PatternEditor.OpenFormula", key("\241"), 1},                            // 103
    {"PatternEditor.SelectionFormula", key("Shift-\241"), 1},                 // 104
    {"PatternEditor.ShowFormula", key("Alt-Shift-\241"), 1},                  // 105
    {"PatternEditor.EditMacros", key("Ctrl-Shift-\241"), 1},                  // 106
    {"PatternEditor.EditEvents", key("Cmd-\241"), 1},                         // 107
    {"PatternEditor.Pattern.ApplyFormula", key("Ctrl-Alt-\241"), 1},          // 108
    {"PatternEditor.Pattern.ClearFormula", key("Alt-\241"), 1},               // 109
    {"PatternEditor.OpenFormula", key("\254"), 1},                            // 110
    {"PatternEditor.SelectionFormula", key("Shift-\254"), 1},                 // 111
    {"PatternEditor.ShowFormula", key("Alt-Shift-\254"), 1},                  // 112
    {"PatternEditor.EditMacros", key("Ctrl-Shift-\254"), 1},                  // 113
    {"PatternEditor.EditEvents", key("Cmd-\254"), 1},                         // 114
    {"PatternEditor.Pattern.ApplyFormula", key("Ctrl-Alt-\254"), 1},          // 115
    {"PatternEditor.Pattern.ClearFormula", key("Alt-\254"), 1},               // 116
    {"PatternEditor.ShowDependencies", key("Ctrl-d"), 1},                     // 117
    {"PatternEditor.Pattern.NoteEntry.C-0", key("z"), 1},                     // 118
    {"PatternEditor.Pattern.NoteEntry.C#0", key("s"), 1},                     // 119
    {"PatternEditor.Pattern.NoteEntry.D-0", key("x"), 1},                     // 120
    {"PatternEditor.Pattern.NoteEntry.D#0", key("d"), 1},                     // 121
    {"PatternEditor.Pattern.NoteEntry.E-0", key("c"), 1},                     // 122
    {"PatternEditor.Pattern.NoteEntry.F-0", key("v"), 1},                     // 123
    {"PatternEditor.Pattern.NoteEntry.F#0", key("g"), 1},                     // 124
    {"PatternEditor.Pattern.NoteEntry.G-0", key("b"), 1},                     // 125
    {"PatternEditor.Pattern.NoteEntry.G#0", key("h"), 1},                     // 126
    {"PatternEditor.Pattern.NoteEntry.A-0", key("n"), 1},                     // 127
    {"PatternEditor.Pattern.NoteEntry.A#0", key("j"), 1},                     // 128
    {"PatternEditor.Pattern.NoteEntry.B-0", key("m"), 1},                     // 129
    {"PatternEditor.Pattern.NoteEntry.C-1", key("q"), 1},                     // 130
    {"PatternEditor.Pattern.NoteEntry.C#1", key("2"), 1},                     // 131
    {"PatternEditor.Pattern.NoteEntry.D-1", key("w"), 1},                     // 132
    {"PatternEditor.Pattern.NoteEntry.D#1", key("3"), 1},                     // 133
    {"PatternEditor.Pattern.NoteEntry.E-1", key("e"), 1},                     // 134
    {"PatternEditor.Pattern.NoteEntry.F-1", key("r"), 1},                     // 135
    {"PatternEditor.Pattern.NoteEntry.F#1", key("5"), 1},                     // 136
    {"PatternEditor.Pattern.NoteEntry.G-1", key("t"), 1},                     // 137
    {"PatternEditor.Pattern.NoteEntry.G#1", key("6"), 1},                     // 138
    {"PatternEditor.Pattern.NoteEntry.A-1", key("y"), 1},                     // 139
    {"PatternEditor.Pattern.NoteEntry.A#1", key("7"), 1},                     // 140
    {"PatternEditor.Pattern.NoteEntry.B-1", key("u"), 1},                     // 141
    {"PatternEditor.Pattern.NoteEntry.C-2", key("i"), 1},                     // 142
    {"PatternEditor.Pattern.NoteEntry.C#2", key("9"), 1},                     // 143
    {"PatternEditor.Pattern.NoteEntry.D-2", key("o"), 1},                     // 144
    {"PatternEditor.Pattern.NoteEntry.D#2", key("0"), 1},                     // 145
    {"PatternEditor.Pattern.NoteEntry.E-2", key("p"), 1},                     // 146
    {"PatternEditor.Pattern.NoteEntry.NoteClear", typedKey("."), 1},          // 147
    {"PatternEditor.Pattern.NoteEntry.NoteMask", typedKey(","), 1},           // 148
    {"PatternEditor.Pattern.NoteEntry.NoteOff", typedKey("`"), 1},            // 149
    {"PatternEditor.Pattern.NoteEntry.NoteCut", key("1"), 1},                 // 150
    {"PatternEditor.Pattern.NoteEntry.NoteDitto", key("Shift-1"), 1},         // 151
    {"PatternEditor.Pattern.NoteEntry.NoteAudition", key("4"), 1},            // 152
    {"PatternEditor.Pattern.NoteEntry.RowAudition", key("8"), 1},             // 153
};

// The extended contexts' bindings: cursor keys, tab order and the note keys per context.
const PelornCommandKey defaultKeys2[kDefaultKeys2] = {
    // root
    {"BringToFront", key("F11"), 1},
    {"BringToFront", key("Ctrl-F11"), 1},
    {"Exit", key("Cmd-w"), 1},
    {"PreviousControl", key("Shift-Tab"), 1},
    {"NextControl", key("Tab"), 1},
    {"CapsLock", key("Caps Lock"), 1},
    {"NumLock", key("Num Lock"), 1},
    {"ScrollLock", key("Scroll Lock"), 1},
    {"ToggleHelpBar", key("Ctrl-F1"), 1},
    {"KeyboardMode", key("Ctrl-k"), 1},
    {"AlwaysOnTop", key("Ctrl-t"), 1},
    // PatternEditor.Pattern
    {"PatternEditor.Pattern.CursorLeft", key("Left"), 1},
    {"PatternEditor.Pattern.CursorRight", key("Right"), 1},
    {"PatternEditor.Pattern.CursorUp", key("Up"), 1},
    {"PatternEditor.Pattern.CursorDown", key("Down"), 1},
    {"PatternEditor.Pattern.CursorPageLeft", key("Alt-Left"), 1},
    {"PatternEditor.Pattern.CursorPageRight", key("Alt-Right"), 1},
    {"PatternEditor.Pattern.CursorPageUp", key("Page Up"), 1},
    {"PatternEditor.Pattern.CursorPageDown", key("Page Down"), 1},
    {"PatternEditor.Pattern.CursorHome", key("Home"), 1},
    {"PatternEditor.Pattern.CursorEnd", key("End"), 1},
    {"PatternEditor.Pattern.CursorLeft1", key("Ctrl-Left"), 1},
    {"PatternEditor.Pattern.CursorRight1", key("Ctrl-Right"), 1},
    {"PatternEditor.Pattern.CursorUp1", key("Ctrl-Up"), 1},
    {"PatternEditor.Pattern.CursorDown1", key("Ctrl-Down"), 1},
    {"PatternEditor.Pattern.SelectLeft", key("Shift-Left"), 1},
    {"PatternEditor.Pattern.SelectRight", key("Shift-Right"), 1},
    {"PatternEditor.Pattern.SelectUp", key("Shift-Up"), 1},
    {"PatternEditor.Pattern.SelectDown", key("Shift-Down"), 1},
    {"PatternEditor.Pattern.SelectPageUp", key("Shift-Page Up"), 1},
    {"PatternEditor.Pattern.SelectPageDown", key("Shift-Page Down"), 1},
    {"PatternEditor.Pattern.SelectHome", key("Shift-Home"), 1},
    {"PatternEditor.Pattern.SelectEnd", key("Shift-End"), 1},
    {"PatternEditor.Pattern.SelectLeft1", key("Ctrl-Shift-Left"), 1},
    {"PatternEditor.Pattern.SelectRight1", key("Ctrl-Shift-Right"), 1},
    {"PatternEditor.Pattern.SelectUp1", key("Ctrl-Shift-Up"), 1},
    {"PatternEditor.Pattern.SelectDown1", key("Ctrl-Shift-Down"), 1},
    {"PatternEditor.Pattern.ScrollLeft", key("Cmd-Left"), 1},
    {"PatternEditor.Pattern.ScrollRight", key("Cmd-Right"), 1},
    {"PatternEditor.Pattern.ScrollUp", key("Cmd-Up"), 1},
    {"PatternEditor.Pattern.ScrollDown", key("Cmd-Down"), 1},
    {"PatternEditor.Pattern.NoteDelete", key("Delete"), 1},
    {"PatternEditor.Pattern.NoteBackSpace", key("Back"), 1},
    {"PatternEditor.Pattern.NoteErase", key("Shift-Delete"), 1},
    {"PatternEditor.Pattern.RowDelete", key("Alt-Delete"), 1},
    {"PatternEditor.Pattern.RowBackSpace", key("Alt-Back"), 1},
    {"PatternEditor.Pattern.RepeatEntry", key("Tab"), 1},
    {"PatternEditor.Pattern.NoteClear", key("."), 1},
    {"PatternEditor.Pattern.NoteMask", key(","), 1},
    {"PatternEditor.Pattern.SetCursorIncrement0", key("Ctrl-0"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement1", key("Ctrl-1"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement2", key("Ctrl-2"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement3", key("Ctrl-3"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement4", key("Ctrl-4"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement5", key("Ctrl-5"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement6", key("Ctrl-6"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement7", key("Ctrl-7"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement8", key("Ctrl-8"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement9", key("Ctrl-9"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement10", key("Ctrl-Alt-0"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement11", key("Ctrl-Alt-1"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement12", key("Ctrl-Alt-2"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement13", key("Ctrl-Alt-3"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement14", key("Ctrl-Alt-4"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement15", key("Ctrl-Alt-5"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement16", key("Ctrl-Alt-6"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement17", key("Ctrl-Alt-7"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement18", key("Ctrl-Alt-8"), 1},
    {"PatternEditor.Pattern.SetCursorIncrement19", key("Ctrl-Alt-9"), 1},
    // PatternEditor.Pattern.NoteEntry
    {"PatternEditor.Pattern.NoteEntry.NoteAudition", key("Ctrl-4"), 1},
    {"PatternEditor.Pattern.NoteEntry.RowAudition", key("Ctrl-8"), 1},
    // SampleList
    {"SampleList.SampleUp", key("Alt-Up"), 1},
    {"SampleList.SampleDown", key("Alt-Down"), 1},
    // InstrumentList
    {"InstrumentList.InstrumentUp", key("Alt-Up"), 1},
    {"InstrumentList.InstrumentDown", key("Alt-Down"), 1},
    // InstrumentList.Keymap
    {"InstrumentList.Keymap.CursorLeft", key("Left"), 1},
    {"InstrumentList.Keymap.CursorRight", key("Right"), 1},
    {"InstrumentList.Keymap.CursorUp", key("Up"), 1},
    {"InstrumentList.Keymap.CursorDown", key("Down"), 1},
    {"InstrumentList.Keymap.CursorPageLeft", key("Alt-Left"), 1},
    {"InstrumentList.Keymap.CursorPageRight", key("Alt-Right"), 1},
    {"InstrumentList.Keymap.CursorPageUp", key("Page Up"), 1},
    {"InstrumentList.Keymap.CursorPageDown", key("Page Down"), 1},
    {"InstrumentList.Keymap.CursorHome", key("Home"), 1},
    {"InstrumentList.Keymap.CursorEnd", key("End"), 1},
    {"InstrumentList.Keymap.CursorLeft1", key("Ctrl-Left"), 1},
    {"InstrumentList.Keymap.CursorRight1", key("Ctrl-Right"), 1},
    {"InstrumentList.Keymap.CursorUp1", key("Ctrl-Up"), 1},
    {"InstrumentList.Keymap.CursorDown1", key("Ctrl-Down"), 1},
    {"InstrumentList.Keymap.SelectLeft", key("Shift-Left"), 1},
    {"InstrumentList.Keymap.SelectRight", key("Shift-Right"), 1},
    {"InstrumentList.Keymap.SelectUp", key("Shift-Up"), 1},
    {"InstrumentList.Keymap.SelectDown", key("Shift-Down"), 1},
    {"InstrumentList.Keymap.SelectPageUp", key("Shift-Page Up"), 1},
    {"InstrumentList.Keymap.SelectPageDown", key("Shift-Page Down"), 1},
    {"InstrumentList.Keymap.SelectHome", key("Shift-Home"), 1},
    {"InstrumentList.Keymap.SelectEnd", key("Shift-End"), 1},
    {"InstrumentList.Keymap.SelectLeft1", key("Ctrl-Shift-Left"), 1},
    {"InstrumentList.Keymap.SelectRight1", key("Ctrl-Shift-Right"), 1},
    {"InstrumentList.Keymap.SelectUp1", key("Ctrl-Shift-Up"), 1},
    {"InstrumentList.Keymap.SelectDown1", key("Ctrl-Shift-Down"), 1},
    {"InstrumentList.Keymap.ScrollLeft", key("Cmd-Left"), 1},
    {"InstrumentList.Keymap.ScrollRight", key("Cmd-Right"), 1},
    {"InstrumentList.Keymap.ScrollUp", key("Cmd-Up"), 1},
    {"InstrumentList.Keymap.ScrollDown", key("Cmd-Down"), 1},
    {"InstrumentList.Keymap.NoteDelete", key("Delete"), 1},
    {"InstrumentList.Keymap.NoteBackSpace", key("Back"), 1},
    {"InstrumentList.Keymap.NoteErase", key("Shift-Delete"), 1},
    {"InstrumentList.Keymap.RowDelete", key("Alt-Delete"), 1},
    {"InstrumentList.Keymap.RowBackSpace", key("Alt-Back"), 1},
    {"InstrumentList.Keymap.RepeatEntry", key("Tab"), 1},
    {"InstrumentList.Keymap.NoteClear", key("."), 1},
    {"InstrumentList.Keymap.NoteMask", key(","), 1},
    {"InstrumentList.Keymap.SetCursorIncrement0", key("Ctrl-0"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement1", key("Ctrl-1"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement2", key("Ctrl-2"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement3", key("Ctrl-3"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement4", key("Ctrl-4"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement5", key("Ctrl-5"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement6", key("Ctrl-6"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement7", key("Ctrl-7"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement8", key("Ctrl-8"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement9", key("Ctrl-9"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement10", key("Ctrl-Alt-0"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement11", key("Ctrl-Alt-1"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement12", key("Ctrl-Alt-2"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement13", key("Ctrl-Alt-3"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement14", key("Ctrl-Alt-4"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement15", key("Ctrl-Alt-5"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement16", key("Ctrl-Alt-6"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement17", key("Ctrl-Alt-7"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement18", key("Ctrl-Alt-8"), 1},
    {"InstrumentList.Keymap.SetCursorIncrement19", key("Ctrl-Alt-9"), 1},
    {"InstrumentList.Keymap.ToggleAudition", key("Ctrl-Enter"), 1},
    {"InstrumentList.Keymap.TransposeUp", key("Alt-q"), 1},
    {"InstrumentList.Keymap.TransposeDown", key("Alt-a"), 1},
    {"InstrumentList.Keymap.SelectAll", key("Cmd-a"), 1},
    // InstrumentList.Keymap.NoteEntry
    {"InstrumentList.Keymap.NoteEntry.C-0", key("z"), 1},
    {"InstrumentList.Keymap.NoteEntry.C#0", key("s"), 1},
    {"InstrumentList.Keymap.NoteEntry.D-0", key("x"), 1},
    {"InstrumentList.Keymap.NoteEntry.D#0", key("d"), 1},
    {"InstrumentList.Keymap.NoteEntry.E-0", key("c"), 1},
    {"InstrumentList.Keymap.NoteEntry.F-0", key("v"), 1},
    {"InstrumentList.Keymap.NoteEntry.F#0", key("g"), 1},
    {"InstrumentList.Keymap.NoteEntry.G-0", key("b"), 1},
    {"InstrumentList.Keymap.NoteEntry.G#0", key("h"), 1},
    {"InstrumentList.Keymap.NoteEntry.A-0", key("n"), 1},
    {"InstrumentList.Keymap.NoteEntry.A#0", key("j"), 1},
    {"InstrumentList.Keymap.NoteEntry.B-0", key("m"), 1},
    {"InstrumentList.Keymap.NoteEntry.C-1", key("q"), 1},
    {"InstrumentList.Keymap.NoteEntry.C#1", key("2"), 1},
    {"InstrumentList.Keymap.NoteEntry.D-1", key("w"), 1},
    {"InstrumentList.Keymap.NoteEntry.D#1", key("3"), 1},
    {"InstrumentList.Keymap.NoteEntry.E-1", key("e"), 1},
    {"InstrumentList.Keymap.NoteEntry.F-1", key("r"), 1},
    {"InstrumentList.Keymap.NoteEntry.F#1", key("5"), 1},
    {"InstrumentList.Keymap.NoteEntry.G-1", key("t"), 1},
    {"InstrumentList.Keymap.NoteEntry.G#1", key("6"), 1},
    {"InstrumentList.Keymap.NoteEntry.A-1", key("y"), 1},
    {"InstrumentList.Keymap.NoteEntry.A#1", key("7"), 1},
    {"InstrumentList.Keymap.NoteEntry.B-1", key("u"), 1},
    {"InstrumentList.Keymap.NoteEntry.C-2", key("i"), 1},
    {"InstrumentList.Keymap.NoteEntry.C#2", key("9"), 1},
    {"InstrumentList.Keymap.NoteEntry.D-2", key("o"), 1},
    {"InstrumentList.Keymap.NoteEntry.D#2", key("0"), 1},
    {"InstrumentList.Keymap.NoteEntry.E-2", key("p"), 1},
    {"InstrumentList.Keymap.NoteEntry.NoteOff", key("`"), 1},
    {"InstrumentList.Keymap.NoteEntry.NoteCut", key("1"), 1},
    {"InstrumentList.Keymap.NoteEntry.NoteDitto", key("Shift-1"), 1},
    {"InstrumentList.Keymap.NoteEntry.NoteAudition", key("4"), 1},
    {"InstrumentList.Keymap.NoteEntry.RowAudition", key("8"), 1},
    {"InstrumentList.Keymap.NoteEntry.NoteClear", key("Delete"), 1},
    {"InstrumentList.Keymap.NoteEntry.NoteMask", key("Ctrl-m"), 1},
    {"InstrumentList.Keymap.NoteEntry.C-1", key(","), 1},
    {"InstrumentList.Keymap.NoteEntry.C#1", key("l"), 1},
    {"InstrumentList.Keymap.NoteEntry.D-1", key("."), 1},
    {"InstrumentList.Keymap.NoteEntry.D#1", key(";"), 1},
    // InfoPage
    {"InfoPage.CursorUp", key("Up"), 1},
    {"InfoPage.CursorDown", key("Down"), 1},
    // OrderList.Order
    {"OrderList.Order.CursorUp", key("Up"), 1},
    {"OrderList.Order.CursorDown", key("Down"), 1},
    {"OrderList.Order.CursorLeft", key("Left"), 1},
    {"OrderList.Order.CursorRight", key("Right"), 1},
    {"OrderList.Order.CursorPageUp", key("Page Up"), 1},
    {"OrderList.Order.CursorPageDown", key("Page Down"), 1},
    {"OrderList.Order.CursorHome", key("Home"), 1},
    {"OrderList.Order.CursorEnd", key("End"), 1},
    {"OrderList.Order.Insert", key("Insert"), 1},
    {"OrderList.Order.Delete", key("Delete"), 1},
    {"OrderList.Order.Delete", key("Back"), 1},
    {"OrderList.Order.OrderMarker", key("+"), 1},
    {"OrderList.Order.OrderEnd", key("-"), 1},
    {"OrderList.Order.OrderPlus1", key("="), 1},
    {"OrderList.Order.OrderRepeat", key("r"), 1},
    {"OrderList.Order.GoToPattern", key("Return"), 1},
    {"OrderList.Order.DataEntry", key("Enter"), 1},
    // OrderList.Channel
    {"OrderList.Channel.CursorLeft", key("Left"), 1},
    {"OrderList.Channel.CursorRight", key("Right"), 1},
    {"OrderList.Channel.CursorHome", key("Home"), 1},
    {"OrderList.Channel.CursorEnd", key("End"), 1},
    {"OrderList.Channel.Delete", key("Delete"), 1},
    {"OrderList.Channel.Backspace", key("Back"), 1},
    {"OrderList.Channel.DataEntry", key("Return"), 1},
    {"OrderList.Channel.NextControl", key("Tab"), 1},
    {"OrderList.Channel.PreviousControl", key("Shift-Tab"), 1},
    {"OrderList.Channel.Paste", key("Cmd-v"), 1},
    {"OrderList.Channel.Insert", key("Insert"), 1},
    // Preferences.OutputMode
    {"Preferences.OutputMode.CursorLeft", key("Left"), 1},
    {"Preferences.OutputMode.CursorRight", key("Right"), 1},
    {"Preferences.OutputMode.CursorHome", key("Home"), 1},
    {"Preferences.OutputMode.CursorEnd", key("End"), 1},
    {"Preferences.OutputMode.Delete", key("Delete"), 1},
    {"Preferences.OutputMode.Backspace", key("Back"), 1},
    {"Preferences.OutputMode.DataEntry", key("Return"), 1},
    {"Preferences.OutputMode.NextControl", key("Tab"), 1},
    {"Preferences.OutputMode.PreviousControl", key("Shift-Tab"), 1},
    {"Preferences.OutputMode.Paste", key("Cmd-v"), 1},
    {"Preferences.OutputMode.Insert", key("Insert"), 1},
    // Preferences.Routing
    {"Preferences.Routing.CursorLeft", key("Left"), 1},
    {"Preferences.Routing.CursorRight", key("Right"), 1},
    {"Preferences.Routing.CursorHome", key("Home"), 1},
    {"Preferences.Routing.CursorEnd", key("End"), 1},
    {"Preferences.Routing.Delete", key("Delete"), 1},
    {"Preferences.Routing.Backspace", key("Back"), 1},
    {"Preferences.Routing.DataEntry", key("Return"), 1},
    {"Preferences.Routing.NextControl", key("Tab"), 1},
    {"Preferences.Routing.PreviousControl", key("Shift-Tab"), 1},
    {"Preferences.Routing.Paste", key("Cmd-v"), 1},
    {"Preferences.Routing.Insert", key("Insert"), 1},
    {"Preferences.Routing.CursorUp", key("Up"), 1},
    {"Preferences.Routing.CursorDown", key("Down"), 1},
    // Button
    {"Button.Press", key("Return"), 1},
    {"Button.Press", key("Space"), 1},
    {"Button.PreviousControl", key("Shift-Tab"), 1},
    {"Button.NextControl", key("Tab"), 1},
    // Group
    {"Group.PreviousItem", key("Left"), 1},
    {"Group.NextItem", key("Right"), 1},
    {"Group.SetMin", key("Home"), 1},
    {"Group.SetMax", key("End"), 1},
    {"Group.Press", key("Space"), 1},
    {"Group.Press", key("Return"), 1},
    {"Group.PreviousControl", key("Shift-Tab"), 1},
    {"Group.NextControl", key("Tab"), 1},
    // Link
    {"Link.Press", key("Return"), 1},
    {"Link.Press", key("Space"), 1},
    {"Link.PreviousControl", key("Shift-Tab"), 1},
    {"Link.NextControl", key("Tab"), 1},
    // TextBox
    {"TextBox.CursorLeft", key("Left"), 1},
    {"TextBox.CursorRight", key("Right"), 1},
    {"TextBox.CursorHome", key("Home"), 1},
    {"TextBox.CursorEnd", key("End"), 1},
    {"TextBox.Delete", key("Delete"), 1},
    {"TextBox.Backspace", key("Back"), 1},
    {"TextBox.DataEntry", key("Return"), 1},
    {"TextBox.NextControl", key("Tab"), 1},
    // NumberBox
    {"NumberBox.CursorLeft", key("Left"), 1},
    {"NumberBox.CursorRight", key("Right"), 1},
    {"NumberBox.Increment", key("Up"), 1},
    {"NumberBox.Decrement", key("Down"), 1},
    {"NumberBox.Increment", key("NumPad +"), 1},
    {"NumberBox.Decrement", key("NumPad -"), 1},
    {"NumberBox.Increment10", key("Page Up"), 1},
    {"NumberBox.Decrement10", key("Page Down"), 1},
    {"NumberBox.Increment10", key("Shift-Up"), 1},
    {"NumberBox.Decrement10", key("Shift-Down"), 1},
    {"NumberBox.Increment100", key("Ctrl-Page Up"), 1},
    {"NumberBox.Decrement100", key("Ctrl-Page Down"), 1},
    {"NumberBox.Increment100", key("Ctrl-Up"), 1},
    {"NumberBox.Decrement100", key("Ctrl-Down"), 1},
    {"NumberBox.Insert", key("Insert"), 1},
    {"NumberBox.Delete", key("Delete"), 1},
    {"NumberBox.Backspace", key("Back"), 1},
    {"NumberBox.DataEntry", key("Return"), 1},
    {"NumberBox.DataEntry", key("Enter"), 1},
    {"NumberBox.Paste", key("Cmd-v"), 1},
    {"NumberBox.PreviousControl", key("Shift-Tab"), 1},
    {"NumberBox.NextControl", key("Tab"), 1},
    // DropList
    {"DropList.PreviousItem", key("Up"), 1},
    {"DropList.NextItem", key("Down"), 1},
    {"DropList.Select", key("Return"), 1},
    {"DropList.Select", key("Space"), 1},
    {"DropList.PreviousControl", key("Shift-Tab"), 1},
    {"DropList.NextControl", key("Tab"), 1},
    // Slider
    {"Slider.Increment", key("Right"), 1},
    {"Slider.Decrement", key("Left"), 1},
    {"Slider.Increment5", key("Shift-Right"), 1},
    {"Slider.Decrement5", key("Shift-Left"), 1},
    {"Slider.SetMin", key("Home"), 1},
    {"Slider.SetMax", key("End"), 1},
    {"Slider.SetDefault", key("Delete"), 1},
    {"Slider.DataEntry", key("Return"), 1},
    {"Slider.Apply", key("Enter"), 1},
    {"Slider.PreviousControl", key("Shift-Tab"), 1},
    {"Slider.NextControl", key("Tab"), 1},
    // List
    {"List.CursorUp", key("Up"), 1},
    {"List.CursorDown", key("Down"), 1},
    {"List.CursorPageUp", key("Page Up"), 1},
    {"List.CursorPageDown", key("Page Down"), 1},
    {"List.CursorHome", key("Home"), 1},
    {"List.CursorEnd", key("End"), 1},
    {"List.Select", key("Return"), 1},
    // NameList
    {"NameList.CursorUp", key("Up"), 1},
    {"NameList.CursorDown", key("Down"), 1},
    {"NameList.CursorLeft", key("Left"), 1},
    {"NameList.CursorRight", key("Right"), 1},
    {"NameList.CursorPageUp", key("Page Up"), 1},
    {"NameList.CursorPageDown", key("Page Down"), 1},
    {"NameList.CursorHome", key("Home"), 1},
    {"NameList.CursorEnd", key("End"), 1},
    {"NameList.Insert", key("Insert"), 1},
    {"NameList.Delete", key("Delete"), 1},
    {"NameList.Backspace", key("Back"), 1},
    {"NameList.Load", key("Return"), 1},
    // Envelope
    {"Envelope.CursorUp", key("Up"), 1},
    {"Envelope.CursorDown", key("Down"), 1},
    {"Envelope.CursorLeft", key("Left"), 1},
    {"Envelope.CursorRight", key("Right"), 1},
    {"Envelope.CursorHome", key("Home"), 1},
    {"Envelope.CursorEnd", key("End"), 1},
    {"Envelope.IncrementX", key("Shift-Right"), 1},
    {"Envelope.DecrementX", key("Shift-Left"), 1},
    {"Envelope.IncrementX10", key("Alt-Shift-Right"), 1},
    {"Envelope.DecrementX10", key("Alt-Shift-Left"), 1},
    {"Envelope.IncrementX100", key("Ctrl-Shift-Right"), 1},
    {"Envelope.DecrementX100", key("Ctrl-Shift-Left"), 1},
    {"Envelope.IncrementY", key("Shift-Up"), 1},
    {"Envelope.DecrementY", key("Shift-Down"), 1},
    {"Envelope.IncrementY10", key("Alt-Shift-Up"), 1},
    {"Envelope.DecrementY10", key("Alt-Shift-Down"), 1},
    {"Envelope.IncrementY100", key("Ctrl-Shift-Up"), 1},
    {"Envelope.DecrementY100", key("Ctrl-Shift-Down"), 1},
    {"Envelope.Insert", key("Insert"), 1},
    {"Envelope.Delete", key("Delete"), 1},
    // Pitch
    {"Pitch.C-0", key("z"), 1},
    {"Pitch.C#0", key("s"), 1},
    {"Pitch.D-0", key("x"), 1},
    {"Pitch.D#0", key("d"), 1},
    {"Pitch.E-0", key("c"), 1},
    {"Pitch.F-0", key("v"), 1},
    {"Pitch.F#0", key("g"), 1},
    {"Pitch.G-0", key("b"), 1},
    {"Pitch.G#0", key("h"), 1},
    {"Pitch.A-0", key("n"), 1},
    {"Pitch.A#0", key("j"), 1},
    {"Pitch.B-0", key("m"), 1},
    {"Pitch.C-1", key("q"), 1},
    {"Pitch.C#1", key("2"), 1},
    {"Pitch.D-1", key("w"), 1},
    {"Pitch.D#1", key("3"), 1},
    {"Pitch.E-1", key("e"), 1},
    {"Pitch.F-1", key("r"), 1},
    {"Pitch.F#1", key("5"), 1},
    {"Pitch.G-1", key("t"), 1},
    {"Pitch.G#1", key("6"), 1},
    {"Pitch.A-1", key("y"), 1},
    {"Pitch.A#1", key("7"), 1},
    {"Pitch.B-1", key("u"), 1},
    {"Pitch.C-2", key("i"), 1},
    {"Pitch.C#2", key("9"), 1},
    {"Pitch.D-2", key("o"), 1},
    {"Pitch.D#2", key("0"), 1},
    {"Pitch.E-2", key("p"), 1},
};

} // namespace Qx
