#pragma once
// The command tree: every command of the editor is a node with a dotted path from the root (the
// key scheme), a title and key bindings; a key or an id resolves within a context, falling back to
// the root. The widgets and the editor resolve keys through it, so it stands on the lowest floor;
// reading the scheme's file form needs the tag reader and lives with the live scheme above.
// Main thread only: the tree and the clash list are shared without a lock.
#include "base/PelornKeyCode.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace Qx {

class CMemoryFile;
struct XMLTag;

// Command numbers: 0 no command, -1 an ignored command, 1 the root; one number may stand in
// several contexts. Names follow the tables, except where a class of the same name stands in
// this namespace: the root is CommandGlobal, and the extended tree's context commands Button,
// Group, TextBox, DropList, Slider, List, Envelope, Pitch, Order and Channel carry the prefix
// Context.
enum PELORN_COMMAND : int32_t
{
    IgnoredCommand = -1,
    NoCommand = 0,
    CommandGlobal = 1,
    NewProject = 2,
    OpenProject = 3,
    SaveProject = 4,
    SaveProjectAs = 5,
    PlaySong = 6,
    PlayVideo = 7,
    PlayPattern = 8,
    PlayFromCursor = 9,
    Stop = 10,
    Reset = 11,
    PlayPatternFromCursor = 12,
    RebuildSync = 13,
    BaseOctaveDown = 14,
    BaseOctaveUp = 15,
    HelpContext = 16,
    HelpKeyboard = 17,
    Quit = 18,
    Copy = 19,
    Cut = 20,
    Paste = 21,
    PasteExternal = 22,
    Overwrite = 23,
    OverwriteHighlights = 24,
    Mix = 25,
    Clear = 26,
    CopyXML = 27,
    PasteXML = 28,
    CopyAudio = 29,
    Delete = 30,
    PatternEditor = 31,
    InfoPageView = 34,
    Pattern = 38,
    Channels = 39,
    PatternOptions = 40,
    PatternOptionsApply = 41,
    Mute = 42,
    Solo = 43,
    Undo = 44,
    Redo = 45,
    CommandHistory = 46,
    ToggleLog = 48,
    UndoCheckpoint = 49,
    InstrumentUp = 50,
    InstrumentDown = 51,
    PickUpInstrumentNote = 52,
    CentraliseCursor = 53,
    FollowPattern = 54,
    InstrumentMenu = 60,
    BaseOctaveMenu = 61,
    MidiInMode = 62,
    TransposeUp = 63,
    TransposeDown = 64,
    TransposeUpOctave = 65,
    TransposeDownOctave = 66,
    SelectChannel = 67,
    SelectionStart = 68,
    SelectionEnd = 69,
    SelectBlock = 70,
    SelectNone = 71,
    SelectionSwap = 72,
    PickUpNote = 73,
    SetInstrument = 74,
    GoToInstrument = 75,
    SetVolumePan = 76,
    InterpolateVolumePan = 77,
    ClearVolumePan = 78,
    ClearOrphanedVolumePan = 79,
    AmplifyVolume = 80,
    RepeatAmplifyVolume = 81,
    InterpolateEffects = 82,
    ClearEffects = 83,
    DoubleSelection = 84,
    HalveSelection = 85,
    CycleEditMode = 86,
    NoteEntry = 87,
    NameList = 88,
    NormaliseSample = 89, // no table entry: a scheme binds it only when a key is added
    GoToPattern = 92,
    PlayPreviousOrder = 93,
    PlayNextOrder = 94,
    C_0 = 95,
    Cs0 = 96,
    D_0 = 97,
    Ds0 = 98,
    E_0 = 99,
    F_0 = 100,
    Fs0 = 101,
    G_0 = 102,
    Gs0 = 103,
    A_0 = 104,
    As0 = 105,
    B_0 = 106,
    C_1 = 107,
    Cs1 = 108,
    D_1 = 109,
    Ds1 = 110,
    E_1 = 111,
    F_1 = 112,
    Fs1 = 113,
    G_1 = 114,
    Gs1 = 115,
    A_1 = 116,
    As1 = 117,
    B_1 = 118,
    C_2 = 119,
    Cs2 = 120,
    D_2 = 121,
    Ds2 = 122,
    E_2 = 123,
    NoteClear = 124,
    NoteMask = 125,
    NoteOff = 126,
    NoteCut = 127,
    NoteDitto = 128,
    NoteAudition = 129,
    RowAudition = 130,
    ToggleZoom = 131,
    ToggleInfoBar = 132,
    SelectAll = 133,
    MuteChannel1 = 134,
    MuteChannel2 = 135,
    MuteChannel3 = 136,
    MuteChannel4 = 137,
    MuteChannel5 = 138,
    MuteChannel6 = 139,
    MuteChannel7 = 140,
    MuteChannel8 = 141,
    CapsLock = 143,
    NumLock = 144,
    ScrollLock = 145,
    Exit = 146,
    CursorLeft = 147,
    CursorRight = 148,
    CursorUp = 149,
    CursorDown = 150,
    CursorPageLeft = 151,
    CursorPageRight = 152,
    CursorPageUp = 153,
    CursorPageDown = 154,
    CursorHome = 155,
    CursorEnd = 156,
    CursorLeft1 = 157,
    CursorRight1 = 158,
    CursorUp1 = 159,
    CursorDown1 = 160,
    SelectLeft = 161,
    SelectRight = 162,
    SelectUp = 163,
    SelectDown = 164,
    SelectPageUp = 167,
    SelectPageDown = 168,
    SelectHome = 169,
    SelectEnd = 170,
    SelectLeft1 = 171,
    SelectRight1 = 172,
    SelectUp1 = 173,
    SelectDown1 = 174,
    ScrollLeft = 175,
    ScrollRight = 176,
    ScrollUp = 177,
    ScrollDown = 178,
    NoteInsert = 179,
    NoteDelete = 180,
    NoteBackSpace = 181,
    NoteErase = 182,
    RowInsert = 183,
    RowDelete = 184,
    RowBackSpace = 185,
    RepeatEntry = 186,
    DataEntry = 187,
    Audition = 188,
    ToggleHelpBar = 189,
    HostKey1 = 190,
    HostKey2 = 191,
    HostKey3 = 192,
    HostKey4 = 193,
    HostKey5 = 194,
    HostKey6 = 195,
    HostKey7 = 196,
    HostKey8 = 197,
    HostKey9 = 198,
    HostKey10 = 199,
    HostKey11 = 200,
    KeyboardMode = 209,
    BringToFront = 210,
    AlwaysOnTop = 211,
    ToggleAudition = 212,
    SetCursorIncrement0 = 213,
    SetCursorIncrement1 = 214,
    SetCursorIncrement2 = 215,
    SetCursorIncrement3 = 216,
    SetCursorIncrement4 = 217,
    SetCursorIncrement5 = 218,
    SetCursorIncrement6 = 219,
    SetCursorIncrement7 = 220,
    SetCursorIncrement8 = 221,
    SetCursorIncrement9 = 222,
    SetCursorIncrement10 = 223,
    SetCursorIncrement11 = 224,
    SetCursorIncrement12 = 225,
    SetCursorIncrement13 = 226,
    SetCursorIncrement14 = 227,
    SetCursorIncrement15 = 228,
    SetCursorIncrement16 = 229,
    SetCursorIncrement17 = 230,
    SetCursorIncrement18 = 231,
    SetCursorIncrement19 = 232,
    NextControl = 233,
    PreviousControl = 234,
    ContextButton = 235,
    Press = 236,
    ContextGroup = 237,
    Link = 238,
    ContextTextBox = 239,
    Insert = 240,
    Backspace = 241,
    NumberBox = 242,
    Increment10 = 243,
    Decrement10 = 244,
    Increment100 = 245,
    Decrement100 = 246,
    ContextSlider = 247,
    Increment = 248,
    Decrement = 249,
    Increment5 = 250,
    Decrement5 = 251,
    SetMin = 252,
    SetMax = 253,
    SetDefault = 254,
    Apply = 255,
    ContextList = 256,
    Select = 257,
    ContextDropList = 258,
    PreviousItem = 259,
    NextItem = 260,
    ContextEnvelope = 261,
    IncrementX = 262,
    DecrementX = 263,
    IncrementX10 = 264,
    DecrementX10 = 265,
    IncrementX100 = 266,
    DecrementX100 = 267,
    IncrementY = 268,
    DecrementY = 269,
    IncrementY10 = 270,
    DecrementY10 = 271,
    IncrementY100 = 272,
    DecrementY100 = 273,
    ContextPitch = 274,
    Load = 275,
    LoadSample = 276,
    SaveSample = 277,
    SampleUp = 278,
    SampleDown = 279,
    Keymap = 280,
    LoadInstrument = 281,
    SaveInstrument = 282,
    ContextOrder = 283,
    OrderMarker = 284,
    OrderEnd = 285,
    OrderPlus1 = 286,
    OrderRepeat = 287,
    ContextChannel = 288,
    OutputMode = 289,
    Routing = 290,
    EditAnnotation = 291,
    Reorder = 294,
    OpenFormula = 295,
    SelectionFormula = 296,
    ShowFormula = 297,
    EditMacros = 298,
    EditEvents = 299,
    ApplyFormula = 300,
    ClearFormula = 302,
    InsertInSong = 304,
    DeleteFromSong = 305,
    InsertChannel = 307,
    DeleteChannel = 308,
    PatternImages = 310,
    ShowPianoRoll = 311,
    ShowWaveforms = 312,
    ShowPattern = 313,
    ShowDependencies = 314,
    InstrumentToChannel = 315,
    ToggleLayout = 321,
    VerticalMode = 322,
    HorizontalMode = 323,
    ShowUI = 324,
    HideUI = 325,
    ShowInfoBar = 326,
    HideInfoBar = 327,
};
static_assert(E_2 == 123, "the note-entry commands end at 123");

