// What formulas and MIDI keyboards ask of the editor, applied once per tick: cursor, selection,
// queued keys and commands, scroll, zoom, score, drawing objects; MIDI feedback and note entry;
// the detections of a tutorial video written into the song.
#include "base/Desktop.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "formula/Scene.h"
#include "ui/PelornUI.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {

// Requests left in shared buffers become calls on the page and the engine. processParser empties
// the formula context and resets a request once it has been dealt with. processMIDI copies the
// recorded host events out under their lock and passes notes to midiNoteOn and midiNoteOff, which
// are paired through midiNoteChannels. The scene updates write detections into annotations of
// pattern 0. Song data is written with the song lock held, because rendering reads the same song.
// The constant is the duration given to glides and zooms.
constexpr float kRequestSeconds = 2.0f;

} // namespace

// Resolves the path to a command and offers it in turn to the editor, the page and the grid,
// stopping at the first that accepts. The result tells whether one did; an unknown path gives
// false.
bool PelornEditor::runCommandPath(const char* path)
{
    if (!path || !path[0]) return false;
    const PelornCommand* node = _commands.getChild(path);
    if (!node || node == &command_None) return false;
    const auto command = PELORN_COMMAND(node->info.id);
    if (dispatcher(command)) return true;
    if (!patternEditor) return false;
    if (patternEditor->pageCommand(command)) return true;
    // Grid commands live below the page's own context.
    return std::strncmp(path, "PatternEditor.Pattern", 21) == 0 && patternEditor->gridCommand(command);
}

// Without grids just the score and the drawing objects are taken; cursor, selection, actions,
// scroll and zoom stay in the context until the grids exist.
void PelornEditor::processParser()
{
    Global* g = shared();
    if (!g) return;
    Formula::Context& c = g->formula;
    if (patternEditor) patternEditor->takeScore(c.score);
    if (!patternEditor || !patternEditor->hasGrids()) {
        g->graphics.take(c.graphics);
        return;
    }

    // A channel of -1 means no request. A row of -1 moves the cursor across channels and keeps its
    // row and subrow. The view follows the channel only while the song is stopped.
    if (c.cursor.channel != -1) {
        const bool playing = engine && engine->isSongPlaying();
        patternEditor->requestCursor(c.cursor, c.cursor.row != -1, !playing);
        c.cursor.channel = -1;
    }

    // Flag 0 means no request, 255 deselects, and other values select from bytes 0 and 1 (channel,
    // row) to bytes 2 and 3.
    if (const uint8_t flag = c.selection.flag) {
        const uint8_t* b = c.selection.bytes;
        patternEditor->requestSelection(flag != 255, b[0], b[1], b[2], b[3]);
        c.selection = {};
    }

    // Every action waiting now is taken, in order; one a formula adds meanwhile waits for the
    // next tick.
    Formula::Action action;
    for (uint32_t n = Formula::Context::kActions; n > 0 && c.popAction(action); --n) {
        if (const PelornKeyCode* key = action.keyCode()) {
            // A queued key is played as a press and a release in the same tick, so it is not left
            // held.
            PelornKeyCode press = *key;
            press.release = 0;
            onKeyDown(press);
            press.release = 1;
            onKeyUp(press);
        } else if (const char* path = action.command()) {
            runCommandPath(path);
        }
        action.clear();
    }

    const bool images = patternEditor->imageMode() == 2;
    if (images) c.window.channel = -1;
    if (c.window.channel != -1 || c.window.row != -1) {
        // Pattern following is switched off, or followPlayback would go on moving the cursor to
        // the playing row while the grid glides to the requested place.
        if (engine) engine->preferences.followpattern = false;
        patternEditor->glideTo(c.window, kRequestSeconds);
    }
    c.window.channel = -1;
    c.window.row = -1;

    // The factor becomes a font size by multiplying by 16: 0.125 gives 2, 0.75 gives 12 and 2.0
    // gives 32. Values outside that range are dropped, and the reset to -1 below marks the request
    // as dealt with either way.
    const float zoom = c.zoom;
    if (!images && zoom >= 0.125f && zoom <= 2.0f) patternEditor->zoomTo(int(zoom * 16.0f), kRequestSeconds);
    c.zoom = -1.0f;

    g->graphics.take(c.graphics);
}

