#include "engine/Pelorn.h"

#include "base/IPlugin.h"
#include "base/MemoryFile.h"
#include "base/System.h"
#include "dsp/Faust.h"
#include "dsp/LarynthTrace.h"
#include "engine/EditorLink.h"
#include "engine/Library.h"
#include "instruments/PelornFilter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace Qx {

StateBlock* _state = nullptr;
Rect editorPosition;

namespace {

// Channels of each output-bus type.
constexpr uint8_t kOutputChannels[9] = {0, 1, 2, 3, 4, 6, 6, 8, 8};

void copyPath(char* out, const std::string& path)
{
    std::snprintf(out, Pelorn::kPathSize, "%s", path.size() < size_t(Pelorn::kPathSize) ? path.c_str() : "");
}

// The formula context of the shared object as a new engine or song finds it.
void resetFormulaContext(Global& shared)
{
    Formula::PelornParser::m = &shared.formula;
    shared.formula.init();
    shared.formula.profile = shared.parserProfile;
    shared.formula.dependencyCount = 0;
    Formula::PelornParser::midi.clear();
}

} // namespace

Pelorn::Pelorn()
    : profiler("Audio"), songTimeline(kSongSlots, 120.0, 6.0), midi(this), song(this),
      library(kLibraryInstruments, kLibrarySamples, true)
{
    // The speech voices' trace lines are printed by a writer thread of the first engine.
    Larynth::Trace::acquireWriter();
    playbacks.build(this);
    for (auto& timeline : patternTimelines)
        timeline = std::make_unique<PelornPlaylist>(kPatternSlots, 120.0, 6.0, true);
    renderScratch[0] = std::make_unique<PelornPlaylist>(kPatternSlots, 120.0, 6.0);
    renderScratch[1] = std::make_unique<PelornPlaylist>(kSongSlots, 120.0, 6.0);
    makeSongRebuild();
    midi.getMIDIOuts();

    // The synthesiser's bank: defaults, then the bundled bank when there is one.
    // One synthesiser per engine: the MIDI hub's adapter holds it and its bank.
    char resource[kPathSize];
    V2::Presets& presets = midi.synth.presets;
    if (System::GetResourcePath(resource, "presets.v2b", nullptr)) presets.load(resource);
    midi.synth.synth.init(presets.map(), 44100);
    midi.synth.synth.setGlobals(presets.globals);

    std::string folder;
    if (System::GetPreferencesPath(folder, "")) copyPath(preferencesFolder, folder);
    preferences.interpolation = 1;

    // The song is new and no other thread knows it yet, so this wait only fails when the lock
    // itself is broken; the engine then stays unbound and never renders.
    if (!song.lock(kConstructionLockTimeout)) {
        std::fprintf(stderr, "ERROR: The engine could not lock its song.\n");
        return;
    }
    if (_state && _state->count != 0)
        ++_state->count;
    else
        _state = new StateBlock;
    if (!bindShared()) {
        song.unlock();
        return;
    }

    sampleRate = 0.0f;
    followHostTime = true;
    std::memcpy(endMarker, kEndMarker, sizeof endMarker);
    output.busType = &song.bus.type;
    output.type = song.bus.type;
    output.hostChannels = 2;
    output.channels = 2;

    loadPreferences(nullptr);
    song.tempo = preferences.defaultTempo;
    song.speed = preferences.defaultResolution;
    song.rowsPerQuarter = preferences.defaultRowsPerBeat;
    resetFormulaContext(**global);
    parsers[0].errors = &(*global)->errors;
    for (int d = 0; d < 10; ++d) {
        parsers[kColumnParsers + d].BindSongNames(Formula::PelornParser::DigitNames);
        frameParsers[d].BindSongNames(Formula::PelornParser::DigitNames);
    }
    parsers[kEventParsers].BindSongNames(Formula::PelornParser::NoteNames);
    parsers[kEventParsers + 1].BindSongNames(Formula::PelornParser::NoteNames);
    parsers[kEventParsers + 2].BindSongNames(Formula::PelornParser::ControllerNames);
    // The formula functions' helper parsers are built here, on the main thread: built on first
    // use they would allocate and wait for a song lock inside a render block.
    Formula::PelornParser::Internal(0);
    Formula::PelornParser::Internal(1);
    patternParser = std::make_unique<Formula::PelornParser>();
    (*global)->formula.synth = &midi.synth;
    if (!preferences.disableMIDI) midi.openMIDIOuts();

    song.clear(preferences.defaultTempo, preferences.defaultResolution, preferences.defaultRowsPerBeat);
    song.instruments.chain = &library;
    // The library's loader stores its slots under the song lock, which the render thread holds.
    library.guard = &song;
    editorPosition = Rect{};
    playMode = 1;
    blockFrames = 0;
    std::memset(auditions, 0, sizeof auditions);

    if (!(*global)->midi) (*global)->midi = &midi;
    playbacks.init(this);
    song.order.init();
    prepareSong(true, nullptr, false);
    preparePatterns(true, nullptr);

    bound = true;
    song.unlock();

    if (live.startServer()) serverThread = live.server.thread.handle;
}