// A static, read-only description of one command.
struct PelornCommandInfo
{
    int32_t id;
    const char* name;  // the path segment (no dots)
    const char* title; // menu title; '&' marks the mnemonic
    const char* description;
    uint32_t flags; // group bits, carried but not read
};

class PelornCommand;
class PelornCommandScheme;

// The placeholders for no command (id 0) and an ignored one (id -1), and the root's record.
extern PelornCommand command_None;
extern PelornCommand command_Ignored;
extern const PelornCommandInfo command_Global;

class PelornCommand
{
public:
    // The record's name is the path below an empty parent path, else parent + "." + name. The
    // table arguments are accepted and not used: children come through addChildren.
    explicit PelornCommand(const PelornCommandInfo& record, const std::string& parentPath = {},
                           const PelornCommandInfo* table = nullptr, int count = 0);
    virtual ~PelornCommand() = default;
    PelornCommand(const PelornCommand&) = default;
    PelornCommand& operator=(const PelornCommand&) = default;
    PelornCommand(PelornCommand&&) = default;
    PelornCommand& operator=(PelornCommand&&) = default;

    // The id of match_cmd's answer.
    virtual PELORN_COMMAND match(const PelornKeyCode& key, bool allowRelease);
    // The child bound to the key: the first binding that matches with the key's repeat count,
    // else the first that matches with repeat 0; else, below the root, the root's answer; else
    // command_None. A key-up with allowRelease false gives command_None at once. Never null.
    virtual PelornCommand* match_cmd(const PelornKeyCode& key, bool allowRelease);
    // The first direct child with the id; else, below the root, the root's direct children;
    // else command_None. Never null.
    virtual PelornCommand* match_cmd(PELORN_COMMAND id);

