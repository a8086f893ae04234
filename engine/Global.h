#pragma once
// The process-wide state that every engine and the editor share: constant tables and
// tunings, the voice pools, the live channel records, the log, the send buses and reverbs,
// the formula context and the pointers the per-block scheduler refreshes.
#include "engine/Buffer.h"
#include "engine/PelornNotes.h"
#include "engine/Pool.h"
#include "engine/Tables.h"
#include "engine/Time.h"

#include <cstdint>
#include <string>

namespace Qx {

class IPlugin;
class PelornModule;
class BitmapFonts;
namespace MIDI {
class IO;
}

class Global : public Constants
{
public:
    static constexpr int kFrames = 16384;
    static constexpr int kVoices = 262144;
    static constexpr int kGroups = 262144;
    static constexpr int kBusBuffers = 8;
    static constexpr int kNoteTexts = 128;
    static constexpr int kActivities = 1024;

    Global();
    virtual ~Global();
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    // Binds a holder (an engine or the editor) to the shared object. reference is the
    // holder's global reference: the variable that names the object of the deliverable that
    // made it. Its object is taken into this deliverable's _global; when asked to create,
    // a live object gains a reference and otherwise a new one is built (reference's variable
    // is not written). The bus descriptors are pointed at the object in either case.
    static Global* bind(Global* const* reference, bool create);
    // Drops one reference; at 0 the object is deleted and both _global and the variable
    // that reference names become null.
    static void release(Global** reference);

    // Records which engine rendered last; returns the song.
    PelornModule* attach(IPlugin* plugin, PelornModule* song, MIDI::IO* midi);

    // True when every pool got its memory; a Global without it refuses all allocations.
    bool hasPools() const { return framePool.isValid() && notePool.isValid() && groupPool.isValid(); }

    Pool<Note::Frame, kFrames> framePool;
    Pool<Note, kVoices> notePool;
    Pool<NoteGroup, kGroups> groupPool;

    // Playback display state, cleared when playback starts (from block on).
    struct Display
    {
        uint64_t playing = 0;
        uint8_t dependencies[64][1024] = {};
        uint8_t extra[20] = {};
        uint8_t block[9048] = {};
        uint32_t voices[262][120] = {}; // sounding voices per instrument and pitch
        char noteTexts[kNoteTexts][9] = {};
        bool flag = false;
    } display;

    // Formulas that ran since the row started; a full list records nothing more.
    struct Activity
    {
        uint32_t cell = 0;
        uint8_t state = 0;
    };
    Activity activities[kActivities] = {};
    int32_t activityCount = 0;

    Time::Map timeMap;

    Buffer busBuffers[kBusBuffers];

    BitmapFonts* fonts = nullptr;
    IPlugin* plugin = nullptr;
    PelornModule* song = nullptr;
    MIDI::IO* midi = nullptr;
    int32_t references = 1;
    bool concert = false;
};

// This deliverable's pointer to the shared object.
extern Global* _global;

} // namespace Qx
