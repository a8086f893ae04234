// The pattern editor page's three pop-up menus: the context menu, the channel menu and the row
// menu. Labels and shortcuts come from the live command tree each time a menu is built; a chosen
// entry runs through the same dispatchers that keys use.
#include "pattern/PelornPatternEditorUI.h"

#include "editor/CommandMenu.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/GlobalVolume.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <cctype>
#include <string>

namespace Qx {

namespace {

// Effects that move the playback position or the global volume.
bool isFlowEffect(char type, const char* parameter)
{
    const char t = char(std::toupper(static_cast<unsigned char>(type)));
    if (t == '@' || t == 'A' || t == 'B' || t == 'C') return true;
    if (t == kGlobalVolumeEffect || t == kGlobalSlideEffect) return true;
    return t == 'S' && HexValues[static_cast<unsigned char>(parameter[0])] == 11 &&
           HexValues[static_cast<unsigned char>(parameter[1])] >= 0;
}

// The chosen entry's command and context path; command 0 when nothing was chosen or the entry no
// longer resolves.
struct Choice
{
    PELORN_COMMAND command = NoCommand;
    std::string path;
};

// Opened by a click the menu comes up at the pointer; opened by key, at the point given, below
// an item of the given height.
Choice popUp(PelornDropList& list, IFrame* frame, const CommandMenu& menu, const Point* at,
             int itemHeight = 0)
{
    list.addCommands(menu);
    Choice choice;
    if (list.showMenu(frame, at, itemHeight) < 0) return choice;
    const Tree* node = list.getCursor();
    if (!node || node == list.getRoot()) return choice;
    const PelornCommand* record = PelornCommandScheme::match2_cmd(node->key, PELORN_COMMAND(node->id.value));
    if (!record || record->info.id == 0) return choice;
    choice.command = PELORN_COMMAND(record->info.id);
    choice.path = node->key;
    return choice;
}

// The track of a channel, made with the pattern's length when missing.
PelornTrack& trackOf(PelornPattern& pattern, int channel)
{
    if (!pattern.tracks.get(channel)) pattern.tracks[channel].setRows(pattern.length());
    return pattern.tracks[channel];
}

} // namespace

void PelornPatternEditorUI::showMenu(Point p, bool byKey)
{
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    PelornPattern* pattern = g.pattern;
    const Position cursor = ei.cursor;
    if (!pattern || cursor.channel < 0 || cursor.channel >= PelornEditInfo::kChannels || cursor.row < 0 ||
        cursor.row >= PelornEditInfo::kRows)
        return;
    PelornRow& row = trackOf(*pattern, cursor.channel).cells[cursor.row];
    const int subrowIndex = cursor.subrow;
    PelornSubrow& target = subrowIndex == 0 ? row : row.getSubrow(subrowIndex);
    // Copies to put back a subrow that a command filled with a flow effect.
    const PelornRow rowCopy(row);
    const int rowNumber = cursor.row;
    PelornSubrow targetCopy(target);

    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    PelornDropList list(frame, Rect{p.x, p.y, p.x + 1, p.y + 1}, this, nullptr);
    // By key the point lies below the cursor's row.
    const Choice choice = popUp(list, frame, MenuItems, byKey ? &p : nullptr, ei.rowHeight);
    if (choice.command != NoCommand) {
        if (editor && editor->dispatcher(choice.command)) {
            if (editor->page) editor->page->setDirty(true);
        } else if (choice.path == "PatternEditor") {
            dispatcher(choice.command);
            setDirty(true, -1);
        } else if (choice.path == "PatternEditor.Pattern") {
            grid().dispatcher(choice.command, target);
            if (grid().pattern && grid().pattern->length() > 0) grid().markAll(PelornPatternUI::kAllBits);
        }
    }

    // The command may have shortened, replaced or restructured the pattern: everything below is
    // fetched again by its address.
    pattern = grid().pattern;
    if (!pattern || rowNumber >= pattern->length()) return;
    PelornRow& now = trackOf(*pattern, cursor.channel).cells[rowNumber];
    if (ei.subrowMode && now.extraSubrows && !now.extraSubrows->empty()) {
        bool content = false;
        for (const PelornSubrow& s : *now.extraSubrows)
            if (s.index > 0 && !s.isEmpty(true)) content = true;
        if (content) {
            PelornSubrow* sub = subrowIndex > 0 ? now.findSubrow(subrowIndex) : nullptr;
            if (sub && isFlowEffect(sub->type, sub->parameter)) {
                const char letter = sub->type;
                std::string text = std::string("WARNING: Effect ") + letter +
                                   (std::toupper(static_cast<unsigned char>(letter)) == 'S' ? "Bx" : "xx") +
                                   " cannot be used in subrow.";
                if (_global) _global->notify(text, Listener::Message, 0.0f);
                sub->setEvent(targetCopy);
                ei.cursor.channel = cursor.channel;
                ei.cursor.row = int16_t(rowNumber);
                ei.cursor.subrow = int16_t(subrowIndex);
                grid().checkCursor(true);
            }
            now.releaseSubrows();
        }
    }
    // The row's own fields: its effect decides the flow of playback.
    const PelornSubrowData& a = now;
    const PelornSubrowData& b = rowCopy;
    const bool changed =
        a.type != b.type || a.parameter[0] != b.parameter[0] || a.parameter[1] != b.parameter[1];
    if (changed && engine && (isFlowEffect(a.type, a.parameter) || isFlowEffect(b.type, b.parameter)))
        engine->preparePlayback(3, pattern->index, false, nullptr);
}

void PelornPatternEditorUI::showChannelMenu(Point p)
{
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    const CommandMenu channelMenu{{InsertChannel, "PatternEditor"},
                                  {DeleteChannel, "PatternEditor"},
                                  {-1, "-"},
                                  {Channels, "PatternEditor"}};
    PelornDropList list(frame, Rect{p.x, p.y, p.x, p.y}, this, nullptr);
    const Choice choice = popUp(list, frame, channelMenu, nullptr);
    if (choice.command != NoCommand) {
        dispatcher(choice.command);
        // The second run finds the mixer open and shows all strips.
        if (choice.command == Channels) dispatcher(choice.command);
    }
    setDirty(true, -1);
}

void PelornPatternEditorUI::showRowMenu(Point p)
{
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    PelornDropList list(frame, Rect{p.x, p.y, p.x, p.y}, this, nullptr);
    const Choice choice = popUp(list, frame, PatternMenuItems, nullptr);
    if (choice.command != NoCommand) dispatcher(choice.command);
    setDirty(true, -1);
}

} // namespace Qx
