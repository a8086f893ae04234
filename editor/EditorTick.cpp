// The editor's 30 ms tick and the work of its first show.
#include "base/IPlugin.h"
#include "base/Log.h"
#include "base/System.h"
#include "base/Thread.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "editor/PelornSplashUI.h"
#include "engine/EditorLink.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "instruments/Library.h"
#include "instruments/PelornFilter.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/PelornUI.h"
#include "ui/VSTMainFrame.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace Qx {

void PelornEditor::joinLoader()
{
    if (!loader) return;
    // Asked to stop between one instrument or sample and the next rather than cancelled: the
    // thread may hold the instrument set's guard. It leaves the library empty.
    engine->library.stopLoading.store(true, std::memory_order_release);
    System::Thread::Wait(&loader, 1);
    engine->library.stopLoading.store(false, std::memory_order_release);
    loader = 0;
    loaderStarted = false;
}

void PelornEditor::startLoader()
{
    // The library's own slots decide: a song handed over before the first tick has instruments
    // of its own, and the library behind it still needs loading. Another editor's loader that
    // still runs fills the same set.
    PelornLibrary& library = engine->library;
    if (loaderStarted || !library.isEmpty()) return;
    bool idle = false;
    if (!library.loading.compare_exchange_strong(idle, true)) return;
    loader = System::Thread::Create(&Library::loadLibraryThread, engine);
    loaderStarted = loader != 0;
    if (!loaderStarted) library.loading.store(false, std::memory_order_release);
}

void PelornEditor::update()
{
    if (!updateAllowed || !engine) return;
    updateAllowed = false;
    // The tick lays out and draws with this editor's widget state, not another window's.
    if (FrameState* widgets = FrameState::of(this)) widgets->makeCurrent();

    startLoader();
    takeOpenRequest();
    if (!playlist.empty()) processPlaylist();

    if (engine->playbacks.contexts[0] && engine->playbacks.contexts[0]->tempo.tempo != tempo)
        tempo = engine->playbacks.contexts[0]->tempo.tempo;
    if (engine->sampleRate != lastSampleRate) {
        lastSampleRate = engine->sampleRate;
        PelornFilter::setSampleRate(lastSampleRate);
    }
    if (!isStandAlone() && !engine->isSongPlaying() && engine->time.position != hostPosition) {
        hostPosition = Time::grid(engine->time.position);
        markPageDirty();
    }
    followPlayback();
    if (patternEditor) patternEditor->followTransport();

    editorLink().take([](PelornEditor* target, const Live::Event& event) { target->handOver(event); });
    if (editorLink().takeDirty(this) && page) page->setDirty(true, -1);
    processParser();
    processMIDI();
    updateScene();
    tickStatus();

    if (toolbar && !isStandAlone()) {
        toolbar->update();
        if ((toolbar->isAnimated() || toolbar->isDirty()) && toolbarFrame) toolbarFrame->redraw();
    }
    // The page lies beside the docked help, whichever way the help came or went (its panel, the
    // toolbar, the help pages' own buttons, the window opening with it).
    const bool docked = editorView ? editorView->isHelpVisible() : help && help->visible;
    if (page && patternEditor && docked != helpVisible) {
        helpVisible = docked;
        patternEditor->updateSize(true);
    }
    // A page that the help covers whole is drawn once it shows again.
    const bool covered = editorView && editorView->helpCovers(editorView->bounds());
    if (patternEditor && !covered) patternEditor->markChanges();
    if (page && page->isDirty() && !covered) {
        const auto now = clock.steady();
        if (now - lastRedraw >= std::chrono::milliseconds(30)) {
            lastRedraw = now;
            redraw();
        }
    }
    // The areas that views marked dirty are repainted even while the page is clean.
    if (mainFrame && mainFrame->root()) mainFrame->root()->invalidateDirtyAreas();
    autosave();
    updateTitle();
    updateAllowed = true;
}

