// The engine's transport: playing the song, a pattern or a row, stopping, and auditions of a
// cell, a row preview or a sample while the song is stopped or playing.
#include "base/RenderThread.h"
#include "engine/ChannelX.h"
#include "engine/Pelorn.h"
#include "engine/Imagery.h"
#include "engine/WaveformImages.h"
#include "instruments/PelornInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace Qx {

namespace {

// Play mode 1 (halted) becomes 0 so that the scheduler renders an audition until it ends.
void wake(std::atomic<int32_t>& mode)
{
    // Only a mode of exactly 1 is swapped, so a play that has started meanwhile keeps its mode. A
    // failed exchange writes the mode it found into its first argument, hence the local variable.
    int32_t halted = 1;
    mode.compare_exchange_strong(halted, 0);
}

void logError(Global* shared, const char* text)
{
    if (shared) shared->notify(std::string("ERROR: ") + text, Listener::Message, 1.0f);
}

} // namespace

// ---- shared steps ---------------------------------------------------------------------------

void Pelorn::snapshotChannel(int c, const PelornModule* from)
{
    Global* shared = global ? *global : nullptr;
    if (!shared || c < 0 || c >= PelornModule::kChannels) return;
    const Channel* channels = (from ? *from : song).channels;
    // A member of a group takes the whole record of its master; a master out of range means the
    // channel stands for itself.
    int master = channels[c].master;
    if (master < 0 || master >= PelornModule::kChannels) master = c;
    shared->channels[c] = channels[master];
    // The copy brought the master's index along, so the channel's own is put back. Polyphony and
    // master are the copied ones too, which is why callers run rebuildGroups() afterwards.
    shared->channels[c].index = c;
}

void Pelorn::rebuildGroups()
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    Channel* live = shared->channels;
    // A group never reaches past the audition channel.
    int c = 0;
    while (c <= kAuditionChannel) {
        live[c].index = c;
        live[c].master = c;
        int p = live[c].polyphony;
        // Channel 62 with polyphony 8 would reach 70, so it is cut to 3 and the group covers 62 to
        // 64. The cut value is also stored in the live channel.
        if (c + p >= 66) p = live[c].polyphony = 65 - c;
        if (p >= 2) {
            // Members are reduced to one voice under the group's first channel, and c then jumps
            // past them, so a polyphony they had cannot open a group inside this one.
            for (int k = c + 1; k < c + p; ++k) {
                live[k].polyphony = 1;
                live[k].master = c;
            }
            c += p;
        } else {
            c += 1;
        }
    }
}

void Pelorn::refreshLiveChannels(const PelornModule* from)
{
    for (int c = 0; c < PelornModule::kChannels; ++c)
        snapshotChannel(c, from);
    // Groups come last because each copy above overwrites the channel's polyphony and master;
    // marks set earlier would be lost.
    rebuildGroups();
}

// Puts a context back to before its first slot without touching its module, speed or voices. The
// volume at the end is that of the module it still points to, so a caller that changes the module
// afterwards must call resetGlobalVolume() again.
void Pelorn::resetContext(PelornPlayback& context)
{
    context.pattern = nullptr;
    context.row = 0;
    context.position = 0.0;
    context.tickPosition = 0.0;
    context.slot = -1;
    context.tick = -1;
    context.passTicks = 0;
    context.jumpRow = -1;
    context.jumpPattern = -1;
    context.state = PelornPlaybackInfo::Idle;
    for (PelornPlaybackInfo::Loop& loop : context.loops)
        loop = PelornPlaybackInfo::Loop{1, 0};
    resetGlobalVolume(context);
}

void Pelorn::resetGlobalVolume(PelornPlayback& context)
{
    context.globalVolume = (context.module ? context.module : &song)->globalVolume;
    context.globalStep = 0;
}

void Pelorn::updateSpeed(PelornPlayback& context, double speed)
{
    // The 0.1 lifts values that fall just short of a whole number: 5.95 becomes 6, while 5.5
    // becomes 5. A speed that is not finite, or equal to the current one, leaves the context as it
    // is.
    const double whole = std::trunc(speed + 0.1);
    if (!std::isfinite(whole) || whole == context.speed) return;
    context.speed = whole;
    context.update();
}

