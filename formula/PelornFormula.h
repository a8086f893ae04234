#pragma once
// The formula store of a note event, pattern or song: formula texts by column, with a mask of the
// fields the formulas compute.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Qx {

struct XMLTag;
class CMemoryFile;

// Bytes of model records for the collaboration deltas.
class Stream : public std::vector<char>
{
public:
    // Appends the text up to its end or its first NUL, then a NUL.
    Stream& operator+=(const std::string& text);

    // The pattern a pattern delta belongs to.
    std::uint32_t id = 0;
};

namespace Formula {

// Columns of a note event that a formula may compute.
enum Column
{
    COLUMN_EVENT = 0,
    COLUMN_PITCH = 1,
    COLUMN_INSTRUMENT = 2,
    COLUMN_VOLUME = 3,
    COLUMN_PANNING = 4,
    COLUMN_DEPTH = 5,
    COLUMN_EFFECT = 6,
    COLUMN_TYPE = 7,
    COLUMN_PARAMETER = 8,
    COLUMN_CODE = 9,
    COLUMN_COUNT = 11,
    // The song's store also keeps the MIDI event formulas: note on, note off, controller.
    COLUMN_NOTE_ON = 10,
    COLUMN_NOTE_OFF = 11,
    COLUMN_CONTROLLER = 12,
    STORED_COLUMNS = 13
};

// Mask bits of a column (0 for columns outside 0..10).
std::uint32_t columnMask(int column);

// Address suffix of the field that columns 0..8 compute ("" for the whole note event).
inline constexpr const char* EXPRESSIONTEXT[COLUMN_CODE] = {
    "", ".pitch", ".instrument", ".volume", ".pan", ".depth", ".effect", ".effect.type", ".effect.param",
};

// Field-mask bits (those of the subrow's masks) of what each column 0..10 computes.
inline constexpr std::uint32_t EXPRESSION2MASK[COLUMN_COUNT] = {63, 1, 2, 4, 4, 4, 24, 8, 16, 64, 0};

struct Compiled;

struct Formula
{
    int column = 0;
    std::string text;
    // The text compiled by the thread that set it (update() makes it); copies share it. Null
    // or naming another text until then, when the parser running it compiles the text itself.
    std::shared_ptr<Compiled> compiled;
};

// Singly linked list kept in strictly ascending column order, one item per column.
template <class T> class List
{
public:
    struct Item : T
    {
        Item* next = nullptr;
    };

    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { clear(head); }

    // Sets the text of the column, replacing its item or inserting one at its sorted place.
    Item* insert(const int& column, const T& value);
    // Removes the column's item; returns the item that followed it, or null.
    Item* erase(const int& column);
    // Frees the items from `from` to the end and cuts the list there.
    void clear(Item*& from);
    const Item* find(int column) const;
    bool operator==(const List& other) const;

    Item* head = nullptr;
    std::uint32_t count = 0;
};

// The list embedded in every subrow: copies are deep.
class PelornFormulas : public List<Formula>
{
public:
    PelornFormulas() = default;
    PelornFormulas(const PelornFormulas& other) : List<Formula>() { *this = other; }
    PelornFormulas& operator=(const PelornFormulas& other);
};

class PelornFormula
{
public:
    // Sets the column's text; callers call update() afterwards. Columns outside 0..12 are refused.
    // A form compiled from the text beforehand (outside the song lock) spares update() the work.
    void insert(int column, const char* text, std::shared_ptr<Compiled> compiled = nullptr);
    // Removes the column's formula and updates the mask.
    void remove(int column);
    // Recomputes the mask, strips carriage returns from every text and compiles the texts that
    // changed (not on the render thread, which leaves them to the parser that runs them).
    void update();
    // The form of a song column's part (1 or 2), compiled with the column's names; null when the
    // part is missing or update() has not compiled the text.
    const std::shared_ptr<Compiled>& compiledPart(int column, int part) const;
    // Removes every formula.
    void clear();

    bool has(int column) const { return list.find(column) != nullptr; }
    const std::string* text(int column) const;
    bool empty() const { return list.head == nullptr; }
    std::uint32_t size() const { return list.count; }

    // Part 3 is the whole text; parts 1 and 2 are the "ROWS:" and "FRAMES:" sections of a code text.
    bool getFormula(int column, std::string& out, int part) const;
    // The same part as a view into the stored text, for callers that must not allocate; empty
    // when the column or the part is missing. Valid until the column's text changes.
    std::string_view formulaPart(int column, int part) const;

    // Writes every formula as a `formula` element; with `member` the column is also written as
    // "member", the attribute that the subrow reader looks at.
    void save(FILE* file, bool member = false) const;
    // Reads one formula element whose open tag has just been read.
    bool load(CMemoryFile& file, XMLTag* tag);
    // Reads the text of a formula element whose open tag has just been read into `column`: a
    // non-empty text is stored, an empty one removes the column; false for columns outside 0..12.
    bool loadText(CMemoryFile& file, const XMLTag& tag, int column);

    // Writes the full stream record; returns the mask.
    std::uint32_t encode(Stream& stream) const;
    // Writes the record that turns this store into `other` for columns 0..9; false when they agree.
    bool diff(const PelornFormula& other, Stream& stream) const;
    // Applies a record of at most `size` bytes; returns the bytes used, 0 when the data holds no
    // complete record (nothing is changed then).
    int decode(const char* data, std::size_t size);
    // The same for a record known to be whole (one this program's stream wrote): its length is
    // taken from its own entries. Outside data goes through the sized form.
    int decode(const char* data);
    // Bytes of the whole record at `data` within `size`; 0 when it is no 'f' record or runs past
    // the end.
    static std::size_t recordSize(const char* data, std::size_t size);
    // The same for a record known to be whole.
    static std::size_t recordSize(const char* data);

    bool operator==(const PelornFormula& other) const { return list == other.list; }

    std::uint32_t mask = 0;
    PelornFormulas list;
    // The song's store: its columns are run part by part with the names of their column.
    bool songColumns = false;
};

// Part 1 ("ROWS:", or the whole text when it has no sections), 2 ("FRAMES:") or 3 (the whole
// text) of a code text; a view with no data when the part is missing.
std::string_view songColumnPart(std::string_view text, int part);

// Length of the leading run of lower-case ASCII letters; when not 0, `out` receives it.
int ExtractName(const char* text, std::string& out);

// Longest formula text a document reader keeps.
constexpr std::size_t kMaxFormulaText = 16383;

} // namespace Formula
} // namespace Qx
