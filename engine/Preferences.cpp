// The preferences file "Quorvalen.ini": the settings record and, for the editor, the key scheme.
#include "base/IPlugin.h"
#include "base/MemoryFile.h"
#include "base/PelornCommandScheme.h"
#include "base/System.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "model/XMLTag.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qx {

namespace {
// Converts the settings record to and from the attributes of one XML tag, and keeps that tag in a
// file that a save replaces whole. Reading sets the fields to defaults, then lets the attributes
// found override them; writing goes through one attribute list, which also answers lookups by
// name. Two readers walk the file tag by tag: one hands the element beside the settings back to
// its caller, the other feeds a key scheme. The settings are written first, as the scheme's reader
// needs the version they carry.
const char* const kFileName = "Quorvalen.ini";

// Cuts text to fit and ends it with a zero; null gives an empty string. The capacity must be at
// least 1, since one byte is kept for the terminator: a field of 8 takes 7 characters.
void copyText(char* out, size_t capacity, const char* text)
{
    const size_t length = text ? strnlen(text, capacity - 1) : 0;
    if (length) std::memcpy(out, text, length);
    out[length] = 0;
}

// An integer attribute as the file holds it; text that is no number gives 0, and values
// beyond 32 bits are held to the range rather than overflowing.
int32_t integerOf(const char* text)
{
    char* end = nullptr;
    // strtoll stops at the first character that is no digit, so "12px" gives 12; beyond 64 bits it
    // returns its own limit, which the clamps below bring into range.
    long long value = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return int32_t(value);
}

double decimalOf(const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // An untouched end pointer tells text that is no number from a real zero.
    return end == text ? 0.0 : value;
}

// The format must take exactly one double; "%f" turns 120.0 into "120.000000". Longer results are
// cut at 63 characters.
std::string decimalText(double value, const char* format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A closing tag of the same name does not count, so an element is met once, at its start.
bool opening(const XMLTag& tag, const char* name)
{
    return (tag.kind == XMLTag::Open || tag.kind == XMLTag::Empty) && std::strcmp(tag.name, name) == 0;
}

// Takes an attribute's value, when the tag has it, into a field of its type.
struct AttributeReader
{
    const XMLTag& tag;

    // In every overload a missing attribute leaves the field alone, which is how the defaults set
    // beforehand survive.
    void take(const char* name, bool& out) const
    {
        if (const char* v = tag.find(name)) out = integerOf(v) != 0;
    }
    void take(const char* name, uint8_t& out) const
    {
        // Keeps the low eight bits: 257 becomes 1.
        if (const char* v = tag.find(name)) out = uint8_t(integerOf(v) & 0xFF);
    }
    void take(const char* name, int32_t& out) const
    {
        if (const char* v = tag.find(name)) out = integerOf(v);
    }
    void take(const char* name, double& out) const
    {
        if (const char* v = tag.find(name)) out = decimalOf(v);
    }
    template <size_t N> void take(const char* name, char (&out)[N]) const
    {
        if (const char* v = tag.find(name)) copyText(out, N, v);
    }
};
} // namespace

void PelornPreferences::clear()
{
    mididelay = -1;
    copyText(midisyncoutput, sizeof midisyncoutput, "(Plugin Host)");
    midisynctype = 0;
    disablemidi = false;
    keyboardmode = 1;
    alwaysontop = false;
    linkwindows = true;
    mergewithhost = true;
    graphicspriority = 1;
    followpattern = false;
    showguide = false;
    showhelp = true;
    copyText(projectpath, sizeof projectpath, "/");
    copyText(samplepath, sizeof samplepath, "/");
    copyText(instrumentpath, sizeof instrumentpath, "/");
    midiinmode = 0;
    fileformat = 0;
    positionx1 = positiony1 = positionx2 = positiony2 = 0;
    windowstate = 1;
    username[0] = 0;
    copyText(fontname, sizeof fontname, "Quorvalen-Regular");
    fontsize = 16;
    fontstyle = 0;
    fontwidth = 0;
    timingmode = 0;
    defaulttempo = 120.0;
    defaultresolution = 6;
    defaultrowsperbeat = 4;
    interpolation = 1;
    theme = 0;
    showdependencies = true;
    // A file without a version attribute thus counts as written by the running version.
    version = IPlugin::getVersion();
}

bool PelornPreferences::load(XMLTag* tag)
{
    // Clearing first keeps values of an earlier load from showing through where the tag lacks an
    // attribute; with no tag the defaults are the result, and that is a success.
    clear();
    if (!tag) return true;
    const AttributeReader r{*tag};
    r.take("midiinmode", midiinmode);
    r.take("mididelay", mididelay);
    r.take("midisyncoutput", midisyncoutput);
    r.take("midisynctype", midisynctype);
    r.take("disablemidi", disablemidi);
    r.take("projectpath", projectpath);
    r.take("instrumentpath", instrumentpath);
    r.take("samplepath", samplepath);
    r.take("graphicspriority", graphicspriority);
    r.take("followpattern", followpattern);
    r.take("showguide", showguide);
    r.take("showhelp", showhelp);
    r.take("showdependencies", showdependencies);
    r.take("alwaysontop", alwaysontop);
    r.take("linkwindows", linkwindows);
    r.take("mergewithhost", mergewithhost);
    r.take("timingmode", timingmode);
    r.take("defaulttempo", defaulttempo);
    r.take("defaultresolution", defaultresolution);
    r.take("defaultrowsperbeat", defaultrowsperbeat);
    r.take("keyboardmode", keyboardmode);
    r.take("fontsize", fontsize);
    r.take("positionx1", positionx1);
    r.take("positiony1", positiony1);
    r.take("positionx2", positionx2);
    r.take("positiony2", positiony2);
    r.take("fileformat", fileformat);
    r.take("username", username);
    r.take("windowstate", windowstate);
    r.take("version", version);
    r.take("interpolation", interpolation);
    // Files of the first versions named the host's MIDI port after the plug-in standard.
    if (std::strcmp(midisyncoutput, "(VST Host)") == 0)
        copyText(midisyncoutput, sizeof midisyncoutput, "(Plugin Host)");
    // The older attribute is a fallback: it is looked at only when the tag has no username, so it
    // can't override one.
    if (!tag->find("username"))
        if (const char* email = tag->find("emailaddress")) copyText(username, sizeof username, email);
    return true;
}

// The names are string literals, so the pointers stay good after the return; the values are copies
// and don't follow later changes to the fields.
std::vector<std::pair<const char*, std::string>> PelornPreferences::attributes() const
{
    auto number = [](long long v) { return std::to_string(v); };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    std::vector<std::pair<const char*, std::string>> a;
    // Room for all the entries, the three conditional ones included; a new attribute should raise
    // it.
    a.reserve(34);
    a.emplace_back("version", decimalText(version, "%f"));
    a.emplace_back("graphicspriority", number(graphicspriority));
    a.emplace_back("followpattern", flag(followpattern));
    a.emplace_back("showguide", flag(showguide));
    a.emplace_back("showhelp", flag(showhelp));
    a.emplace_back("midiinmode", number(midiinmode));
    a.emplace_back("mididelay", number(mididelay));
    a.emplace_back("midisyncoutput", midisyncoutput);
    a.emplace_back("midisynctype", number(midisynctype));
    a.emplace_back("disablemidi", flag(disablemidi));
    a.emplace_back("projectpath", projectpath);
    a.emplace_back("instrumentpath", instrumentpath);
    a.emplace_back("samplepath", samplepath);
    a.emplace_back("timingmode", number(timingmode));
    a.emplace_back("defaulttempo", decimalText(defaulttempo, "%f"));
    a.emplace_back("defaultresolution", number(defaultresolution));
    a.emplace_back("defaultrowsperbeat", number(defaultrowsperbeat));
    a.emplace_back("keyboardmode", number(keyboardmode));
    a.emplace_back("alwaysontop", flag(alwaysontop));
    a.emplace_back("linkwindows", flag(linkwindows));
    a.emplace_back("mergewithhost", flag(mergewithhost));
    a.emplace_back("fontname", fontname);
    a.emplace_back("fontsize", number(fontsize));
    // Bit 0 of the style alone decides: 3 gives "700", 2 gives "400".
    a.emplace_back("fontweight", (fontstyle & 1) ? "700" : "400");
    if (fontwidth != 0) a.emplace_back("fontwidth", number(fontwidth));
    a.emplace_back("positionx1", number(positionx1));
    a.emplace_back("positiony1", number(positiony1));
    a.emplace_back("positionx2", number(positionx2));
    a.emplace_back("positiony2", number(positiony2));
    a.emplace_back("fileformat", number(fileformat));
    if (username[0]) a.emplace_back("username", username);
    a.emplace_back("windowstate", number(windowstate));
    a.emplace_back("showdependencies", flag(showdependencies));
    // 1 is what clear() sets, so leaving it out reads back the same.
    if (interpolation != 1) a.emplace_back("interpolation", number(interpolation));
    return a;
}

// Builds the whole list for each lookup and compares names without regard to case. An unknown name
// gives an empty string, and so does an attribute the list leaves out, such as a fontwidth of 0.
std::string PelornPreferences::operator()(const char* attribute) const
{
    if (!attribute) return {};
    for (auto& [name, value] : attributes())
        if (strcasecmp(name, attribute) == 0) return value;
    return {};
}

void PelornPreferences::save(FILE* file)
{
    if (!file) return;
    // All settings go into one self-closing element, which the readers accept as well as an
    // opening tag.
    XMLTag tag("preferences", XMLTag::Empty);
    for (const auto& [name, value] : attributes()) {
        // The tag holds 255 characters a value: a longer folder would be written cut, naming
        // another folder, so it is left out and the reader keeps its default.
        if (value.size() >= size_t(XMLTag::kValueSize)) {
            if (_global)
                _global->notify(std::string("ERROR: Preference too long to save: ") + name, Listener::Message,
                                1.0f);
            continue;
        }
        tag.add(name, value);
    }
    putXMLTag(file, tag, false, true);
    if (_global) _global->notify("Preferences saved as default.", Listener::Message, 0.0f);
}

// Opens the root element; endDocument() must follow once the content is written, or the document
// stays unclosed.
void PelornPreferences::beginDocument(FILE* file)
{
    std::fprintf(file, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<%s>\n", kDocumentRoot);
}

void PelornPreferences::endDocument(FILE* file)
{
    std::fprintf(file, "</%s>\n", kDocumentRoot);
}

// On entry *other must be null or a node made with new, since a found element deletes it; the
// caller owns what it holds afterwards. With several such elements the last one wins. The root is
// skipped by name, so the loop goes on to its children.
bool PelornPreferences::load(XMLNode** other)
{
    std::string path;
    if (!System::GetPreferencesPath(path, kFileName)) return false;
    CMemoryFile file;
    if (!file.open(path.c_str())) return false;
    XMLTag tag;
    while (getXMLTag(file, &tag)) {
        if (opening(tag, "preferences")) {
            load(&tag);
        } else if (other && (tag.kind == XMLTag::Open || tag.kind == XMLTag::Empty) && tag.name[0] &&
                   std::strcmp(tag.name, kDocumentRoot) != 0) {
            auto node = std::make_unique<XMLNode>();
            // Copies just the tag part of the node; its children are read next, and only for an
            // opening tag, as an empty one has none.
            static_cast<XMLTag&>(*node) = tag;
            if (tag.kind == XMLTag::Open) node->load(file);
            delete *other;
            *other = node.release();
        }
    }
    // True means the file could be opened: without a settings tag the fields keep what they held
    // before.
    return true;
}

// Rewrites an existing file and never creates one: a failed stat ends it. The file is replaced
// whole, so an element that was beside the settings is lost unless it is passed in, as load()
// hands it out.
bool PelornPreferences::save(XMLNode* other)
{
    std::string path;
    struct stat st;
    if (!System::GetPreferencesPath(path, kFileName) || stat(path.c_str(), &st) != 0) return false;
    return writeFileReplacing(path, [&](FILE* f) {
        beginDocument(f);
        save(f);
        if (other) {
            // A container writes its children, not itself.
            XMLNode top;
            // The child is a copy; the caller keeps its node.
            top.children.push_back(*other);
            top.save(f);
        }
        endDocument(f);
    });
}

// Writes to a temporary file and renames it over the target, so a reader sees the old content or
// the new, never a half-written file.
bool writeFileReplacing(const std::string& path, const std::function<void(FILE*)>& write)
{
    const size_t slash = path.rfind('/');
    // The temporary shares the target's folder because rename can't cross file systems. "a/b.ini"
    // gives "a", a bare name gives ".", and "/b.ini" gives an empty folder, which the added "/~"
    // turns into the root.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string temporary;
    const int fd = System::CreateUniqueFile(temporary, folder + "/~", ".tmp");
    if (fd < 0) return false;
    // From here the stream owns the descriptor; if fdopen fails it is still ours to close.
    FILE* file = fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    write(file);
    // The order matters: fflush hands the buffer to the system, ferror catches writes that failed
    // earlier, and fsync puts the data on disk before the rename can make it the real file.
    bool ok = std::fflush(file) == 0 && !std::ferror(file) && ::fsync(fd) == 0;
    // fclose stands first so that the stream is closed even when ok is already false.
    ok = std::fclose(file) == 0 && ok;
    if (ok) {
        // The old file's mode carries over; a new one gets the usual mode of a settings file.
        struct stat st;
        ::chmod(temporary.c_str(), ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
        ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    // After any failure the target still has its old content, and only the temporary is removed.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

// The scheme is reset before the file is looked for, so it holds its initial state even when this
// returns false. Without a scheme only the settings are taken.
bool Pelorn::loadPreferences(PelornCommandScheme* scheme)
{
    if (scheme) scheme->init();
    std::string path;
    if (!System::GetPreferencesPath(path, kFileName)) return false;
    CMemoryFile file;
    if (!file.open(path.c_str())) return false;
    XMLTag tag;
    // A damaged file is read up to its first unreadable tag.
    while (getXMLTag(file, &tag)) {
        if (opening(tag, "preferences")) {
            preferences.load(&tag);
        } else if (scheme && opening(tag, "scheme")) {
            // The scheme reads on from the same file, so the loop resumes wherever it stops.
            scheme->load(file, &tag);
            // The version read so far: the settings tag comes first in the file.
            scheme->removeDeprecated(preferences.version);
        }
    }
    return true;
}

} // namespace Qx