double Pelorn::speedAt(int pattern, int row) const
{
    if (pattern < 0 || pattern >= kPatterns) return song.speed;
    const PelornPlaylist& timeline = *patternTimelines[pattern];
    if (timeline.length <= 0) return song.speed;
    // The first slot that shows the row decides, even if the pattern passes it again later; a row
    // the timeline does not contain takes the speed of the last slot.
    for (int i = 0; i < timeline.length; ++i)
        if (timeline.slots[i].row == row) return timeline.slots[i].speed;
    return timeline.slots[timeline.length - 1].speed;
}

int Pelorn::getResolution(int pattern, int row) const
{
    return int(speedAt(pattern, row) + 0.1);
}

// ---- auditions ------------------------------------------------------------------------------

uint32_t* Pelorn::audition(int instrument, int pitch)
{
    // Only instruments 0..262 and pitches 0..119 have an entry: anything else auditions nothing.
    if (instrument < 0 || instrument >= kAuditionInstruments || pitch < 0 || pitch >= kAuditionPitches)
        return nullptr;
    // An entry is 0 when no audition is held, otherwise the channel plus one, so that channel 0
    // can be told from none. The caller gets a pointer into the table and changes the entry
    // itself.
    return &auditions[instrument][pitch];
}

int Pelorn::auditionInstrument(const PelornSubrow& cell, int channel) const
{
    int record = 0;
    if (channel >= 0 && channel < PelornModule::kChannels) {
        int master = song.channels[channel].master;
        if (master < 0 || master >= PelornModule::kChannels) master = channel;
        record = song.channels[master].instrument;
    } else if (channel == kAuditionChannel && global && *global) {
        record = (*global)->channels[kAuditionChannel].instrument;
    }
    // The channel's instrument goes before the cell's: if channel 5 has master 4 and channel 4 is
    // set to instrument 7, the answer is 7 even when the cell names 3. A result of 0 means there
    // is nothing to audition.
    if (record != 0) return record;
    const int own = cell.instrument.number;
    return own == 65535 ? 0 : own;
}

void Pelorn::playNote(const PelornSubrow& cell, int channel)
{
    if (channel < 0 || channel > kAuditionChannel || !global || !*global) return;
    if (!song.lock(kLoadLockTimeout)) return;
    PelornPlayback* main = playbacks.contexts[0];
    const int instrument = auditionInstrument(cell, channel);
    if (main && cell.pitch >= 0 && instrument != 0) {
        const int pitch = cell.pitch & 127;
        bool sound = true;
        // Pitches 126 and 127 lie outside the audition table yet are still passed to
        // processSubrow(), without an entry. 120 to 125 get a null entry and stay silent.
        if (pitch != 126 && pitch != 127) {
            uint32_t* entry = audition(instrument, pitch);
            sound = entry != nullptr;
            if (entry) {
                // An entry remembers one channel only, so a note still held there must be stopped
                // before it is overwritten, or its channel would be forgotten. The song lock is
                // already held, hence the `true`.
                if (*entry) stopNote(instrument, pitch, true);
                *entry = uint32_t(channel + 1);
                // With no play under way the live channel may lag behind the song's record, so it
                // is copied anew and the groups are restored after the copy. During a play the
                // live channels are left alone.
                if (channel < PelornModule::kChannels && playMode <= 1) {
                    snapshotChannel(channel);
                    rebuildGroups();
                }
            }
        }
        if (sound) {
            // The instrument is the one of the song context 0 plays: an importer's preview
            // song auditions its own instruments.
            PelornModule& owner = main->module ? *main->module : song;
            main->processSubrow(channel, owner, 0, 0, &cell, -1);
            main->prepareAudio(channel, owner, 0);
        }
    }
    wake(playMode);
    song.unlock();
}

void Pelorn::playNote(const PelornRow& cell, PelornModule* module)
{
    if (!global || !*global) return;
    if (!song.lock(kLoadLockTimeout)) return;
    PelornPlayback* main = playbacks.contexts[0];
    if (main && cell.pitch >= 0 && cell.instrument.number != 65535) {
        const int pitch = cell.pitch & 127;
        bool sound = true;
        if (pitch != 126 && pitch != 127) {
            // A row preview is filed under instrument 0 whatever the cell names, the same entries
            // playSample() uses, so the two replace each other at equal pitch. Whoever ends the
            // note must pass instrument 0 as well.
            uint32_t* entry = audition(0, pitch);
            sound = entry != nullptr;
            if (entry) {
                if (*entry) stopNote(0, pitch, true);
                *entry = kAuditionChannel + 1;
            }
        }
        if (sound) {
            PelornModule& owner = module ? *module : song;
            main->processSubrow(kAuditionChannel, owner, 0, 0, &cell, -1);
            main->prepareAudio(kAuditionChannel, owner, 0);
        }
    }
    wake(playMode);
    song.unlock();
}

