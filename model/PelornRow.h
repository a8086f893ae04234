#pragma once
// Note events and row cells: the plain note record, one stored subrow, a row cell with its extra
// subrows, and the fixed array of row cells of a track.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <vector>

#include "formula/PelornFormula.h"
#include "model/Instrument.h"

namespace Qx {

struct XMLTag;
class CMemoryFile;

// Value of a hex digit character ('0'-'9', 'A'-'F'); -1 for every other character.
extern const signed char HexValues[256];
// The two upper-case hex digits of each byte: "00" to "FF".
extern const char HexString[256][3];

// Field groups selected by copy, mix, count and erase masks.
enum FieldMask
{
    MASK_PITCH = 1,
    MASK_INSTRUMENT = 2,
    MASK_VOLUME = 4, // volume, panning and depth
    MASK_TYPE = 8,
    MASK_PARAMETER = 16,
    MASK_ALL = 63,
    MASK_FORMULA = 64,
    MASK_NONE = 128
};

// Group bit of a formula column for row mix and copyFormula; 0 outside 0..10.
int formulaGroup(int column);

struct PelornSubrowData
{
    std::int16_t pitch = -1;
    std::uint16_t volume = 65535;
    Instrument instrument;
    std::uint16_t panning = 65535;
    std::uint16_t depth = 65535;
    char type = '.';
    char parameter[3] = {'0', '0', '\0'};

    // The parameter as 0..255; 0 when either character is no hex digit.
    int parameterValue() const;
    bool fieldsEmpty() const;

    // Overwrites the selected groups from the source, set or not.
    void copyFields(const PelornSubrowData& source, int mode);
    // Empties the selected groups.
    void clearFields(int mode);

    static bool lt_pitch(const PelornSubrowData& a, const PelornSubrowData& b);
    static bool lt_instr(const PelornSubrowData& a, const PelornSubrowData& b);
    static bool lt_volume(const PelornSubrowData& a, const PelornSubrowData& b);
    static bool lt_panning(const PelornSubrowData& a, const PelornSubrowData& b);
    static bool lt_depth(const PelornSubrowData& a, const PelornSubrowData& b);
    static bool lt_type(const PelornSubrowData& a, const PelornSubrowData& b);
    static bool lt_parameter(const PelornSubrowData& a, const PelornSubrowData& b);
    static bool lt_effect(const PelornSubrowData& a, const PelornSubrowData& b);
};

class PelornSubrow : public PelornSubrowData
{
public:
    explicit PelornSubrow(int index = 0) : index(static_cast<std::int16_t>(index)) {}
    PelornSubrow(const PelornSubrow&) = default;
    PelornSubrow& operator=(const PelornSubrow&) = default;

    // Empties the note event and frees its formulas; the index stays.
    virtual void clear();
    virtual ~PelornSubrow() = default;
    virtual bool load(CMemoryFile& file, XMLTag* tag);
    // Type must match; high and low are the parameter's nibbles, -1 for any.
    virtual bool hasEffect(char type, int high, int low) const;
    // Fills the empty fields of the selected groups from the source.
    virtual void mix(const PelornSubrow& source, int mode);
    virtual void save(FILE* file) const;
    virtual bool isEmpty(bool withFormulas) const;
    virtual bool hasNotes() const;

    // Number of fields set, leaving out the groups of the mask; 0 when mask bit 128 is set.
    int entropy(int mask = 0) const;
    // Resets the fields that the subrow's formulas compute.
    void initFormula();
    // Copies the note fields and formulas, keeping the index.
    void setEvent(const PelornSubrow& source);
    // The note fields and formulas are equal (the index is not compared).
    bool sameEvent(const PelornSubrow& other) const;

    // Song delta stream. The body of a row record (flags, fields, formula record); the track
    // writes the letter and row number in front. Returns the flags written, 0 for nothing.
    int encode(Stream& stream) const;
    // The row-record body that turns this event into `newer`; false when nothing differs.
    bool diff(const PelornSubrow& newer, Stream& stream) const;
    // Applies one row record of at most `size` bytes; returns the bytes used, 0 when the data
    // holds no complete row record (nothing is changed then).
    int decode(const char* record, std::size_t size);
    // The same for a record known to be whole (one this program wrote).
    int decode(const char* record);
    // Bytes of the row record at `data` within `size`; 0 when it is none or runs past the end.
    static std::size_t recordSize(const char* data, std::size_t size);

    std::int16_t index;
    Formula::PelornFormula formula;

protected:
    // Reads the attributes shared by row and subrow elements; false for an empty-element tag.
    bool loadAttributes(XMLTag* tag);
    void writeStartTag(FILE* file) const;
};

class PelornRow;

class ICell
{
public:
    enum Type
    {
        Row = 0,
        RowData = 1
    };

