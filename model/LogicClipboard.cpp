#include "model/LogicClipboard.h"

#include <utility>

namespace Qx {

LogicClipboard::Position::Ranges LogicClipboard::Position::ranges;

LogicClipboard::LogicClipboard(std::string text) : text(std::move(text)) {}

namespace {

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool LogicClipboard::Position::operator()(LogicClipboard& in)
{
    const std::string& s = in.text;
    const std::size_t end = in.lineEnd;
    std::size_t& at = in.position;
    auto skipSpaces = [&] {
        while (at < end && s[at] == ' ')
            ++at;
    };
    std::int32_t* values[4] = {&bar, &beat, &division, &tick};
    for (std::int32_t* value : values) {
        skipSpaces();
        // Up to four characters, a sign counted among them; the position moves past exactly
        // what was read, never past the line.
        std::size_t i = at;
        const std::size_t limit = at + 4 < end ? at + 4 : end;
        bool negative = false;
        if (i < limit && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
        int number = 0;
        bool digits = false;
        for (; i < limit && isDigit(s[i]); ++i) {
            number = number * 10 + (s[i] - '0');
            digits = true;
        }
        *value = digits ? (negative ? -number : number) : -1;
        if (digits) at = i;
    }
    skipSpaces();
    return bar != -1 && beat != -1 && division != -1 && tick != -1;
}

bool LogicClipboard::readLine(std::size_t end, Note& note)
{
    lineEnd = end;
    auto peek = [&]() -> int { return position < end ? static_cast<unsigned char>(text[position]) : -1; };
    auto takeIf = [&](int c) {
        if (peek() != c) return false;
        ++position;
        return true;
    };
    auto separator = [&] {
        if (position >= end) return false;
        if (text[position++] == ' ') takeIf('\t');
        return true;
    };

    if (!note.position(*this) || !separator()) return false;
    if (position + 4 > end || text.compare(position, 4, "Note") != 0) return false;
    position += 4;
    takeIf('\t');
    if (!separator()) return false;

    // MIDI channel 1..99, followed by a tab.
    const int c0 = peek();
    if (c0 < '1' || c0 > '9') return false;
    ++position;
    note.channel = c0 - '0';
    if (isDigit(peek())) note.channel = note.channel * 10 + (text[position++] - '0');
    if (!takeIf('\t') || !separator()) return false;

    // Pitch name: letter, an optional sharp sign, octave -8..8 (C3 is 60).
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    const int letter = peek();
    if (letter < 'A' || letter > 'G') return false;
    ++position;
    int pitch = kSemitones[letter - 'A'];
    if (peek() == 0xE2) {
        if (position + 3 > end) return false;
        position += 3;
        ++pitch;
    }
    const bool below = takeIf('-');
    const int octave = peek();
    if (octave < '0' || octave > '8') return false;
    ++position;
    pitch += below ? (2 - (octave - '0')) * 12 : (octave - '0' + 2) * 12;
    // Octave 8 reaches above the note range and octaves below -2 under it; such notes fit no cell.
    if (pitch < 0 || pitch > 119) return false;
    note.pitch = pitch;
    takeIf('\t');
    if (!separator()) return false;

    // Velocity in four characters: a space, hundreds ('1' or space), tens (digit or space), units.
    if (!takeIf(' ')) return false;
    int velocity = 0;
    if (takeIf('1'))
        velocity = 100;
    else if (!takeIf(' '))
        return false;
    if (isDigit(peek()))
        velocity += 10 * (text[position++] - '0');
    else if (!takeIf(' '))
        return false;
    if (!isDigit(peek())) return false;
    velocity += text[position++] - '0';
    note.velocity = velocity;
    takeIf('\t');

    return note.length(*this) && position == end;
}

std::vector<LogicClipboard::Note> LogicClipboard::notes()
{
    std::vector<Note> out;
    const std::size_t size = text.size();
    while (position < size) {
        std::size_t end = position;
        while (end < size && text[end] != '\n' && text[end] != '\0')
            ++end;
        // A line ended by CR LF reads as one ended by LF.
        const std::size_t content = end > position && text[end - 1] == '\r' ? end - 1 : end;
        Note note;
        if (readLine(content, note) && note.channel != -1 && note.pitch != -1 && note.velocity != -1)
            out.push_back(note);
        if (end >= size || text[end] == '\0') break;
        position = end + 1;
    }
    return out;
}

} // namespace Qx
