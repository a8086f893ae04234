/*
 * Stores formula texts in a linked list sorted by column and moves them between memory, byte
 * records and XML elements. Inserting a text leaves the mask and the compiled form stale until
 * update() runs, which the decoding and loading paths do themselves. A record is the letter f, a
 * count byte and then a column byte and NUL-terminated text per entry; the sized decoder measures
 * the whole record before it changes the store. Copies of a store own their items but share the
 * compiled forms.
 */
#include "formula/PelornFormula.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/MemoryFile.h"
#include "base/RenderThread.h"
#include "formula/Compiled.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

// A NUL ends each text in a record, so copying stops at the first one inside the string; anything
// after it would be read back as the next entry's column.
Stream& Stream::operator+=(const std::string& text)
{
    const std::size_t n = std::strlen(text.c_str());
    insert(end(), text.data(), text.data() + n);
    push_back('\0');
    return *this;
}

namespace Formula {

namespace {

const char kRows[] = "ROWS:\n";
const char kFrames[] = "FRAMES:\n";

// Indexed by column. Entry 0 includes the bits of columns 1 to 8, column 9 has bit 64 to itself,
// and column 10 adds nothing.
const std::uint32_t kColumnMasks[COLUMN_COUNT] = {63, 1, 2, 4, 4, 4, 24, 8, 16, 64, 0};

// Freed memory is filled with 0xdd by debug allocators; a pointer into such a fill means the list
// was used after being freed.
template <class Item> void checkItem(const Item* item)
{
    if (reinterpret_cast<std::uintptr_t>(item) >= 0x0ddddddddddddddd) {
        std::fputs("(__int64)item < 0x0ddddddddddddddd\n", stderr);
        std::abort();
    }
    // The item's own address is tested first, because reading next through a bad pointer could
    // fault before the message is printed.
    if (item && reinterpret_cast<std::uintptr_t>(item->next) >= 0x0ddddddddddddddd) {
        std::fputs("(__int64)item->next < 0x0ddddddddddddddd\n", stderr);
        std::abort();
    }
}

bool validColumn(int column)
{
    return column >= 0 && column < STORED_COLUMNS;
}

} // namespace

// Columns 11 and 12 can be stored but lie past the table, so the range test gives them 0.
std::uint32_t columnMask(int column)
{
    return column >= 0 && column < COLUMN_COUNT ? kColumnMasks[column] : 0;
}

// link points at the pointer to be changed, either head or some item's next, so inserting at the
// front needs no special case. An existing item is overwritten in place, which keeps its address
// and the count.
template <class T> typename List<T>::Item* List<T>::insert(const int& column, const T& value)
{
    Item** link = &head;
    while (*link && (*link)->column < column) {
        checkItem(*link);
        link = &(*link)->next;
    }
    if (*link && (*link)->column == column) {
        (*link)->text = value.text;
        (*link)->compiled = value.compiled;
        return *link;
    }
    Item* item = new Item;
    static_cast<T&>(*item) = value;
    // The sort order rests on the column argument, so it replaces whatever column the copied value
    // carried.
    item->column = column;
    item->next = *link;
    *link = item;
    ++count;
    return item;
}

template <class T> typename List<T>::Item* List<T>::erase(const int& column)
{
    Item** link = &head;
    while (*link && (*link)->column < column) {
        checkItem(*link);
        link = &(*link)->next;
    }
    if (!*link || (*link)->column != column) return nullptr;
    Item* item = *link;
    *link = item->next;
    --count;
    delete item;
    // link lies outside the deleted item and was already redirected, so it can still be read here.
    // Null means either that the column was absent or that its item was the last.
    return *link;
}

// from refers to the link itself, so setting it to null detaches the chain before any item is
// freed. Lowering count item by item keeps it right when the cut is made in the middle of the
// list.
template <class T> void List<T>::clear(Item*& from)
{
    Item* item = from;
    from = nullptr;
    while (item) {
        checkItem(item);
        Item* next = item->next;
        delete item;
        --count;
        item = next;
    }
}

template <class T> const typename List<T>::Item* List<T>::find(int column) const
{
    // Ascending order lets the search stop at the first larger column.
    for (const Item* item = head; item && item->column <= column; item = item->next) {
        checkItem(item);
        if (item->column == column) return item;
    }
    return nullptr;
}

// Walks both lists in step, which works because both are sorted. Compiled forms are not compared,
// so compiling a text does not make two stores differ.
template <class T> bool List<T>::operator==(const List& other) const
{
    const Item* a = head;
    const Item* b = other.head;
    for (; a && b; a = a->next, b = b->next) {
        checkItem(a);
        checkItem(b);
        if (a->column != b->column || a->text != b->text) return false;
    }
    return a == nullptr && b == nullptr;
}

// The member templates are defined in this source file, so other sources link against this
// instantiation.
template class List<Formula>;

PelornFormulas& PelornFormulas::operator=(const PelornFormulas& other)
{
    // Without this test, self-assignment would free the items it is about to copy.
    if (this == &other) return *this;
    clear(head);
    Item** link = &head;
    for (const Item* item = other.head; item; item = item->next) {
        checkItem(item);
        Item* copy = new Item;
        copy->column = item->column;
        copy->text = item->text;
        copy->compiled = item->compiled;
        *link = copy;
        // Appending at the tail keeps the source's sorted order without a search per item.
        link = &copy->next;
        ++count;
    }
    return *this;
}

void PelornFormula::insert(int column, const char* text, std::shared_ptr<Compiled> compiled)
{
    if (!validColumn(column)) return;
    // A null text is stored as an empty string; the item then exists and has() reports it.
    list.insert(column, Formula{column, text ? text : "", std::move(compiled)});
}

void PelornFormula::remove(int column)
{
    list.erase(column);
    update();
}

void PelornFormula::update()
{
    mask = 0;
    for (auto* item = list.head; item; item = item->next) {
        checkItem(item);
        mask |= columnMask(item->column);
        // Stripped before the comparison below, so the compiled source is matched against the text
        // as it will be stored: "a\r\nb" becomes "a\nb".
        std::erase(item->text, '\r');
        // An up-to-date compiled form is kept, including one handed to insert(). On the render
        // thread the mask and texts are still brought up to date, but a stale form stays in place.
        if (RenderThread::current() || (item->compiled && item->compiled->source == item->text)) continue;
        item->compiled = songColumns ? compileSongColumn(item->text, item->column) : compile(item->text);
    }
}

void PelornFormula::clear()
{
    list.clear(list.head);
    mask = 0;
}

const std::string* PelornFormula::text(int column) const
{
    const auto* item = list.find(column);
    return item ? &item->text : nullptr;
}

// For "ROWS:\na\nFRAMES:\nb" part 1 is "a\n" and part 2 is "b". The text must begin with the ROWS
// line to be split; one that begins with FRAMES counts wholly as part 1. The view points into the
// caller's text and lives no longer than it.
std::string_view songColumnPart(std::string_view text, int part)
{
    // A text without sections is all part 1.
    if (part == 3 || text.compare(0, sizeof kRows - 1, kRows) != 0)
        return part == 1 || part == 3 ? text : std::string_view();
    const std::size_t frames = text.find(kFrames);
    if (part == 1)
        return text.substr(sizeof kRows - 1, frames == text.npos ? text.npos : frames - (sizeof kRows - 1));
    if (part != 2 || frames == text.npos) return {};
    return text.substr(frames + sizeof kFrames - 1);
}

// When the result is false, out keeps its former content.
bool PelornFormula::getFormula(int column, std::string& out, int part) const
{
    const std::string* text = this->text(column);
    if (!text) return false;
    const std::string_view piece = songColumnPart(*text, part);
    // A part that is present but empty lies inside the text; a missing one is the empty view.
    if (piece.data() == nullptr) return false;
    out = piece;
    return true;
}

std::string_view PelornFormula::formulaPart(int column, int part) const
{
    const std::string* stored = this->text(column);
    return stored ? songColumnPart(*stored, part) : std::string_view();
}

const std::shared_ptr<Compiled>& PelornFormula::compiledPart(int column, int part) const
{
    // The function returns a reference, so a missing part needs an empty pointer that outlives the
    // call.
    static const std::shared_ptr<Compiled> none;
    const auto* item = list.find(column);
    if (!item || !item->compiled || (part != 1 && part != 2)) return none;
    return item->compiled->parts[part - 1];
}

// A store holding just "x+1" in column 1 gives the bytes f, 1, 1, x, +, 1, NUL.
std::uint32_t PelornFormula::encode(Stream& stream) const
{
    stream.push_back('f');
    stream.push_back(static_cast<char>(list.count));
    for (const auto* item = list.head; item; item = item->next) {
        stream.push_back(static_cast<char>(item->column));
        stream += item->text;
    }
    return mask;
}

bool PelornFormula::diff(const PelornFormula& other, Stream& stream) const
{
    std::size_t countAt = 0;
    int entries = 0;
    // The code column travels too: a note event's record carries its formulas only here.
    for (int column = 0; column <= COLUMN_CODE; ++column) {
        const std::string* mine = text(column);
        const std::string* theirs = other.text(column);
        const std::string* write = nullptr;
        // A column that the other store lacks is sent as an empty text, which decode() takes as a
        // removal.
        static const std::string kNone;
        if (theirs && (!mine || *mine != *theirs))
            write = theirs;
        else if (!theirs && mine)
            write = &kNone;
        if (!write) continue;
        // The header is written at the first difference, so equal stores add nothing to the
        // stream. The count is not known yet; its position is kept and the byte is patched after
        // the loop.
        if (entries == 0) {
            stream.push_back('f');
            countAt = stream.size();
            stream.push_back(0);
        }
        stream.push_back(static_cast<char>(column));
        stream += *write;
        ++entries;
    }
    if (entries) stream[countAt] = static_cast<char>(entries);
    return entries != 0;
}

int PelornFormula::decode(const char* data, std::size_t size)
{
    // Every entry must lie inside the data before anything changes.
    const std::size_t whole = recordSize(data, size);
    if (whole == 0) return 0;
    const unsigned count = static_cast<unsigned char>(data[1]);
    // encode() writes a count of 0 for an empty store, so this record empties the receiver. diff()
    // does not produce it.
    if (count == 0) {
        clear();
        return 2;
    }
    std::size_t at = 2;
    for (unsigned i = 0; i < count; ++i) {
        const int column = static_cast<unsigned char>(data[at]);
        const char* text = data + at + 1;
        // strlen cannot run past the data here, since recordSize() has found a NUL for every
        // entry.
        const std::size_t length = std::strlen(text);
        if (length == 0)
            list.erase(column);
        else
            insert(column, text);
        update();
        // Steps over the column byte, the text and its NUL. An entry whose column insert() refuses
        // is skipped the same way.
        at += length + 2;
    }
    update();
    return static_cast<int>(at);
}

int PelornFormula::decode(const char* data)
{
    // For null data or another leading letter the length is 0, and the sized form then returns 0.
    return decode(data, recordSize(data));
}

std::size_t PelornFormula::recordSize(const char* data, std::size_t size)
{
    if (!data || size < 2 || data[0] != 'f') return 0;
    const unsigned count = static_cast<unsigned char>(data[1]);
    std::size_t at = 2;
    for (unsigned i = 0; i < count; ++i) {
        // An entry needs at least two bytes, its column and the NUL of an empty text.
        if (at + 1 >= size) return 0;
        const void* nul = std::memchr(data + at + 1, 0, size - at - 1);
        if (!nul) return 0;
        // The next entry starts after the NUL. In the five bytes f, 1, 1, x, NUL the search starts
        // at 3, finds the NUL at 4 and gives a size of 5.
        at = static_cast<std::size_t>(static_cast<const char*>(nul) - data) + 1;
    }
    return at;
}

std::size_t PelornFormula::recordSize(const char* data)
{
    if (!data || data[0] != 'f') return 0;
    const unsigned count = static_cast<unsigned char>(data[1]);
    std::size_t size = 2;
    for (unsigned i = 0; i < count; ++i)
        size += 1 + std::strlen(data + size + 1) + 1;
    return size;
}

void PelornFormula::save(FILE* file, bool member) const
{
    for (const auto* item = list.head; item; item = item->next) {
        XMLTag tag("formula", XMLTag::Open);
        tag.add("expression", item->column);
        if (member) tag.add("member", item->column);
        putXMLTag(file, tag, false, false);
        putXMLText(file, item->text, false);
        putXMLTag(file, XMLTag("formula", XMLTag::Close), false, true);
    }
}

bool PelornFormula::load(CMemoryFile& file, XMLTag* tag)
{
    int column = 0;
    tag->getValue("expression", &column);
    tag->getValue("member", &column);
    return loadText(file, *tag, column);
}

bool PelornFormula::loadText(CMemoryFile& file, const XMLTag& tag, int column)
{
    // An empty-element tag has no text; what follows it belongs to the enclosing element.
    const std::string text =
        tag.kind == XMLTag::Empty ? std::string() : Element::readText(file, kMaxFormulaText);
    // Tested after the text has been read, so a refused column's text is not left in the file for
    // the next reader.
    if (!validColumn(column)) return false;
    if (text.empty())
        list.erase(column);
    else
        insert(column, text.c_str());
    update();
    return true;
}

// "pitch2" gives 5 and "pitch"; "Pitch" gives 0 and leaves out unchanged. The text must end in a
// NUL or another character outside a to z.
int ExtractName(const char* text, std::string& out)
{
    int n = 0;
    while (text[n] >= 'a' && text[n] <= 'z')
        ++n;
    if (n) out.assign(text, n);
    return n;
}

} // namespace Formula
} // namespace Qx
