#pragma once
// What the host needs of a song file: its bytes, whether it is a project archive (a ZIP that
// holds "Module.xml") or a tracker module or MIDI file that the component reads by its kind,
// and the tempo of the document's `module` element.
#include <string>

namespace QxHost {

struct Song
{
    std::string bytes;
    // The `tempo` attribute of the `module` element; 0 when there is none.
    double tempo = 0.0;
    // The extension of a module or MIDI file (".it", ".s3m", ".xm", ".mod", ".mid", ".smf"),
    // lower case; empty for a project archive.
    std::string kind;
};

enum class SongError
{
    None,
    Unreadable, // missing, unreadable or empty
    NotArchive, // not a ZIP, or one without "Module.xml"
};

// A file named as a module or MIDI file is taken as it is: the component's loader judges it.
SongError readSong(const std::string& path, Song& song, std::string& error);
// The tempo of a "Module.xml" document; 0 when it has no `module` element with a positive one.
double moduleTempo(const char* bytes, size_t size);

} // namespace QxHost
