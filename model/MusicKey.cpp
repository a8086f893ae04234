#include "model/MusicKey.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Music {

const Key::Name Key::tonics[13] = {
    {0, "(off)", "- ", 0},   {1, "C", "C ", 'q'},     {2, "C#/Db", "C#", '2'}, {3, "D", "D ", 'w'},
    {4, "D#/Eb", "Eb", '3'}, {5, "E", "E ", 'e'},     {6, "F", "F ", 'r'},     {7, "F#/Gb", "F#", '5'},
    {8, "G", "G ", 't'},     {9, "G#/Ab", "G#", '6'}, {10, "A", "A ", 'y'},    {11, "A#/Bb", "Bb", '7'},
    {12, "B", "B ", 'u'},
};

const Key::Name Key::modes[3] = {
    {0, "(not set)", "-", 0},
    {1, "Major", "M", 'i'},
    {2, "Minor", "m", 'd'},
};

const Key Key::None{0, 0};

const char* Key::text() const
{
    // Plain characters: a thread-local object with a destructor would keep a library that a host
    // unloads in memory for as long as the calling thread lives.
    thread_local char text[32];
    if (*this == None || tonic < 0 || tonic > 12 || mode < 0 || mode > 2)
        std::snprintf(text, sizeof text, "(not set)");
    else
        std::snprintf(text, sizeof text, "%s %s", tonics[tonic].name, modes[mode].name);
    return text;
}

Key Key::fromText(const char* text)
{
    if (!text || std::strcmp(text, "(not set)") == 0) return None;
    // The longest tonic name that starts the text wins, so "C#/Db" is not read as "C".
    const Name* found = nullptr;
    for (const Name& tonic : tonics) {
        const std::size_t length = std::strlen(tonic.name);
        if (std::strncmp(text, tonic.name, length) == 0 && (!found || length > std::strlen(found->name)))
            found = &tonic;
    }
    if (!found) return None;
    const std::size_t length = std::strlen(found->name);
    if (text[length] == '\0') return None;
    for (const Name& mode : modes)
        if (std::strcmp(text + length + 1, mode.name) == 0) return Key{found->index, mode.index};
    return None;
}

} // namespace Music
