#pragma once
// What kind of file a path names, by its extension and, where that is not enough, its contents.
#include "base/MemoryFile.h"

namespace Qx {

// File kinds. Extensions are compared ignoring case and taken from the last "." of the whole path.
// Detectors answer 0 or false for anything they cannot open, list or recognise.

// 0 none, 1 project archive (".zip"/".kv" holding a song document), 2 ".it", 3 ".s3m", 4 ".xm",
// 5 ".mod", 7 export bundle (".kvu" holding a song document).
int isModule(const char* path);
// 6 for a standard MIDI file (".mid", ".smf"), otherwise isModule.
int isSong(const char* path);
// 0 none, 1 WAV, 2 sample archive, 3 FLAC, 4 Ogg Vorbis.
int isSample(const char* path);
// Looks at the bytes at the read position and moves past the signature it recognises; for a memory
// file any ZIP data counts as a sample archive.
int isSample(CMemoryFile& file);
// 0 none, 1 instrument archive, 2 SFZ text, 3 SoundFont preset path ("bank.sf2::Preset").
int isInstrument(const char* path);
// ".zip" or ".kv*" (not ".kvy"), at least 17 bytes, starting with "PK".
bool isArchive(const char* path);
// "archive::entry" whose archive part is an archive or a module.
bool isCompressed(const char* path);
// The file starts with "PK" (no extension test).
bool isZip(const char* path);
bool isDirectory(const char* path);
bool isSoundFont(const char* path); // ".sf2"
bool isAnalysis(const char* path);  // ".kw"
bool isPlaylist(const char* path);  // ".kvy"

} // namespace Qx