void PelornEditor::processMIDI()
{
    if (!engine) return;
    Pelorn::RecordedEvents& in = engine->recorded;
    const bool entering = engine->preferences.midiinmode != 0;
    // The engine keeps host notes for the editor while note entry is on.
    if (engine->midiRecord != int32_t(entering)) engine->midiRecord = entering;
    // When the lock is not obtained in time the events stay recorded and the next tick tries
    // again.
    if (!in.lock.tryFor(100)) return;
    // Capped at the array's size, so the copy below cannot read past its end.
    const int count = std::min(in.count, Pelorn::kRecordedEvents);
    if (count == 0) {
        in.lock.unlock();
        return;
    }
    // Copied out, so that the host's MIDI thread is held up only for the copy.
    midiScratch.assign(in.events, in.events + count);
    in.count = 0;
    in.lock.unlock();

    Global* g = shared();
    const bool noteEntry =
        entering && mainFrame && currentPage == 1 && patternEditor && page && !page->isModal();
    for (const VstMidiEvent& event : midiScratch) {
        const uint8_t status = event.midiData[0];
        // This status asks for the channel colours and is answered even while note entry is off.
        // Notes that arrive then are discarded with the rest of the batch.
        if (status == 0xF6) {
            sendColours(g);
            continue;
        }
        if (!noteEntry) continue;
        // Masking drops the MIDI channel, so 0x93 counts as 0x90. A note-on with velocity 0 is a
        // note-off by the MIDI standard.
        const int kind = status & 0xF0;
        const int note = event.midiData[1] & 0x7F;
        const int velocity = event.midiData[2] & 0x7F;
        if (kind == 0x80 || (kind == 0x90 && velocity == 0))
            midiNoteOff(note);
        else if (kind == 0x90)
            midiNoteOn(note, velocity);
    }
    midiScratch.clear();
}

// Builds one system exclusive string: the start byte, one colour byte for each of 64 channels, and
// the end byte, 66 in all. The string is stored in the engine's list and the message names it by
// index.
void PelornEditor::sendColours(Global* g)
{
    if (!g || !engine) return;
    uint8_t bytes[66];
    bytes[0] = 0xF0;
    for (int c = 0; c < 64; ++c) {
        // A channel with a valid master sends the master's colour: with channel 5 grouped under 2,
        // byte 6 holds the colour of channel 2.
        const int group = g->channels[c].master;
        const Channel& record = g->channels[group >= 0 && group <= 64 ? group : c];
        bytes[1 + c] = ColourRGB(record.colour).toMIDI();
    }
    bytes[65] = 0xF7;
    MIDI::SysExBuffer& list = engine->midi.sysex;
    const int index = list.append(bytes, int(sizeof bytes), true);
    if (index < 0) return;
    // The index travels as a data byte: strings above 127 cannot be named.
    if (index > 127) {
        list.release(index);
        return;
    }
    MIDIMessage message;
    message.bytes = MIDIMessage::pack(0xF0, uint8_t(index), 0xF7);
    message.device = 0;
    message.offset = 0;
    // If the message is not accepted, nothing will refer to the stored string, so its slot is
    // given back here.
    if (!engine->midi.host.add(message, false)) list.release(index);
}

// The held count is lowered on the channel remembered by midiNoteOn, since the cursor may have
// moved since the key went down. A remembered -1 means no note-on was recorded, and the count
// never drops below 0. Needs a pattern editor, which processMIDI checks beforehand.
void PelornEditor::midiNoteOff(int note)
{
    const int channel = midiNoteChannels[note];
    midiNoteChannels[note] = -1;
    if (channel >= 0 && channel < Pelorn::kMIDIInputs) {
        int32_t& held = engine->midiInputs[channel].notes;
        if (held > 0) --held;
    }
    const int cursorChannel = patternEditor->cursor().channel;
    engine->stopNote(jamInstrument(cursorChannel), note, false);
}