void Pelorn::stopNote(int instrument, int pitch, bool locked)
{
    uint32_t* entry = audition(instrument, pitch);
    if (!entry) return;
    // With `locked` set the caller already holds the song lock and keeps it. If the lock cannot be
    // had in time the entry stays set, so a later call can still stop the note.
    if (!locked && !song.lock(kLoadLockTimeout)) return;
    if (*entry != 0) {
        const int channel = int(*entry) - 1;
        const bool playing = isSongPlaying();
        // While the song plays, a context whose channels are all muted keeps its notes.
        for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
            PelornPlayback* c = playbacks.contexts[i];
            // Auditions run on context 0 even when it is idle, so only the other contexts are
            // skipped for being idle.
            if (!c || (i > 0 && c->state == PelornPlaybackInfo::Idle)) continue;
            if (i == 0 && !playing) {
                c->stopNotes(channel, instrument, pitch);
                continue;
            }
            if (c->isActive()) c->stopNotes(channel, instrument, pitch);
        }
    }
    *entry = 0;
    if (!locked) song.unlock();
}

void Pelorn::playSample(int pitch, int sample)
{
    uint32_t* entry = audition(0, pitch);
    if (!entry || sample < 0 || sample >= song.instruments.sampleCount() || !global || !*global) return;
    // The held note is stopped before the song lock is taken here, whereas playNote() does it
    // under its own lock and says so.
    if (*entry) stopNote(0, pitch);
    if (!song.lock(kLoadLockTimeout)) return;
    if (PelornPlayback* main = playbacks.contexts[0])
        main->playSample(pitch, &song.instruments.samples()[sample]);
    // Written under the lock, so a stop on another thread cannot clear it in between.
    *entry = kAuditionChannel + 1;
    wake(playMode);
    song.unlock();
}

bool Pelorn::isNotePlaying(const PelornSubrow& cell, int channel) const
{
    if (channel < 0 || channel > kAuditionChannel || cell.pitch < 0) return false;
    // Resolves the instrument the same way as playNote(), so both look at the same entry. Pitches
    // without an entry, 126 and 127 included, report false.
    const int instrument = auditionInstrument(cell, channel);
    if (instrument == 0) return false;
    const int pitch = cell.pitch & 127;
    if (instrument >= kAuditionInstruments || pitch >= kAuditionPitches) return false;
    return auditions[instrument][pitch] != 0;
}

bool Pelorn::isSongPlaying() const
{
    const int32_t mode = playMode;
    if (mode == 5) return true;
    if (mode != 4) return false;
    const PelornPlayback* main = playbacks.contexts[0];
    // A slot of -1, before the first row, counts as 0, so a song that has just been started is
    // already playing. The slot equal to the length still counts; only one beyond it ends the
    // song.
    return main && std::max(main->slot, 0) <= songTimeline.length;
}

// ---- playing --------------------------------------------------------------------------------

void Pelorn::playRow(int pattern, int row, int)
{
    PelornPlayback* main = playbacks.contexts[0];
    if (pattern < 0 || pattern >= kPatterns || !main || !global || !*global) return;
    if (!song.lock(kLoadLockTimeout)) return;
    (*global)->notify("Playing (Row: " + std::to_string(row) + " / Pattern: " + std::to_string(pattern) + ")",
                      Listener::Status, 0.0f);
    refreshLiveChannels();
    resetContext(*main);
    updateSpeed(*main, speedAt(pattern, row));
    main->pattern = &song.patterns[pattern];
    main->module = &song;
    // resetContext() above took the volume of the module the context had before; now that the
    // module is the engine's song, it is read again.
    resetGlobalVolume(*main);
    // For row 7 this leaves slot 6, position 7 and jumpRow 8: the slot stands one before the row
    // to be played, as with every start here.
    main->slot = row - 1;
    main->position = row;
    main->jumpRow = row + 1;
    std::printf("playRow - %d, %f\n", row, double(row));
    start(kPlayRow);
    song.unlock();
}