    // One child per table row, in order, below this node's path; a count below 1 adds nothing.
    void addChildren(const PelornCommandInfo* table, int count);
    // The descendant at a dotted path relative to this node; this node for an empty path; null
    // when a segment names no child or the path has more than 255 characters.
    PelornCommand* getChild(const char* path);
    PelornCommand* getChild(std::string_view path);

    // Appends the binding {this path, key, flag 1}; duplicates are not checked.
    void addKey(const PelornKeyCode& key);
    // Removes the first binding that matches the key (repeats not compared), if any.
    void removeKey(const PelornKeyCode& key);
    // Removes the bindings of this node and all its descendants.
    void clearKeys();
    // Records in the clash list the bindings that clash with key bound at path, among this
    // node's siblings and then each enclosing context's children; true when any did.
    bool checkConflicts(const char* path, const PelornKeyCode& key);
    // Appends the path of every descendant, depth first, parents before children. The texts are
    // the nodes' own and stay valid while the tree is unchanged. The flag is not used.
    void getCommandList(std::vector<const char*>& out, bool all = false);

    PelornCommandInfo info;
    std::string path;
    std::vector<PelornCommand> children;
    std::vector<PelornCommandKey> keys;
};

// A clash between two bindings: the checked command, the command whose binding matches, and
// the checked key. The paths are copies, so the list outlives any rebuild of the tree.
struct PelornCommandConflict
{
    std::string path;
    std::string other;
    PelornKeyCode key;
};

