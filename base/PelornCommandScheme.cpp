/*
 * Builds a tree of commands from static tables, hangs key bindings on its nodes and turns a key or
 * an id into a command. A node's place is its dotted path, and getChild resolves such paths for
 * the building, lookup and clash code alike. match2_cmd starts at the context in use and walks
 * outwards, asking each node's match_cmd about its direct children. init must run before init2,
 * which only adds to the tree. Lookups and checkConflicts work on the live tree _commands,
 * whichever scheme they are called through.
 */
#include "base/PelornCommandScheme.h"

#include "base/KeyConvention.h"

#include <cstring>
#include <span>

namespace Qx {

namespace {
constexpr PelornCommandInfo kNoneRecord{NoCommand, "None", "<None>", "No description", 0};
constexpr PelornCommandInfo kIgnoredRecord{IgnoredCommand, "Ignored", "<Ignored>", "No description", 0};

constexpr size_t kMaxChildPath = 255;
constexpr size_t kMaxContextPath = 1023;

// The context a path lies in: the path cut before its last dot, empty for a top-level one.
std::string_view parentOf(std::string_view path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : path.substr(0, dot);
}

// A context path as match2_cmd takes it; longer than 1023 characters it names no context.
std::string_view boundedContext(const char* path)
{
    // Looking one character past the limit tells a path of exactly 1023 characters from a longer
    // one without scanning the rest. A null path becomes the empty context, the root.
    const size_t length = path ? strnlen(path, kMaxContextPath + 1) : 0;
    return length > kMaxContextPath ? std::string_view() : std::string_view(path, length);
}

struct ContextTable
{
    const char* context;
    const PelornCommandInfo* table;
    int count;
};

// The count is deduced from the array, so it cannot disagree with the table.
template <size_t N> constexpr ContextTable entry(const char* context, const PelornCommandInfo (&table)[N])
{
    return {context, table, int(N)};
}

// Adds each table under its context, where that exists, then each binding whose command exists.
void grow(PelornCommand& root, std::span<const ContextTable> tables,
          std::span<const PelornCommandKey> bindings)
{
    // Tables are added in list order and a context not there at its turn is skipped, so a parent's
    // table must come before its child's. Bindings wait until all tables are in.
    for (const ContextTable& t : tables)
        if (PelornCommand* context = root.getChild(t.context)) context->addChildren(t.table, t.count);
    for (const PelornCommandKey& binding : bindings)
        if (PelornCommand* command = root.getChild(binding.path)) command->keys.push_back(binding);
}

// The first answer other than command_None of the context at path and of each shorter one,
// else the root's own answer.
template <class Lookup> PelornCommand* walkOut(const char* contextPath, Lookup lookup)
{
    // PatternEditor.Pattern.NoteEntry is asked first, then PatternEditor.Pattern, then
    // PatternEditor, then the root. Since match_cmd of a nested node itself falls back to the
    // root, a root command that matches is found before one in the next enclosing context.
    std::string_view context = boundedContext(contextPath);
    while (!context.empty()) {
        if (PelornCommand* node = _commands.getChild(context)) {
            PelornCommand* found = lookup(*node);
            if (found != &command_None) return found;
        }
        context = parentOf(context);
    }
    return lookup(_commands);
}
} // namespace

const PelornCommandInfo command_Global{CommandGlobal, "Global", "Default", "No description", 0};
// The "nothing found" answer of the lookups, which return its address instead of null; callers
// compare against that address, so it must stay a single object.
PelornCommand command_None{kNoneRecord};
PelornCommand command_Ignored{kIgnoredRecord};
// One list for all schemes. Only the scheme's checkConflicts empties it; the clash check of a
// single binding appends.
std::vector<PelornCommandConflict> PelornCommandScheme::Conflicts;

// ---- nodes --------------------------------------------------------------------------------

PelornCommand::PelornCommand(const PelornCommandInfo& record, const std::string& parentPath,
                             const PelornCommandInfo*, int)
    : info(record), path(parentPath.empty() ? std::string(record.name ? record.name : "")
                                            : parentPath + "." + (record.name ? record.name : ""))
{
}

PELORN_COMMAND PelornCommand::match(const PelornKeyCode& key, bool allowRelease)
{
    return PELORN_COMMAND(match_cmd(key, allowRelease)->info.id);
}

// A binding with the same repeat as the key wins at once, wherever it stands among the children;
// failing that, the first matching binding with repeat 0 is taken. For a key of repeat 1, a child
// bound with repeat 1 beats an earlier one bound with 0. Matching bindings with another nonzero
// repeat are passed over.
PelornCommand* PelornCommand::match_cmd(const PelornKeyCode& key, bool allowRelease)
{
    if (!allowRelease && key.release == 1) return &command_None;
    PelornCommand* single = nullptr;
    for (PelornCommand& child : children)
        for (const PelornCommandKey& binding : child.keys) {
            if (!pressedMatches(key, binding.path, binding.key)) continue;
            if (binding.key.repeat == key.repeat) return &child;
            if (!single && binding.key.repeat == 0) single = &child;
        }
    if (single) return single;
    // The root has an empty path and stops here; a nested node asks the live root instead, so this
    // goes one level deep at most.
    if (!path.empty()) return PelornCommandScheme::match2_cmd("", key, allowRelease);
    return &command_None;
}

PelornCommand* PelornCommand::match_cmd(PELORN_COMMAND id)
{
    // Only direct children are compared, since the same table, and so the same id, can hang under
    // several contexts.
    for (PelornCommand& child : children)
        if (child.info.id == id) return &child;
    if (!path.empty()) return PelornCommandScheme::match2_cmd("", id);
    return &command_None;
}

void PelornCommand::addChildren(const PelornCommandInfo* table, int count)
{
    if (!table || count < 1) return;
    // Growing may move the existing children, so pointers to them taken earlier must be looked up
    // again.
    children.reserve(children.size() + size_t(count));
    for (int i = 0; i < count; ++i)
        children.emplace_back(table[i], path);
}

PelornCommand* PelornCommand::getChild(const char* childPath)
{
    return getChild(std::string_view(childPath ? childPath : ""));
}

// Takes one segment per round: PatternEditor.Pattern finds the child PatternEditor, then Pattern
// below it. Names must match exactly, and the first of several equal names wins. An empty path
// gives this node itself; an unknown segment or a path over 255 characters gives null.
PelornCommand* PelornCommand::getChild(std::string_view childPath)
{
    if (childPath.size() > kMaxChildPath) return nullptr;
    PelornCommand* node = this;
    while (!childPath.empty()) {
        // A leading dot is no separator: the whole path is then one segment and names no child.
        const size_t dot = childPath.find('.', 1);
        const std::string_view segment = dot == std::string_view::npos ? childPath : childPath.substr(0, dot);
        PelornCommand* next = nullptr;
        for (PelornCommand& child : node->children)
            if (child.info.name && segment == child.info.name) {
                next = &child;
                break;
            }
        if (!next) return nullptr;
        node = next;
        childPath = dot == std::string_view::npos ? std::string_view() : childPath.substr(dot + 1);
    }
    return node;
}

void PelornCommand::addKey(const PelornKeyCode& key)
{
    // Appends without looking for an equal binding, so adding a key twice keeps two.
    keys.push_back({path, key, 1});
}

void PelornCommand::removeKey(const PelornKeyCode& key)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (key.matches(it->key)) {
            // Erasing invalidates the iterator, so the search ends here; a second matching binding
            // stays.
            keys.erase(it);
            return;
        }
}