void Pelorn::playPattern(int pattern, uint16_t row, PelornPlayback* context)
{
    if (!context) context = playbacks.contexts[0];
    if (pattern < 0 || pattern >= kPatterns || !context) return;
    // A pattern that nothing played before gets its timeline now (not on the render thread).
    if (patternTimelines[pattern]->capacity == 0 && makePatternTimeline(pattern, false))
        preparePattern(pattern, false, nullptr);
    resetContext(*context);
    stop();
    context->resetNotes();
    refreshLiveChannels();
    updateSpeed(*context, speedAt(pattern, row));
    PelornPattern& played = song.patterns[pattern];
    context->pattern = &played;
    context->module = &song;
    resetGlobalVolume(*context);
    context->slot = int(row) - 1;
    context->position = row;
    if (!followsHostTempo()) context->setTempo(patternTimelines[pattern]->getTempoAt(row));
    // The formula stored under 0 runs once, and only for a start at row 0. The shared formula
    // context is first pointed at this pattern and playback, and what the formula writes into its
    // cell lands in `blank`, which is dropped.
    if (row == 0 && played.formula.has(0) && patternParser && global && *global) {
        Formula::Context& shared = (*global)->formula;
        shared.playback = context;
        shared.contexts = &playbacks;
        shared.pattern = &played;
        shared.song = &song;
        shared.cell = Position{};
        shared.cell.channel = 1;
        PelornSubrow blank;
        const auto* item = played.formula.list.find(0);
        patternParser->Process(blank, item->text, 9, item->compiled);
    }
    start(kPlayPattern);
}

bool Pelorn::playSong(int order, int row)
{
    return startSong(order, row, true);
}

// For a caller that has just built the song's timeline. The rebuild is still done if that timeline
// is empty, or, away from the render thread, if context 0 plays another module or timeline.
bool Pelorn::playBuiltSong(int order, int row)
{
    return startSong(order, row, false);
}

bool Pelorn::startSong(int order, int row, bool rebuild)
{
    // Stopping comes before the checks, so a start that fails, for want of an order list or
    // because the row is not found, leaves the engine stopped.
    stop();
    PelornPlayback* main = playbacks.contexts[0];
    if (!main) return false;
    Global* shared = global ? *global : nullptr;
    PelornModule* module = main->module ? main->module : &song;
    PelornPlaylist* timeline = main->timeline ? main->timeline : &songTimeline;
    if (module->order.isEmpty()) {
        logError(shared, "Can't playback song: no order list defined (press F11 to define an order list).");
        return false;
    }
    resetContext(*main);
    main->module = module;
    // A start on the render thread (a host start) plays the timeline the editor last built: a
    // whole rebuild there would cost the block milliseconds on a long song.
    // A caller that built the song's own timeline just before has nothing left to rebuild.
    const bool built = !rebuild && module == &song && timeline == &songTimeline;
    // An empty timeline is built even on the render thread, since there would be nothing to play;
    // otherwise that thread makes do with what exists.
    if ((!RenderThread::current() && !built) || timeline->length <= 0) prepareSong(false, main, false);
    // Order -1 means from the beginning: slot stays at the -1 that resetContext() set, and the
    // speed is the module's own.
    if (order == -1) {
        updateSpeed(*main, module->speed);
    } else {
        int slot = timeline->find(order, short(row));
        // A host start in a block while a rebuild is under way: it may not have reached the row.
        while (slot < 0 && RenderThread::current() && songRebuildUnderWay()) {
            // Each turn gets a fresh row budget, and the search repeats until the row turns up or
            // the rebuild has finished without it.
            long rows = kRebuildRowsPerBlock;
            advanceSongRebuild(rows, main->slot);
            slot = timeline->find(order, short(row));
        }
        if (slot < 0) {
            logError(shared, "Can't play song: current row not part of song.");
            return false;
        }
        updateSpeed(*main, timeline->slots[slot].speed);
        // A row found at slot 12 sets slot 11 and position 12, so the next step lands on it.
        main->slot = slot - 1;
        main->position = slot;
    }
    playbacks.resetNotes();
    // The live channels are those of the song that plays, an importer's preview song too.
    refreshLiveChannels(module);
    // slot is one before the first slot to play, so the sum is that slot: -1 gives 0, and the
    // unsigned argument never sees a negative number.
    if (!followsHostTempo()) main->setTempo(timeline->getTempoAt(unsigned(main->slot + 1)));
    start(kPlaySong);
    return true;
}