void PelornEditor::takeOpenRequest()
{
    char* request = plugin ? plugin->getOpenRequest() : nullptr;
    if (!request || !request[0]) return;
    // The host writes the text; a missing terminator ends it at the buffer's last byte.
    request[IPlugin::kOpenRequestSize - 1] = 0;
    std::string path = request;
    request[0] = 0;
    if (strncasecmp(path.c_str(), "-concert", 8) == 0) {
        if (Global* g = shared()) g->concert = true;
        path = path.size() > 9 ? path.substr(9) : std::string();
        if (path.empty()) return;
    }
    if (!confirmOpen(true)) {
        notify("Loading... cancelled.", 0, -1.0f);
        return;
    }
    loadModule(path.c_str(), false);
}

void PelornEditor::followPlayback()
{
    const int32_t orderNow = std::max(engine->currentOrder, 0);
    int16_t marker[2] = {int16_t(engine->currentPattern), int16_t(engine->currentRow)};
    if (marker[0] < 0) marker[0] = marker[1] = 0;
    if ((marker[0] == lastPlayPosition[0] && marker[1] == lastPlayPosition[1]) || marker[0] > 255) return;
    lastPlayOrder = orderNow;
    lastPlayPosition[0] = marker[0];
    lastPlayPosition[1] = marker[1];
    const int mode = engine->playMode.load();
    if (patternEditor && engine->preferences.followpattern && (mode == 4 || mode == 5) &&
        engine->currentPattern >= 0) {
        order = std::max(engine->orderPosition, 0);
        patternEditor->setCurrentPattern(engine->currentPattern, false);
        if (engine->currentRow >= 0 && engine->currentRow != 65535)
            patternEditor->followRow(engine->currentRow, !engine->isSongPlaying());
    }
    if (mode > 1 || !isStandAlone()) markPageDirty();
}

void PelornEditor::tickStatus()
{
    if (log) log->tickStatus(statusBarText);
    // The status bar alone, unless the help covers the page (drawn whole once it shows).
    const auto markStatus = [this] {
        const bool covered = editorView && editorView->helpCovers(editorView->bounds());
        if (!(patternEditor && page == patternEditor->panel() && !covered && patternEditor->markStatusBar()))
            markPageDirty();
    };
    if (statusBarText != oldStatus) {
        if (mainFrame) markStatus();
        statusCountdown = kStatusTicks;
        oldStatus = statusBarText;
    }
    if (statusCountdown > 0 && --statusCountdown == 0) {
        statusBarText.clear();
        if (mainFrame && page) markStatus();
    }
}

void PelornEditor::autosave()
{
    const int mode = engine->playMode.load();
    if (mode != 0 && mode != 1) return;
    const std::time_t now = clock.wall();
    if (saved && now - lastSave < kAutosaveSeconds) return;
    saved = true;
    lastSave = now;
    std::string path;
    if (!System::GetPreferencesPath(path, "~recovery.xml")) return;
    // Written beside and renamed over, so a crash mid-write leaves the last good copy.
    writeFileReplacing(path, [&](FILE* file) { engine->song.save(file, nullptr, 0); });
}

void PelornEditor::onStart()
{
    joinLoader();
    Global* g = shared();
    const bool concert = g && g->concert;
    if (!concert && patternEditor) patternEditor->slideInfoBarIn();
    setPage(1, true);
    std::string recovery;
    if (engine && engine->song.isEmpty() && isStandAlone() &&
        System::GetPreferencesPath(recovery, "~recovery.kv") && access(recovery.c_str(), R_OK) == 0 &&
        loadModule(recovery.c_str(), false)) {
        std::remove(recovery.c_str());
        if (patternEditor) patternEditor->updateAll(false);
        notify("File recovered.", 1, 0.0f);
        return;
    }
    if (!concert && mainFrame) mainFrame->help("res://Welcome.htm", 0);
    if (patternEditor) patternEditor->updateAll(false);
    if (isStandAlone() && engine && engine->preferences.fileformat == 0) engine->preferences.fileformat = 2;
}

} // namespace Qx