    virtual ~ICell() = default;
    virtual Type type() const = 0;
    bool type(Type t) const { return type() == t; }
    virtual operator PelornRow*() = 0;
    virtual operator const PelornRow*() const = 0;
    virtual void clear() = 0;
    virtual bool load(CMemoryFile& file, XMLTag* tag) = 0;
    virtual void save(FILE* file) const = 0;
    virtual bool isEmpty() const = 0;
    virtual bool hasNotes() const = 0;
    virtual ICell& operator=(const ICell& other) = 0;

protected:
    ICell() = default;
    ICell(const ICell&) = default;
};

using PelornSubrows = std::list<PelornSubrow>;

class PelornRow : public PelornSubrow, public ICell
{
public:
    explicit PelornRow(int index = 0) : PelornSubrow(index) {}
    PelornRow(const PelornRow& other);
    ~PelornRow() override;

    // Empties the own event and deletes the extra subrows.
    void clear() override;
    bool load(CMemoryFile& file, XMLTag* tag) override;
    void save(FILE* file) const override;
    bool hasNotes() const override;
    using PelornSubrow::isEmpty;
    using PelornSubrow::mix;

    Type type() const override { return Row; }
    using ICell::type; // the test against a kind, hidden by the override above
    operator PelornRow*() override { return this; }
    operator const PelornRow*() const override { return this; }
    PelornRow& operator=(const ICell& other) override;
    PelornRow& operator=(const PelornRow& other);
    virtual void mix(const PelornRow& source, int mode);
    virtual void copy(const PelornRow& source, int mode);
    // The own event (formulas counted) is empty and there is no list of extra subrows.
    bool isEmpty() const override;

    // Subrow 0 is the row itself; a missing extra subrow is created empty.
    PelornSubrow& getSubrow(int n);
    PelornSubrow& operator[](int n) { return getSubrow(n); }
    // The subrow of that number, or null; never creates.
    const PelornSubrow* findSubrow(int n) const;
    PelornSubrow* findSubrow(int n);
    PelornSubrow& addSubrow(int n, const PelornSubrow& subrow);
    // Marks subrow n for release and renumbers the later ones.
    void deleteSubrow(int n);
    // Deletes marked (index 0 or less) and empty extra subrows, and the list when it empties.
    void releaseSubrows();
    bool operator==(const PelornRow& other) const;
    int findEvent(int n, int direction) const;
    void copyFormula(const PelornRow& source, int mode);

    // A listed extra subrow with content.
    bool carriesExtras() const;

    PelornSubrows* extraSubrows = nullptr;
};

// A row cell that also holds a number, the row's value: a number assigned to the whole cell
// lands here instead of in the parameter. The song document does not keep it.
class PelornRowData : public PelornRow
{
public:
    explicit PelornRowData(int index = 0) : PelornRow(index) {}
    Type type() const override { return RowData; }
    using PelornRow::type;
    using PelornRow::operator=;

    double value = 0.0;
};

// Cells made and freed away from a lock: a copy made under it takes the cells it needs from
// `spare` and leaves the ones it drops in `dropped`, both handled outside the lock.
struct CellStock
{
    CellStock() = default;
    CellStock(const CellStock&) = delete;
    CellStock& operator=(const CellStock&) = delete;
    ~CellStock();
    // At least n spare cells.
    void fill(std::size_t n);
    // The dropped cells and tracks freed.
    void release();

    std::vector<PelornRow*> spare;
    std::vector<ICell*> dropped;
};

class PelornCells
{
public:
    PelornCells() = default;
    PelornCells(const PelornCells&) = delete;
    ~PelornCells();

    // The cell of a row (0..255), created when missing.
    PelornRow& operator[](int row);
    // The cell of a row, or null when nothing is stored or the row lies outside 0..255.
    PelornRow* get(int row) const;
    PelornCells& operator=(const PelornCells& other);
    // The same copy, taking new cells from the stock and leaving dropped ones to it.
    void assign(const PelornCells& other, CellStock& stock);
    void erase(int row);
    void eraseFrom(int row);
    // Points the cells at rows of a table that outlives them, which they read until their first
    // change and then copy (the default key rows that thousands of empty instruments share).
    void borrow(const PelornRow* table, int count);
    // Replaces borrowed cells by copies of their own.
    void own();
    bool isBorrowed() const { return borrowed; }

    std::uint32_t kind = 0;
    ICell* cells[256] = {};
    std::int16_t rows = 0;
    bool borrowed = false;

private:
    // Forgets borrowed cells without touching the table.
    void drop();
};

extern const PelornSubrow kEmptySubrow;
extern const PelornRow kEmptyRow;
extern const PelornRowData kEmptyRowData;

// An older `effect` element of a row.
struct PelornEffect
{
    std::uint8_t index = 0;
    char type = '.';
    char parameter[2] = {'0', '0'};
    std::uint8_t spare = 0;

    bool load(XMLTag* tag);
};

} // namespace Qx
