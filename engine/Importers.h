#pragma once
// The module and MIDI file readers live in the importer, above the engine; the engine's entry
// points (Pelorn::loadMID, loadIT, loadS3M, loadXM, loadMOD) call whatever the importer
// installed here. An entry without a reader answers 0 ("nothing loaded") and leaves the song as
// it was.

namespace Qx {

class Pelorn;
class PelornModule;

namespace Importers {

// A reader fills song from the file at path; 0 when nothing was loaded.
using Reader = int (*)(Pelorn& engine, const char* path, PelornModule* song);

struct Readers
{
    Reader mid = nullptr;
    Reader it = nullptr;
    Reader s3m = nullptr;
    Reader xm = nullptr;
    Reader mod = nullptr;
};

// Replaces the installed readers; main thread, before any load.
void install(const Readers& readers);
const Readers& installed();

} // namespace Importers
} // namespace Qx
