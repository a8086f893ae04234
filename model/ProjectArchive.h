#pragma once
// Helpers of the project archive (the operations themselves are Pelorn::save, load and loadQx).
#include "model/PelornModule.h"

#include <string>

namespace Qx::ProjectArchive {

// The path a save writes: ".kv" added in modes 0 and 1 unless it ends in ".kv" or ".zip",
// ".kvu" in mode 2 unless it ends so (case ignored). False for a path that would not fit 1023
// characters.
bool targetPath(const char* path, SAVE_MODE mode, std::string& out);
// True when the path ends in the extension, case ignored.
bool hasExtension(const char* path, const char* extension);
// "Module_YYYY-MM-DD_HHhMMmSS.xml", month from 1.
std::string historyName(int year, int month, int day, int hour, int minute, int second);
// Puts a finished archive at the target: a rename, else a copy beside the target (in a file
// created for it alone) renamed over it. The new file keeps the old one's permissions, and a
// target that is a link keeps being one: the file it names is replaced. The old target stays
// until one of them succeeds; false when neither did.
bool replaceFile(const char* fresh, const char* target);
// Adds the song's sound data to the archive: in mode 0 the sample of each single-sample
// instrument under its file name, in mode 1 every non-empty sample as "Sample %.3d.flac" (its
// `sample` element is in the document). Nothing in mode 2. False when a write failed.
bool addSoundData(const PelornModule& song, const char* archive, SAVE_MODE mode);
// True when mode 0 carries every sound of the song: each non-empty sample of its set is the one
// that a single-sample instrument plays alone and stores under its file name. An imported
// module's instruments and samples, a sample that velocity regions reach, or a sample no
// instrument names are not carried so; such a song is saved with its samples embedded.
bool carriesSound(const PelornModule& song);
// The rename that replaceFile uses; tests put a failing one in its place.
extern int (*renameFile)(const char* from, const char* to);
// Called at each step of a save that runs without the song lock ("serialise", "zip", "carry",
// "rename"); tests watch the lock from there. Null by default.
extern void (*saveStep)(const char* step);
void reachStep(const char* step);

} // namespace Qx::ProjectArchive