// With Caps Lock on, the note is played from the scratch row and the song is untouched; otherwise
// it is written at the cursor and then played.
void PelornEditor::midiNoteOn(int note, int velocity)
{
    // Pitches above B-9 are the ditto, cut and off codes: no key writes them.
    if (note > 119) return;
    const int channel = patternEditor->cursor().channel;
    if (channel < 0 || channel >= PelornModule::kChannels) return;
    const int number = jamInstrument(channel);
    // Halves the velocity, rounding up: 127 gives 64, 64 gives 32, and 1 still gives 1 rather than
    // silence.
    const int volume = (velocity + 1) / 2;
    const bool caps = System::GetCapsLock();
    int delayTick = 0;
    const int mode = engine->playMode.load();
    // While the cursor follows playback, a note arriving after the row has begun is written with
    // its tick as a delay. Tick 0 needs none, and ticks above 15 are entered without one.
    if (!caps && engine->preferences.followpattern && (mode == 4 || mode == 5) &&
        engine->playbacks.contexts[0]) {
        const int tick = engine->playbacks.contexts[0]->tick;
        if (tick >= 1 && tick <= 15) delayTick = tick;
    }

    PelornSubrow* cell = nullptr;
    if (caps) {
        midiRow.pitch = int16_t(note);
        midiRow.instrument.number = uint16_t(number);
        midiRow.volume = uint16_t(volume);
        static_cast<PelornSubrowData&>(midiRow).type = 'S';
        // Three bytes, so that the terminator is copied with the two digits.
        std::memcpy(midiRow.parameter, "74", 3);
        cell = &midiRow;
    } else {
        // Making the track and writing the cell change the song the render thread plays.
        if (!engine->song.lock(Pelorn::kLoadLockTimeout)) return;
        cell = patternEditor->enterNote(note, volume, number, delayTick);
        engine->song.unlock();
        if (!cell) return;
    }
    if (channel < Pelorn::kMIDIInputs) ++engine->midiInputs[channel].notes;
    // Remembered for midiNoteOff, which must lower the count on this same channel.
    midiNoteChannels[note] = int8_t(channel);
    // The cursor steps on only for a note written without a delay, and only in input mode 1.
    if (!caps && delayTick == 0 && engine->preferences.midiinmode == 1) patternEditor->stepCursor();
    engine->playNote(*cell, channel);
    if (page) page->setDirty(true, -1);
}

// Writes one kind of detection into the annotation of that name in pattern 0; false when the song
// has none. Pass either clusters or objects: objects is dereferenced when clusters is null. The
// caller holds the song lock.
bool PelornEditor::writeTarget(const char* name, const AI::Scene* clusters, const AI::Scene::List* objects)
{
    PelornPattern& pattern = engine->song.patterns[0];
    Annotation* target = pattern.annotations.get(name);
    if (!target) return false;
    if (clusters)
        updateClusters(clusters, pattern, target);
    else
        updateObjects(*objects, pattern, target);
    if (patternEditor) patternEditor->markCells(target->start, target->end);
    return true;
}

// If the song lock is not obtained, the annotations keep their contents for this tick, but the
// overlay is still redrawn.
void PelornEditor::updateScene()
{
    if (!engine || !vision.hasData()) return;
    if (engine->song.lock(Pelorn::kLoadLockTimeout)) {
        vision.read([&](const AI::KespScene& scene) {
            writeTarget("Persons", &scene, nullptr);
            writeTarget("Person", nullptr, &scene.current());
            writeTarget("Bag", nullptr, &scene.further);
        });
        engine->song.unlock();
    }
    if (editorView) editorView->redrawOverlay();
}

// Does the same from the video's own scene, which has more object kinds. Names without an
// annotation in the song are skipped.
void PelornEditor::updateVideo()
{
    if (!engine) return;
    const AI::VelkScene& scene = vision.video.scene;
    if (engine->song.lock(Pelorn::kLoadLockTimeout)) {
        writeTarget("Persons", &scene, nullptr);
        writeTarget("Person", nullptr, &scene.current());
        writeTarget("Train", nullptr, &scene.trains);
        writeTarget("Bicycle", nullptr, &scene.bicycles);
        writeTarget("Suitcase", nullptr, &scene.luggage);
        engine->song.unlock();
    }
    if (editorView) editorView->redrawOverlay();
}

} // namespace Qx