void PelornCommand::clearKeys()
{
    keys.clear();
    for (PelornCommand& child : children)
        child.clearKeys();
}

namespace {
// The clash check of one binding within the tree under `root`, which alone decides: a scheme
// being read checks against its own bindings, never the live ones.
bool clashes(PelornCommand& root, const PelornCommand& node, std::string_view checked,
             const PelornKeyCode& key)
{
    // The first call compares a command with its siblings; each further call takes the parent as
    // node and compares the same key with that parent's level, up to the root's children. A
    // context missing from this tree ends the climb.
    const std::string_view context = parentOf(node.path);
    PelornCommand* parent = context.empty() ? &root : root.getChild(context);
    if (!parent) return false;
    // Run on an enclosing context, a clash is listed from both sides.
    const bool outer = node.path != checked;
    // The outer command's own check climbs too and never looks into inner contexts, so it would
    // not find this clash; hence the second entry below.
    bool clash = false;
    // Keys clash as they are pressed here.
    const PelornKeyCode pressed = pressedKey(checked, key);
    for (const PelornCommand& sibling : parent->children) {
        if (sibling.path == checked) continue;
        for (const PelornCommandKey& binding : sibling.keys) {
            if (!pressed.matches(pressedKey(sibling.path, binding.key))) continue;
            // The key is recorded as it was bound, not in the pressed form used for comparing.
            PelornCommandScheme::Conflicts.push_back({std::string(checked), sibling.path, key});
            if (outer) PelornCommandScheme::Conflicts.push_back({sibling.path, std::string(checked), key});
            clash = true;
        }
    }
    if (parent == &root) return clash;
    // The recursive call stands before the || so that outer clashes are listed even when this
    // level already has one.
    return clashes(root, *parent, checked, key) || clash;
}
} // namespace

