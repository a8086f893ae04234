#pragma once
// The user's settings, kept by the engine and stored in "Quorvalen.ini" (a "preferences" tag
// followed by the key scheme). Main thread only; the record is not locked.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Qx {

struct XMLTag;
struct XMLNode;

class PelornPreferences
{
public:
    static constexpr size_t kTextSize = 256;    // up to 255 characters
    static constexpr size_t kFolderSize = 1024; // up to 1023 characters
    static constexpr size_t kFontNameSize = 32;

    PelornPreferences() { clear(); }
    virtual ~PelornPreferences() = default;
    PelornPreferences(const PelornPreferences&) = default;
    PelornPreferences& operator=(const PelornPreferences&) = default;

    // The attribute's value as save writes it ("" for a name the file does not carry, and for
    // the three that are left out at their defaults).
    virtual std::string operator()(const char* attribute) const;

    // Every field to its default; the version becomes the running program's.
    void clear();
    // clear, then the values of the tag's attributes (names without regard to case); always true.
    // The font attributes are written but not read.
    bool load(XMLTag* tag);
    // Writes the "preferences" tag and posts "Preferences saved as default." to the shared log.
    void save(FILE* file);
    // Reads the preferences file without a key scheme; every other top-level element, with its
    // content, goes to *other (a new node the caller owns; each replaces the one before, which
    // is deleted). False when the file is missing or unreadable.
    bool load(XMLNode** other);
    // Only when the file exists: replaces it with the "preferences" tag followed by other (when
    // given). True when the file could be written.
    bool save(XMLNode* other);

    // The file is one document: a declaration (its bytes are Latin-1, which every byte of a
    // folder or a name is) and the root element "quorvalen" around the settings tag and the
    // scheme. Readers pass over both, so files without them read the same.
    static constexpr const char* kDocumentRoot = "quorvalen";
    static void beginDocument(FILE* file);
    static void endDocument(FILE* file);

    // The attributes in the order the file holds them, each with its text; "fontwidth",
    // "username" and "interpolation" only when they differ from their defaults.
    std::vector<std::pair<const char*, std::string>> attributes() const;

    union {
        int32_t mididelay; // milliseconds added to MIDI time stamps; -1 = one block
        int32_t midiDelay;
    };
    char midisyncoutput[kTextSize];
    int32_t midisynctype;
    union {
        bool disablemidi; // when set the engine opens no MIDI outputs
        bool disableMIDI;
    };
    uint8_t keyboardmode;
    bool alwaysontop;
    bool linkwindows;
    bool mergewithhost;
    uint8_t graphicspriority;
    bool followpattern;
    bool showguide;
    bool showhelp;
    char projectpath[kFolderSize];
    char samplepath[kFolderSize];
    char instrumentpath[kFolderSize];
    int32_t midiinmode;
    int32_t fileformat;
    int32_t positionx1, positiony1, positionx2, positiony2;
    int32_t windowstate;
    char username[kTextSize];
    char fontname[kFontNameSize];
    int32_t fontsize;
    uint32_t fontstyle; // bit 0 bold ("fontweight" 700)
    int32_t fontwidth;
    uint8_t timingmode;
    union {
        double defaulttempo; // beats per minute of a new song
        double defaultTempo;
    };
    union {
        int32_t defaultresolution; // speed (ticks per row) of a new song
        int32_t defaultResolution;
    };
    union {
        int32_t defaultrowsperbeat;
        int32_t defaultRowsPerBeat;
    };
    int32_t interpolation;
    int32_t theme; // 1 light palette, 0 dark; not stored
    bool showdependencies;
    double version; // of the program that wrote the file

    // The version from which the Ctrl-Up and Ctrl-Down bindings of the instrument commands stay.
    static constexpr double kKeepInstrumentArrows = 1.709;
};

// Writes a file through a temporary one in the same folder that replaces it only once it is
// complete and on disk, so a crash or a full disk never loses the old file. False when the
// temporary file cannot be made or written (the old file then stays as it was).
bool writeFileReplacing(const std::string& path, const std::function<void(FILE*)>& write);

} // namespace Qx