bool Pelorn::bindShared()
{
    Global* shared = Global::bind(&_global, true);
    if (!shared) return false;
    _global = shared;
    global = &_global;
    if (!shared->song) shared->song = &song;
    if (!shared->formula.engine) shared->attachSound(this);
    resetFormulaContext(*shared);
    return true;
}

Pelorn::~Pelorn()
{
    // The socket server reaches into the channel; it goes first.
    live.server.StopServer();
    serverThread = 0;
    // The editor is the plug-in's to delete; the engine only forgets it.
    editor = nullptr;
    if (global) stopNow();

    song.lock(kLockForever);
    output.enabled = 0;
    output.busType = nullptr;
    output.flag = 0;
    if (exportFile) {
        exportWriter.finish();
        std::fclose(exportFile);
        exportFile = nullptr;
    }
    if (global) {
        playbacks.release();
        // The offline voices go back to the pools while the shared object still holds them.
        delete renderState.exchange(nullptr);
        bound = false;
        playbacks.destroy();
        Global* shared = *global;
        // The shared object outlives this engine when others hold it: it must not name our parts.
        if (shared && shared->song == &song) shared->song = nullptr;
        if (shared && shared->midi == &midi) shared->midi = nullptr;
        if (shared && shared->formula.engine == this) shared->attachSound(nullptr);
        // The head of the last evaluation may still name our song, one of its patterns or our
        // contexts: left, it would dangle for the engines that share the object.
        if (shared && formulaHeadNamesUs(shared->formula)) shared->formula.resetHead();
        if (shared && plugin && shared->plugin == plugin) shared->plugin = nullptr;
        if (_state && --_state->count <= 0) {
            delete _state;
            _state = nullptr;
        }
        Global::release(global);
        global = nullptr;
        if (!_global) Formula::PelornParser::m = nullptr;
    }
    delete renderState.exchange(nullptr);
    bound = false;
    song.unlock();
    Larynth::Trace::releaseWriter();
}

bool Pelorn::formulaHeadNamesUs(const Formula::Context& context) const
{
    const std::less_equal<const PelornPattern*> notAfter;
    const bool ourPattern =
        notAfter(song.patterns, context.pattern) && notAfter(context.pattern, &song.patterns[kPatterns - 1]);
    return context.song == &song || context.contexts == &playbacks || ourPattern;
}

bool Pelorn::hasEndMarker() const
{
    return std::memcmp(endMarker, kEndMarker, sizeof endMarker) == 0;
}

Channel& Pelorn::guitarChannel(int index)
{
    return midi.guitars[index & 1].record;
}

const Channel& Pelorn::guitarChannel(int index) const
{
    return midi.guitars[index & 1].record;
}

// ---- engine state ---------------------------------------------------------------------------

void Pelorn::resetTuning()
{
    // Before the host gives a rate the tuning is laid out for the synthesiser's default.
    if (global && *global) (*global)->tuning[0].reset(sampleRate > 0.0f ? sampleRate : 44100.0);
}

int Pelorn::init()
{
    initOutput();
    midi.reconnect(&song.instruments);
    resetTuning();
    refreshLiveChannels();
    return Library::reloadSynths(this);
}

void Pelorn::initOutput()
{
    int type = song.bus.type;
    if (type < 0 || type > 8) type = 2; // a bus type outside the table plays as stereo
    output.type = type;
    output.flag = 0;
    output.channels =
        kOutputChannels[type] < output.hostChannels ? kOutputChannels[type] : output.hostChannels;
    if (blockFrames >= 1 && output.channels >= 1)
        for (int ch = 0; ch < output.channels && ch < 2; ++ch)
            std::memset(outputBus.bus[ch], 0, sizeof(float) * size_t(blockFrames));
}

void Pelorn::setPlugin(IPlugin* p)
{
    Global* shared = global ? *global : nullptr;
    if (shared && !shared->plugin) shared->plugin = p;
    plugin = p;
    song.songVersion = IPlugin::getVersion();
    if (p) followHostTime = p->hasHostTime();
}

void Pelorn::setSampleRate(float rate)
{
    sampleRate = rate;
    updateFrames();
    // Nothing that divides by the rate takes a rate that is not a positive finite number.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    // Tunings keep their ratios; only their increments follow the rate.
    if (global && *global)
        for (PitchTuning& tuning : (*global)->tuning)
            tuning.rebuild(rate);
    const int n = int(rate + 0.001f);
    if (n > 0) {
        // The echo rings are sized here, never while a block renders.
        DelayS::prepare(n);
        midi.synth.synth.init(midi.synth.presets.map(), n);
        midi.synth.synth.setGlobals(midi.synth.presets.globals);
    }
    if (blockFrames >= 1 && blockFrames != midi.synth.blocks->length())
        midi.synth.blocks->resize(blockFrames);
    for (Guitar& guitar : midi.guitars)
        guitar.init(rate);
    if (RenderState* offline = renderState.load()) offline->setSampleRate(rate);
    Faust::Context::SAMPLE_RATE = n;
    PelornFilter::setSampleRate(rate);
}