// Starts nothing itself: it brings the song's timeline up to date and reports a missing order list
// or a row outside the song. The result is 0 on every path.
int Pelorn::playHost(int order, int row)
{
    Global* shared = global ? *global : nullptr;
    if (song.order.isEmpty()) {
        logError(shared, "Can't play song: no order list defined.");
        return 0;
    }
    prepareSong(false, nullptr, false);
    if (order == -1) return 0;
    if (songTimeline.find(order, short(row)) < 0)
        logError(shared, "Can't play song: current row not part of song.");
    return 0;
}

// The last step of playRow(), playPattern() and startSong(), which set up position, speed and
// module first. It clears what an earlier play left in counters, display and errors, then applies
// the playing module's reverb, instruments and output type.
void Pelorn::start(int mode)
{
    Global* shared = global ? *global : nullptr;
    if (shared) {
        Profile& p = shared->profile;
        // The casts give every element the same pointer type, without which the braced list would
        // have no single type to loop over.
        for (Profile::Data* d : {&p.block, &p.rows, static_cast<Profile::Data*>(&p.parser),
                                 static_cast<Profile::Data*>(&p.playbacks), &p.imagery, &p.output,
                                 static_cast<Profile::Data*>(&p.hotspots)})
            d->restart();
    }
    if (patternImages) patternImages->restart();
    if (imagery) imagery->clear();
    PelornPlayback* main = playbacks.contexts[0];
    if (main) main->range = Range{0, 0, 63, 255, 0, 0, 0, 0};
    std::memset(playbacks.owner, 0, sizeof playbacks.owner);
    for (int i = 0; i < PelornPlaybacks::kContexts; ++i)
        if (PelornPlayback* c = playbacks.contexts[i]) {
            if (ChannelX* runtime = c->notes[0].runtime) runtime->loops = 0;
            c->state = i == 0 ? PelornPlaybackInfo::Playing : PelornPlaybackInfo::Idle;
        }
    playbacks.refreshActive();
    // The mode is set before the test for shared state, so it takes effect even without one;
    // everything below is then skipped.
    playMode = mode;
    if (!shared) return;
    shared->display.clearForStart();
    std::memset(shared->referencedMask, 0, sizeof shared->referencedMask);
    shared->activityCount = 0;
    // The error list belongs to the parsers that run the engine's own song.
    PelornModule& playing = main && main->module ? *main->module : song;
    // While another module plays, an importer's preview for instance, the parsers get no list to
    // report to. The engine's list is emptied in either case.
    Formula::PelornErrors* errors = &playing == &song ? &shared->errors : nullptr;
    parsers[0].errors = errors;
    Formula::PelornParser::Internal(0).errors = errors;
    Formula::PelornParser::Internal(1).errors = errors;
    shared->errors.clear();

    playbacks.setReverb(ReverbS::Settings{playing.reverbType, playing.reverbAmount});
    midi.synth.synth.init(nullptr, int(sampleRate + 0.001f));
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        const int number = playing.channels[c].instrument;
        // Channel instruments count from 1, with 0 for none, hence the `number - 1` in the lookup
        // that follows.
        if (number <= 0) continue;
        const PelornInstrument& instrument = playing.instruments.at(number - 1);
        if (!instrument.midiOut || instrument.midiPortIndex != MIDI::IO::kInternal) continue;
        SynthProgram& last = synthPrograms[c];
        // The synth channel is released only when its program differs from the one last noted,
        // while the remembered state is cleared on every start.
        if (instrument.midiProgram != last.program) {
            last.program = instrument.midiProgram;
            midi.synth.releaseChannel(c);
        }
        std::memset(last.state, 0, sizeof last.state);
    }
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        playing.channels[c].flags = 0; // a play starts with no high offset
        playing.channels[c].outputType = uint32_t(playing.bus.type);
        shared->channels[c].outputType = uint32_t(playing.bus.type);
    }
    // An amount of 51 gives level 0.2, and 300 is held to 255 and gives 1.0; 0 or less turns the
    // reverb off.
    const int amount = std::clamp(playing.reverbAmount, 0, 255);
    shared->reverb.on = amount != 0;
    shared->reverb.level = float(amount) / 255.0f;
}