// A key scheme: the root of the command tree, its bindings and its name.
class PelornCommandScheme : public PelornCommand
{
public:
    static constexpr size_t kNameSize = 256;

    // The root: command_Global with an empty path, named "Default", no children yet.
    PelornCommandScheme();

    // Writes the "scheme" element: the opening tag with "name", a "key" tag per binding depth
    // first (the root's own bindings left out), the closing tag.
    virtual void save(FILE* file);
    // Reads a "scheme" element whose opening tag has just been read: every binding goes, the
    // saved ones are added, then each command still unbound gets its first default that does
    // not clash. True when the closing tag ended the element.
    virtual bool load(CMemoryFile& file, XMLTag* schemeTag) = 0;

    // Rebuilds the live tree (the four tables) and its default bindings; the name and the root's
    // own bindings stay.
    void init();
    // Appends the extended tree and its bindings to whatever is there.
    void init2();
    // Removes a binding from the command at path, when that command exists.
    void removeKey(const char* path, const PelornKeyCode& key);
    using PelornCommand::removeKey;
    // Below 1.709, drops Ctrl-Up from PatternEditor.InstrumentUp and Ctrl-Down from
    // PatternEditor.InstrumentDown.
    void removeDeprecated(double version);
    // Rebuilds the clash list for the whole live scheme.
    static void checkConflicts();
    using PelornCommand::checkConflicts;

    // The command bound to the key in the context at path, walking out a level at a time to
    // the root (paths of more than 1023 characters name no context). Never null.
    static PelornCommand* match2_cmd(const char* path, const PelornKeyCode& key, bool allowRelease = false);
    // The command with the id in the context at path, walking out likewise. Never null.
    static PelornCommand* match2_cmd(const char* path, PELORN_COMMAND id);
    // The id match2_cmd resolves the key to (0 when none).
    static PELORN_COMMAND resolve(const char* path, const PelornKeyCode& key, bool allowRelease)
    {
        return PELORN_COMMAND(match2_cmd(path, key, allowRelease)->info.id);
    }

    // Sets the name, cut to 255 characters.
    void setName(const char* text);

    char name[kNameSize];
    static std::vector<PelornCommandConflict> Conflicts;

protected:
    // The defaults step of reading: each default binding whose command exists and has no binding
    // yet is added unless it clashes.
    void addMissingDefaults();
};

// The live scheme every key handler searches; its reader stands with the preferences reader.
extern PelornCommandScheme& _commands;

// The command tables: the root's children and those of the three live contexts, then the
// tables of the extended tree.
extern const PelornCommandInfo commands_Global[21];
extern const PelornCommandInfo commands_PatternEditor[53];
extern const PelornCommandInfo commands_Pattern[41];
extern const PelornCommandInfo commands_NoteEntry[36];
extern const PelornCommandInfo commands_Global2[35];
extern const PelornCommandInfo commands_Pattern2[59];
extern const PelornCommandInfo commands_SampleList2[4];
extern const PelornCommandInfo commands_InstrumentList2[5];
extern const PelornCommandInfo commands_InfoPage2[2];
extern const PelornCommandInfo commands_OrderList2[3];
extern const PelornCommandInfo commands_Order[16];
extern const PelornCommandInfo commands_TextBox[15];
extern const PelornCommandInfo commands_Preferences2[2];
extern const PelornCommandInfo commands_Button[3];
extern const PelornCommandInfo commands_Group[7];
extern const PelornCommandInfo commands_Link[3];
extern const PelornCommandInfo commands_NumberBox[15];
extern const PelornCommandInfo commands_DropList[5];
extern const PelornCommandInfo commands_Slider[11];
extern const PelornCommandInfo commands_List[7];
extern const PelornCommandInfo commands_NameList[13];
extern const PelornCommandInfo commands_Envelope[20];

// The default bindings (in the order init appends them and load considers them) and those of
// the extended tree.
inline constexpr int kDefaultKeys = 154;
inline constexpr int kDefaultKeys2 = 362;
extern const PelornCommandKey defaultKeys[kDefaultKeys];
extern const PelornCommandKey defaultKeys2[kDefaultKeys2];

} // namespace Qx