bool PelornCommand::checkConflicts(const char* checkedPath, const PelornKeyCode& key)
{
    return clashes(_commands, *this, checkedPath ? checkedPath : "", key);
}

void PelornCommand::getCommandList(std::vector<const char*>& out, bool all)
{
    for (PelornCommand& child : children) {
        // The pointers belong to the nodes' own path strings and hold only while the tree is
        // unchanged.
        out.push_back(child.path.c_str());
        child.getCommandList(out, all);
    }
}

// ---- the scheme ---------------------------------------------------------------------------

PelornCommandScheme::PelornCommandScheme() : PelornCommand(command_Global)
{
    // The base constructor has set the record's name as the path. Empty, it marks the root:
    // children's paths start with their own names, and match_cmd stops here instead of calling
    // itself through match2_cmd without end.
    path.clear();
    setName("Default");
}

void PelornCommandScheme::setName(const char* text)
{
    // Longer names are cut to leave room for the terminator; a null text gives an empty name.
    const size_t length = text ? strnlen(text, kNameSize - 1) : 0;
    if (length) std::memcpy(name, text, length);
    name[length] = 0;
}

void PelornCommandScheme::save(FILE* file)
{
    if (!file) return;
    std::fputs("<scheme name=\"", file);
    putXMLAttributeValue(file, name);
    std::fputs("\">\n", file);
    // Depth first, each command's own bindings before its children's.
    struct Writer
    {
        FILE* file;
        void operator()(const PelornCommand& node) const
        {
            for (const PelornCommand& child : node.children) {
                for (const PelornCommandKey& binding : child.keys)
                    binding.save(file);
                (*this)(child);
            }
        }
    };
    Writer{file}(*this);
    std::fputs("</scheme>\n", file);
}

void PelornCommandScheme::init()
{
    // Drops the old commands together with their bindings, so init can be repeated, but whatever
    // init2 added has to be added again.
    children.clear();
    addChildren(commands_Global, int(std::size(commands_Global)));
    const ContextTable live[] = {
        entry("PatternEditor", commands_PatternEditor),
        entry("PatternEditor.Pattern", commands_Pattern),
        entry("PatternEditor.Pattern.NoteEntry", commands_NoteEntry),
    };
    grow(*this, live, defaultKeys);
    prepareKeyConvention();
}