// ---- stopping -------------------------------------------------------------------------------

bool Pelorn::lockForStop()
{
    if (song.lock(kLoadLockTimeout)) return true;
    // The block that renders next sends all notes off, so nothing hangs on a device.
    midiStopPending.store(true, std::memory_order_release);
    return false;
}

void Pelorn::stop()
{
    // The mode is written before waiting for the lock, so the engine counts as stopped even when
    // the lock is not obtained and the cut is left to the next block.
    playMode = kPlayStopped;
    if (!lockForStop()) return;
    stopLocked();
    song.unlock();
}

void Pelorn::stopLocked()
{
    // Set again because this method is also called directly, by code that has not gone through
    // stop().
    playMode = kPlayStopped;
    midi.stop();
    Global* shared = global ? *global : nullptr;
    if (shared) shared->notify("", Listener::Status, 0.0f);
    // All voices are cut below, so no entry may go on claiming a held note; isNotePlaying() would
    // otherwise keep reporting it.
    std::memset(auditions, 0, sizeof auditions);
    for (PelornPlayback* c : playbacks.contexts)
        if (c && c->state != PelornPlaybackInfo::Idle) c->state = PelornPlaybackInfo::Stopping;
    // Every voice is cut: what plays next starts at the song's own global volume.
    for (PelornPlayback* c : playbacks.contexts)
        if (c) {
            c->stopAll();
            resetGlobalVolume(*c);
        }
    for (V2::VoiceMapEntry& slot : midi.synth.synth.voicemap)
        slot.count = 0;
    midi.synth.stop();
    if (shared) {
        shared->formula.dependencyCount = 0;
        std::memset(shared->display.formulaMasks, 0, sizeof shared->display.formulaMasks);
    }
}

void Pelorn::halt()
{
    // Quiets MIDI and clears the display and activity records, but cuts no voices; stopNow() does
    // that with resetNotes() right after.
    midi.stop();
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    shared->display.playing = 0;
    shared->display.clearForStart();
    for (auto& a : shared->activities)
        a = Global::Activity{};
    shared->activityCount = 0;
    shared->notify("", Listener::Status, 0.0f);
}

void Pelorn::resetNotes()
{
    playbacks.resetNotes();
}

void Pelorn::stopNow()
{
    // Unlike stop(), this leaves the halted mode, the one wake() turns into 0 when an audition is
    // to be heard.
    playMode = kPlayHalted;
    if (!lockForStop()) return;
    halt();
    resetNotes();
    for (PelornPlayback* c : playbacks.contexts)
        if (c) resetGlobalVolume(*c);
    song.unlock();
}

void Pelorn::stopPattern(int pattern)
{
    if (pattern < 0 || pattern >= kPatterns) return;
    const PelornPattern* played = &song.patterns[pattern];
    for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
        PelornPlayback* c = playbacks.contexts[i];
        // Context 0 is stopped when it points at the pattern even if idle; the others only when
        // they are in use.
        if (c && c->pattern == played && (i == 0 || c->state != PelornPlaybackInfo::Idle)) playbacks.stop(c);
    }
    // The first loop reaches contexts whose current pattern is this one; this one tells every
    // context, whatever it is playing.
    for (PelornPlayback* c : playbacks.contexts)
        if (c) c->stopPattern(pattern);
}

PelornTransport::PlayPosition Pelorn::playPosition() const
{
    // The render thread stores these while the editor reads them.
    auto relaxed = [](const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        // atomic_ref needs a non-const object, hence the cast; nothing is written. Each field is
        // loaded separately, so order, row and pattern may come from slightly different moments.
        return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
    };
    PlayPosition at;
    at.order = relaxed(orderPosition);
    if (const PelornPlayback* main = playbacks.contexts[0]) {
        at.row = relaxed(main->row);
        // The pointer is loaded once and then tested and used from the local copy, so a change to
        // null in between does no harm. Without a pattern the default stays in place.
        if (const PelornPattern* pattern = relaxed(main->pattern)) at.pattern = int32_t(pattern->index);
    }
    return at;
}

} // namespace Qx
