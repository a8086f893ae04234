#pragma once
// Archives of the system's own (sample and instrument archives) are built beside their target
// from scratch files "~zelk..." and then put in its place in one step.
#include <cstdio>
#include <functional>
#include <string>

namespace Qx {

// The path, with `extension` appended unless it already ends in it or in ".zip" (case ignored).
std::string archiveTarget(const char* path, const char* extension);

// Writes the XML that `write` puts into a scratch file as the entry `entry` of a scratch archive
// (the sound data go straight into that archive, whose path `write` is given), then renames the
// finished archive over `target`: a failure leaves what stood there. The scratch files are gone
// on every outcome. False when a step or `write` failed.
bool writeScratchArchive(const std::string& target, const char* entry,
                         const std::function<bool(FILE* xml, const char* archive)>& write);

} // namespace Qx