// Nothing is cleared here, so a second call without init in between would add every command again.
void PelornCommandScheme::init2()
{
    addChildren(commands_Global2, int(std::size(commands_Global2)));
    // The keymap reuses the pattern tables, and its NoteEntry line must follow them because it
    // needs the context they bring.
    const ContextTable extended[] = {
        entry("PatternEditor.Pattern", commands_Pattern2),
        entry("SampleList", commands_SampleList2),
        entry("InstrumentList", commands_InstrumentList2),
        entry("InstrumentList.Keymap", commands_Pattern),
        entry("InstrumentList.Keymap", commands_Pattern2),
        entry("InstrumentList.Keymap.NoteEntry", commands_NoteEntry),
        entry("InfoPage", commands_InfoPage2),
        entry("OrderList", commands_OrderList2),
        entry("OrderList.Order", commands_Order),
        entry("OrderList.Channel", commands_TextBox),
        entry("Preferences", commands_Preferences2),
        entry("Preferences.OutputMode", commands_TextBox),
        entry("Preferences.Routing", commands_TextBox),
        entry("Button", commands_Button),
        entry("Group", commands_Group),
        entry("Link", commands_Link),
        entry("TextBox", commands_TextBox),
        entry("NumberBox", commands_NumberBox),
        entry("DropList", commands_DropList),
        entry("Slider", commands_Slider),
        entry("List", commands_List),
        entry("NameList", commands_NameList),
        entry("NameList", commands_NoteEntry),
        entry("Envelope", commands_Envelope),
        entry("Pitch", commands_NoteEntry),
    };
    grow(*this, extended, defaultKeys2);
}

void PelornCommandScheme::addMissingDefaults()
{
    for (const PelornCommandKey& binding : defaultKeys) {
        PelornCommand* command = getChild(binding.path);
        // A command with any binding is left alone. As addKey fills the list, a command with
        // several defaults gets only the first that does not clash.
        if (!command || !command->keys.empty()) continue;
        // Checked against this scheme's tree, not the live one; clashes found still land in
        // Conflicts.
        if (!clashes(*this, *command, command->path, binding.key)) command->addKey(binding.key);
    }
}

void PelornCommandScheme::removeKey(const char* commandPath, const PelornKeyCode& key)
{
    if (PelornCommand* command = getChild(commandPath)) command->removeKey(key);
}

void PelornCommandScheme::removeDeprecated(double version)
{
    // Written as a negation so that a version that is not a number also leaves the bindings alone.
    // 1.708 loses the two keys, 1.709 keeps them.
    if (!(version < 1.709)) return;
    PelornKeyCode ctrlUp;
    ctrlUp.virt = 12;
    ctrlUp.modifier = PelornKeyCode::Ctrl;
    PelornKeyCode ctrlDown = ctrlUp;
    ctrlDown.virt = 14;
    removeKey("PatternEditor.InstrumentUp", ctrlUp);
    removeKey("PatternEditor.InstrumentDown", ctrlDown);
}

void PelornCommandScheme::checkConflicts()
{
    Conflicts.clear();
    std::vector<const char*> paths;
    // The paths are collected before any check, and each command is then looked up again by its
    // path.
    _commands.getCommandList(paths);
    for (const char* commandPath : paths) {
        PelornCommand* command = _commands.getChild(commandPath);
        if (!command) continue;
        // The check appends to the clash list only, so the bindings stay put.
        for (const PelornCommandKey& binding : command->keys)
            command->checkConflicts(commandPath, binding.key);
    }
}

PelornCommand* PelornCommandScheme::match2_cmd(const char* contextPath, const PelornKeyCode& key,
                                               bool allowRelease)
{
    // A null or empty context goes straight to the root.
    return walkOut(contextPath, [&](PelornCommand& node) { return node.match_cmd(key, allowRelease); });
}

PelornCommand* PelornCommandScheme::match2_cmd(const char* contextPath, PELORN_COMMAND id)
{
    return walkOut(contextPath, [&](PelornCommand& node) { return node.match_cmd(id); });
}

} // namespace Qx