void Pelorn::updateFrames()
{
    for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
        PelornPlayback* c = playbacks.contexts[i];
        if (c && (i == 0 || c->state != PelornPlaybackInfo::Idle)) c->update();
    }
}

void Pelorn::refresh()
{
    song.order.updateLength();
    for (PelornPattern& p : song.patterns)
        p.tracks.compact();
    refreshShared();
}

void Pelorn::refreshShared()
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    shared->display.clearForStart();
    shared->activityCount = 0;
    resetFormulaContext(*shared);
    shared->formula.recording = true;
    // Takes the list's "Graphics" mutex.
    shared->graphics.reset();
}

void Pelorn::clear()
{
    if (!song.lock(kLoadLockTimeout)) return;
    song.clear(preferences.defaultTempo, preferences.defaultResolution, preferences.defaultRowsPerBeat);
    song.instruments.chain = &library;
    projectPath[0] = 0;
    modulePath[0] = 0;
    std::string readme;
    if (System::GetPreferencesPath(readme, "~zelktmp.htm")) std::remove(readme.c_str());
    song.order.updateLength();
    prepareSong(true, nullptr, false);
    preparePatterns(true, nullptr);
    init();
    updateFrames();
    song.unlock();
    resetTuning();
}

void Pelorn::reset(bool full)
{
    if (full) {
        for (auto& input : midiInputs)
            input.notes = 0;
        stopNow();
        midi.reset(true);
        prepareSong(false, nullptr, false);
        preparePatterns(false, nullptr);
        refresh();
    }
    midi.synth.synth.init(nullptr, int(sampleRate + 0.001f));
    Library::reloadSynths(this);
    if (global && *global) (*global)->notify("Playback engine reset.", Listener::Status, -1.0f);
}

void Pelorn::setParser(Formula::PelornParser*)
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    Formula::Context& context = shared->formula;
    if (playMode < 4) {
        const int shown = editorLink().currentPattern(editor);
        if (shown >= 0 && shown < kPatterns) {
            context.pattern = &song.patterns[shown];
            context.song = &song;
            context.playback = nullptr;
            context.contexts = nullptr;
        }
    } else {
        PelornPlayback* first = playbacks.contexts[0];
        for (PelornPlayback* c : playbacks.contexts)
            if (c && c->state == PelornPlaybackInfo::Playing) {
                first = c;
                break;
            }
        context.pattern = first ? first->pattern : nullptr;
        context.song = &song;
        context.playback = playbacks.contexts[0];
        context.contexts = &playbacks;
    }
    context.cell = Position{}; // channel 0, column 0, row 0, subrow 0
}

const char* Pelorn::getExportPath()
{
    if (!System::GetPreferencesPath(exportName, "Quorvalen.export")) exportName = "Quorvalen.export";
    return exportName.c_str();
}

void Pelorn::setExporting(int mode)
{
    exportMode = mode;
    if (mode == 0) {
        if (!exportFile) return;
        // The writer empties the ring into the file before the file closes.
        const uint64_t dropped = exportWriter.finish();
        std::fclose(exportFile);
        exportFile = nullptr;
        if (dropped && global && *global) {
            char text[64];
            std::snprintf(text, sizeof text, "WARNING: Export dropped %d frames.", int(dropped));
            (*global)->notify(text, Listener::Message, 1.0f);
        }
    } else if (mode == 1 && !exportFile) {
        // A path that cannot be opened leaves no file and records nothing.
        exportFile = std::fopen(getExportPath(), "wb");
        if (exportFile && !exportWriter.start(exportFile)) {
            std::fclose(exportFile);
            exportFile = nullptr;
        }
    }
}

void Pelorn::setInterpolation(int mode)
{
    preferences.interpolation = mode;
    if (mode == 0 || mode == 1) PelornSample::setInterpolation(mode);
}

PelornTransport* transportOf(Pelorn* engine)
{
    return engine;
}

PelornOutputStage* outputStageOf(Pelorn* engine)
{
    return engine;
}

PelornArchives* archivesOf(Pelorn* engine)
{
    return engine;
}

PelornModule* songOf(Pelorn* engine)
{
    return engine ? &engine->song : nullptr;
}

PelornPreferences* preferencesOf(Pelorn* engine)
{
    return engine ? &engine->preferences : nullptr;
}

} // namespace Qx
