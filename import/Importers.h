#pragma once
// The importers' entry points on the engine (Pelorn::loadMID, loadIT, loadS3M, loadXM, loadMOD)
// are declared in engine/Pelorn.h. Until the module and MIDI file readers arrive, each answers 0
// ("nothing loaded") and leaves the song as it was.
