#pragma once
// What the host needs of a song file: its bytes, whether it is a project archive (a ZIP that
// holds "Module.xml"), and the tempo of the document's `module` element.
#include <string>

namespace QxHost {

struct Song
{
    std::string bytes;
    // The `tempo` attribute of the `module` element; 0 when there is none.
    double tempo = 0.0;
};

enum class SongError
{
    None,
    Unreadable, // missing, unreadable or empty
    NotArchive, // not a ZIP, or one without "Module.xml"
};

SongError readSong(const std::string& path, Song& song, std::string& error);
// The tempo of a "Module.xml" document; 0 when it has no `module` element with a positive one.
double moduleTempo(const char* bytes, size_t size);

} // namespace QxHost
