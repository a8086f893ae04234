#pragma once
// The engine's project archives, importers and preferences file: what reads songs into the
// engine and writes them out. The engine (engine/Pelorn.h) implements it.
#include <cstdint>

namespace Qx {

class CMemoryFile;
class Pelorn;
class PelornCommandScheme;
class PelornModule;
class PelornPreferences;
struct PelornSelection;
// How much a save writes (model/PelornModule.h).
enum SAVE_MODE : int32_t;

class PelornArchives
{
public:
    // ---- project archives -----------------------------------------------------------------
    // Writes the song to `path` (".kv" added unless it ends in ".kv" or ".zip"; ".kvu" in mode
    // 2). The old file at the path stays until the new archive has replaced it. False when
    // nothing was written, or when the new archive could not be put in place.
    virtual bool save(const char* path, SAVE_MODE mode) = 0;
    bool save(const char* path, int mode) { return save(path, static_cast<SAVE_MODE>(mode)); }
    // Loads any song file into `song` (null: the engine's song): 0 nothing loaded (song lock
    // not had within 1000 ms, a project file without a readable document, or the loader
    // failed), else the loader's result.
    virtual int load(const char* path, PelornModule* song = nullptr) = 0;
    // An archive from a file: 0 unreadable, else as the memory form.
    virtual int loadQx(const char* path, PelornModule* song = nullptr) = 0;
    // 0 without a readable "Module.xml", 1 without a `module` element, else the document's
    // result (2 complete, 0 ended early).
    virtual int loadQx(CMemoryFile& archive, PelornModule* song = nullptr) = 0;

    // ---- importers (their loaders clear the song first; 0 on failure) ---------------------
    virtual int loadMID(const char* path, PelornModule* song) = 0;
    virtual int loadIT(const char* path, PelornModule* song) = 0;
    virtual int loadS3M(const char* path, PelornModule* song) = 0;
    virtual int loadXM(const char* path, PelornModule* song) = 0;
    virtual int loadMOD(const char* path, PelornModule* song) = 0;
    // Writes the notes and tempo changes of a pattern block as a Standard MIDI File (format 0,
    // one track, 960 ticks per quarter, every note on MIDI channel 1). Main thread; holds the
    // lock of the selection's song (the engine's when it names none) for the whole export.
    // 1 written; 0 for an inactive selection, a lock not had within 1000 ms, or a file that
    // could not be written whole (a partial file is removed).
    virtual int saveMID(const char* path, const PelornSelection& selection) = 0;

    // ---- preferences ----------------------------------------------------------------------
    // Reads "Quorvalen.ini" from the preferences folder; false when it is missing.
    virtual bool loadPreferences(PelornCommandScheme* scheme) = 0;

protected:
    PelornArchives() = default;
    PelornArchives(const PelornArchives&) = delete;
    PelornArchives& operator=(const PelornArchives&) = delete;
    ~PelornArchives() = default;
};

// The engine's parts for code that holds an engine without including its class (the widget
// layer); each is null for a null engine.
PelornArchives* archivesOf(Pelorn* engine);
PelornModule* songOf(Pelorn* engine);
PelornPreferences* preferencesOf(Pelorn* engine);

} // namespace Qx
