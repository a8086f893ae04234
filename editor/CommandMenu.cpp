/*
 * Fills the pattern editor's pop-up menus, at static initialisation, as tables that pair a command
 * id with a context path. The main menu comes last and points at the menus before it without
 * owning them, so a change to one of those shows in the main menu too. The note menu instead owns
 * its submenus, which live and die with it. Labels are not kept here for commands; only submenu
 * entries carry their own text.
 */
#include "editor/CommandMenu.h"

namespace Qx {

namespace {
// These are the spellings that PelornEditor::dispatcher(command, path) compares: the first selects
// the page's commands, the second the grid's, and any other path falls through to the global ones.
constexpr const char* kEditor = "PatternEditor";
constexpr const char* kPattern = "PatternEditor.Pattern";
constexpr const char* kRoot = "";

CommandMenu::Item separator()
{
    // The submenu stays null and unowned, so the item's destructor has nothing to delete.
    return {-1, "-"};
}

// A submenu entry that owns a menu of its own.
CommandMenu::Item owned(const char* label, std::initializer_list<CommandMenu::Item> items)
{
    // An initializer list's elements are const, so the enclosing menu copies this item and the
    // temporary then deletes its own submenu. That works only because copying an owned item clones
    // the menu; a shared pointer would be deleted twice.
    return {0, label, new CommandMenu(items), true};
}
} // namespace

CommandMenu PasteMenuItems{
    {Paste, kPattern}, {Mix, kPattern}, {Overwrite, kPattern}, {OverwriteHighlights, kPattern}};

CommandMenu NoteMenuItems{
    owned("&Select", {{SelectAll, kPattern},
                      {SelectNone, kPattern},
                      {SelectChannel, kPattern},
                      {SelectBlock, kPattern},
                      separator(),
                      {SelectionStart, kPattern},
                      {SelectionEnd, kPattern}}),
    owned("&Arrange",
          {{HalveSelection, kPattern}, {DoubleSelection, kPattern}, separator(), {SelectionSwap, kPattern}}),
    owned("&Pitch", {{TransposeUp, kPattern},
                     {TransposeDown, kPattern},
                     separator(),
                     {TransposeUpOctave, kPattern},
                     {TransposeDownOctave, kPattern}}),
    owned("&Volume", {{SetVolumePan, kPattern},
                      {InterpolateVolumePan, kPattern},
                      {ClearVolumePan, kPattern},
                      {ClearOrphanedVolumePan, kPattern},
                      separator(),
                      {AmplifyVolume, kPattern},
                      {RepeatAmplifyVolume, kPattern}}),
    owned("&Effect", {{InterpolateEffects, kPattern}, {ClearEffects, kPattern}}),
    separator(),
    {CycleEditMode, kPattern},
    {EditAnnotation, kPattern},
    separator(),
    {PickUpNote, kPattern},
};

// The path belongs to the command and not to the menu, so one menu can mix page and grid commands.
CommandMenu InstrumentMenuItems{
    {InstrumentMenu, kEditor},  separator(), {InstrumentUp, kEditor},
    {InstrumentDown, kEditor},  separator(), {PickUpInstrumentNote, kEditor},
    {GoToInstrument, kPattern}, separator(), {SetInstrument, kPattern},
};

// Ids 55 to 59 have no command in the live tree: showing the menu leaves them out.
CommandMenu PatternMenuItems{
    {InsertInSong, kEditor},
    {DeleteFromSong, kEditor},
    separator(),
    {PatternOptions, kEditor},
    separator(),
    {56, kEditor},
    {57, kEditor},
    {58, kEditor},
    {59, kEditor},
    separator(),
    {55, kEditor},
};

// The channel entries are written out one by one, so the table does not follow a change of the
// channel count by itself.
CommandMenu ChannelMenuItems{
    {Mute, kEditor},          {Solo, kEditor},          separator(),
    {MuteChannel1, kEditor},  {MuteChannel2, kEditor},  {MuteChannel3, kEditor},
    {MuteChannel4, kEditor},  {MuteChannel5, kEditor},  {MuteChannel6, kEditor},
    {MuteChannel7, kEditor},  {MuteChannel8, kEditor},  separator(),
    {InsertChannel, kEditor}, {DeleteChannel, kEditor}, separator(),
    {Channels, kEditor},
};

CommandMenu FileMenuItems{
    {NewProject, kRoot}, {OpenProject, kRoot}, separator(), {SaveProject, kRoot}, {SaveProjectAs, kRoot}};

CommandMenu UndoMenuItems{{Undo, kEditor}, separator(), {UndoCheckpoint, kEditor}};

CommandMenu OptionsMenuItems{
    {ToggleZoom, kEditor},   separator(), {BaseOctaveMenu, kEditor},   {BaseOctaveUp, kRoot},
    {BaseOctaveDown, kRoot}, separator(), {CentraliseCursor, kEditor}, {FollowPattern, kEditor},
    {MidiInMode, kEditor},
};

// Each command here is a case of PelornEditor::dispatcher(command), so the menu and the global
// keys end in the same code.
CommandMenu PlaybackMenuItems{
    {PlayFromCursor, kRoot},        separator(), {PlaySong, kRoot}, {PlayVideo, kRoot}, {PlayPattern, kRoot},
    {PlayPatternFromCursor, kRoot}, separator(), {Stop, kRoot},     {Reset, kRoot},     separator(),
    {RebuildSync, kRoot},
};

// Only id 31 has a command in this version.
CommandMenu GotoMenuItems{
    {PatternEditor, kRoot},
    separator(),
    {32, kRoot},
    {33, kRoot},
    separator(),
    {34, kRoot},
    separator(),
    {35, kRoot},
    {36, kRoot},
};

// Defined after the menus it shares, which it points at.
CommandMenu MenuItems{
    {HelpContext, kEditor},
    separator(),
    {Cut, kPattern},
    {Copy, kPattern},
    {0, "&Paste", &PasteMenuItems},
    {Clear, kPattern},
    separator(),
    {0, "&Note(s)", &NoteMenuItems},
    {0, "&Instrument", &InstrumentMenuItems},
    {0, "&Pattern", &PatternMenuItems},
    {0, "Channel/&Track", &ChannelMenuItems},
    separator(),
    {0, "&File", &FileMenuItems},
    {0, "&Undo", &UndoMenuItems},
    {0, "&Options", &OptionsMenuItems},
    {0, "P&layback", &PlaybackMenuItems},
};

std::vector<CommandMenu::Item> menuItems;

int getMenuIndex(PELORN_COMMAND command)
{
    // Calling front() on an empty vector is undefined, so this test has to come first.
    if (menuItems.empty()) return -1;
    // Later items are not searched: a command in second place gives -1.
    return menuItems.front().id == command ? 0 : -1;
}

} // namespace Qx
