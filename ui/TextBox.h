#pragma once
// The single-line text box (text or zero-padded number, cursor, selection, pasteboard, undo)
// and the entry line a panel draws in place. Both draw with the bitmap fonts. Main thread only.
#include "ui/Control.h"

#include <deque>
#include <string>

namespace Qx {

class PelornTextBox : public Control
{
public:
    struct UndoState
    {
        std::string text;
        int32_t cursor = 0;
    };

    static constexpr int kHistory = 10;

    PelornTextBox(const Rect& r, int maximum, const char* text, bool numeric);
    ~PelornTextBox() override = default;

    // Returns the text, or in numeric mode the number; a disabled box returns it unchanged.
    Value keyboard(PelornKeyCode& key) override;
    // Moves the cursor to the character in the cell under p.
    Value mouse(Point p, int buttons) override;
    // v holds a text or an integer; any other kind draws nothing.
    void draw(IDrawContext* ctx, Value v, bool focused) override;
    void setText(const char* s) override;

    virtual void init(const Rect& r, int maximum, const char* text, bool numeric);
    virtual void buildBackground() {}
    virtual void checkCursor();
    virtual int getDigits() const { return maximum; }
    virtual int getCursor() const { return cursor; }
    // {columns, lines}.
    virtual Point getTextExtents() const { return {int(text.size()), 1}; }

    bool isNumeric() const { return numeric; }
    int getScroll() const { return scroll; }
    bool hasSelection() const { return selection > 0; }
    int getSelectionStart() const { return selectionStart; }
    int getSelectionEnd() const { return selectionEnd; }
    const std::deque<UndoState>& getHistory() const { return history; }
    void setCursorIndex(int c) { cursor = c < 0 ? 0 : c > int(text.size()) ? int(text.size()) : c; }
    void select(int start, int end);

protected:
    // An empty box of class type 2 for the editors, which call init themselves.
    PelornTextBox();

    int cellWidth() const { return compact ? 6 : 8; }
    int visibleWidth() const;
    // Erases the selected characters, puts the cursor at their start and clears the selection.
    void eraseSelection();
    Value result();
    int64_t numberOfText() const;

    std::string drawnText;
    bool numeric = false;
    int32_t scroll = 0;
    int32_t maximum = 0;
    int32_t cursor = 0;
    int32_t drawnCursor = -1;
    bool drawnFocused = false;
    int32_t selection = 0;
    int32_t selectionAnchor = 0;
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    std::deque<UndoState> history;
};

class PelornTextEntry
{
public:
    virtual ~PelornTextEntry() = default;

    // True only for Return or Enter (the owner then acts on the text).
    bool keyboard(const PelornKeyCode& key);
    // The line with its top-left corner at (x, y).
    virtual void draw(IDrawContext* ctx, int x, int y);
    virtual bool isVisible() const { return !text.empty(); }
    virtual void close() { text.clear(); }
    // Whether a typed character is taken.
    virtual bool filter(char c) const = 0;

    std::string text;
    uint32_t cursor = 0;
};

// Texts are UTF-8, stepped through as drawCellText draws them: a byte that starts no sequence is
// one character of its own, so editing around it keeps it as it is.
// The longest prefix of s, at most limit bytes, that ends on a whole character.
size_t utf8Prefix(const std::string& s, size_t limit);
// Byte offsets of the character before and after `at` (clamped to the text), and of the start
// of the character that holds `at`; editing moves by whole characters, so a text that is valid
// UTF-8 stays so.
int utf8Previous(const std::string& s, int at);
int utf8Next(const std::string& s, int at);
int utf8Start(const std::string& s, int at);
// s with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string utf8Valid(const std::string& s);
// The byte offset of the character whose cells hold `cell` (cells as drawCellText counts them);
// past the text's end, the end plus the cells beyond it.
int utf8AtCell(const std::string& s, int cell);
// The character a key types (a plain or Latin-1 one as its typed byte, a wider one as the key's
// character), 0 for none and for control characters.
char32_t typedCodePoint(const PelornKeyCode& key);

// Names kept in blank-filled fields of `length` bytes (instrument, sample and channel names),
// edited in place a whole character at a time; `at` is a byte offset on a character's start.
// Erases the character at `at`; the field gets a blank at its end for each byte taken.
void eraseInField(char* field, int length, int at);
// Inserts c at `at`; what is pushed past the field's end goes as whole characters and the gap is
// blank-filled. The bytes inserted: 0 when c does not fit before the end.
int insertInField(char* field, int length, int at, char32_t c);

} // namespace Qx
