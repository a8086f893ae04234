/*
 * Sets up, shows and tears down the pattern editor and ties it to the plug-in, the engine and a
 * shared Global object. The constructor registers the editor, adopts the shared object and takes
 * starting values from the engine; open() supplies the toolbar, and initEditor() builds the frame,
 * page, help and importer that are still lacking. closeEditor() drops frame and help but leaves
 * the page, so initEditor() can show it again. Parts such as the main frame are held by an owning
 * field and a plain pointer, and the plain one may also name a frame owned elsewhere.
 */
#include "editor/PelornEditor.h"

#include "base/IPlugin.h"
#include "base/MemoryFile.h"
#include "base/System.h"
#include "component/EditorCalls.h"
#include "editor/EditorPage.h"
#include "editor/PelornHelpUI.h"
#include "editor/PelornSplashUI.h"
#include "editor/SharedWidgetServices.h"
#include "engine/EditorLink.h"
#include "engine/FileCommandScheme.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "model/XMLTag.h"
#include "model/Zip.h"
#include "ui/BitmapFonts.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/PelornUI.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTMainFrame.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Qx {

std::string statusBarText;
// The editor constructed last. The destructor clears it only if it still names the editor that
// goes, so a newer editor keeps its place.
PelornEditor* uiEditor = nullptr;
IBitmapPtr hFontVersion;
bool PelornEditor::bUpdate = false;
// Two sources of time: the steady clock never runs backwards and suits durations, while std::time
// gives calendar time and can jump when the system clock is set.
PelornEditor::Clock PelornEditor::clock{[] { return std::chrono::steady_clock::now(); },
                                        [] { return std::time(nullptr); }};

// Hands out a reference to the slot so that the maker can be assigned from elsewhere. It starts as
// null, and until it is set initEditor() makes no page.
EditorPageMaker& editorPageMaker()
{
    static EditorPageMaker maker = nullptr;
    return maker;
}

ImporterMaker& importerMaker()
{
    static ImporterMaker maker = nullptr;
    return maker;
}

namespace {

int shownPattern(const PelornEditor* editor)
{
    return editor->page ? editor->page->getCurrentPattern() : -1;
}

void setPatternDirty(PelornEditor* editor, bool dirty, int channel)
{
    if (editor->page) editor->page->setDirty(dirty, channel);
}

// Leaves at untouched when it returns false, so the caller must test the result before reading the
// position.
bool patternCursor(const PelornEditor* editor, Position& at)
{
    if (!editor->page) return false;
    at = editor->page->getCursor();
    return true;
}

void destroyEditor(PelornEditor* editor)
{
    delete editor;
}

// The plug-in goes: the editor must not reach it or its engine again.
void detachEditor(PelornEditor* editor)
{
    editor->engine = nullptr;
    editor->plugin = nullptr;
}

// Returns the state after a possible toggle, 1 for full screen and 0 for not, or -1 when there is
// no main frame or its window is not an EditorView.
int fullScreen(PelornEditor* editor, bool toggle)
{
    auto* view = editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    if (!view) return -1;
    if (toggle) view->setFullscreen(!view->isFullscreen());
    return view->isFullscreen() ? 1 : 0;
}

// The target must have room for kFolderSize characters. A null folder is stored as an empty text,
// and a longer one is cut but still terminated.
void copyFolder(char* out, const char* folder)
{
    std::snprintf(out, PelornEditor::kFolderSize, "%s", folder ? folder : "");
}

// The file holds 255 characters a value: a longer folder would be stored cut, naming another
// folder, so the setting keeps what it had and the user is told.
void keepFolder(char* setting, const char* folder, const char* kind)
{
    // The strict comparison leaves room for the terminating zero.
    if (std::strlen(folder) < size_t(XMLTag::kValueSize)) {
        copyFolder(setting, folder);
        return;
    }
    if (_global)
        _global->notify(std::string("ERROR: The ") + kind + " folder is too long to be saved.",
                        Listener::Message, 1.0f);
}

// Whether the folder of a file exists as a folder.
bool folderExists(const std::string& file)
{
    // For "/a/b/c.ini" the folder tested is "/a/b". A name without a slash counts as having no
    // folder.
    const size_t slash = file.rfind('/');
    struct stat st;
    return slash != std::string::npos && stat(file.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void installLink()
{
    editorLink().install(shownPattern, setPatternDirty, patternCursor);
    editorCalls().install(destroyEditor, detachEditor, fullScreen);
}

// The bitmap fonts of a shared object are built by its first editor and deleted by its last;
// a set that some other holder put there is left to it.
struct FontShare
{
    Global* global;
    int editors;
    bool built;
};
std::vector<FontShare>& fontShares()
{
    static std::vector<FontShare> shares;
    return shares;
}

// Counts one more editor for the object, or opens its entry. With two editors on one object the
// first call builds the fonts and the second raises the count to 2; the first release brings it
// back to 1 and the next one deletes the set. Each call therefore needs exactly one
// releaseFontsOf().
void acquireFonts(Global* g)
{
    for (FontShare& s : fontShares())
        if (s.global == g) {
            ++s.editors;
            return;
        }
    const bool build = g->fonts == nullptr;
    if (build) g->fonts = new BitmapFonts();
    fontShares().push_back({g, 1, build});
}

void releaseFontsOf(Global* g)
{
    auto& shares = fontShares();
    for (auto it = shares.begin(); it != shares.end(); ++it)
        if (it->global == g) {
            if (--it->editors > 0) return;
            if (it->built) {
                delete g->fonts;
                g->fonts = nullptr;
            }
            // Erasing makes the iterator invalid, so the function has to return here and not go
            // round the loop again.
            shares.erase(it);
            return;
        }
}

// The image is wrapped only after it has loaded. On failure it is deleted here and the caller gets
// an empty pointer.
IBitmapPtr loadBitmap(const char* name)
{
    auto* image = new VSTBitmap();
    if (image->load(name)) return IBitmapPtr(image);
    delete image;
    return IBitmapPtr();
}

} // namespace

PelornEditor::PelornEditor(IPlugin* p)
{
    plugin = p;
    installLink();
    if (plugin) plugin->setEditor(this);
    currentPage = -1;
    std::fill(std::begin(midiNoteChannels), std::end(midiNoteChannels), int8_t(-1));
    instrument = 0;

    // An autosave that outlived its editor was left by a crash: it is offered back at first show.
    std::string recovery, archive;
    if (System::GetPreferencesPath(recovery, "~recovery.xml") && access(recovery.c_str(), R_OK) == 0 &&
        System::GetPreferencesPath(archive, "~recovery.kv")) {
        // An archive from an earlier recovery goes first, so it cannot pass for the new one if
        // zipping fails.
        std::remove(archive.c_str());
        ZIP::zip(recovery, archive, "Module.xml");
    }

    if (plugin) engine = plugin->getEngine();
    if (engine) engine->editor = this;
    SharedWidgetServices::install();

    // The component's shared object, one reference more; a new one only when it has none.
    adopted = Global::bind(engine && engine->global ? engine->global : &_global, true);
    if (adopted) {
        log = &adopted->log;
        Formula::PelornParser::m = &adopted->formula;
        adopted->formula.resetHead();
        acquireFonts(adopted);
    }
    bUpdate = false;
    statusCountdown = 0;
    toolbar = nullptr;
    // The result is remembered because only a successful init may be matched by
    // curl_global_cleanup() in the destructor.
    curlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;

    ownSplash = std::make_unique<PelornSplashUI2>(this);
    splash = ownSplash.get();
    editorShown = true;
    std::string drag;
    if (System::GetPreferencesPath(drag, "Quorvalen.mid"))
        std::snprintf(midiDragFile, sizeof midiDragFile, "%s", drag.c_str());
    // Shared by all editors and loaded by the first one. If loading fails the pointer stays empty
    // and the next editor tries again.
    if (!hFontVersion) hFontVersion = loadBitmap("version_std.png");

    if (engine) {
        copyFolder(projectFolder, engine->preferences.projectpath);
        copyFolder(instrumentFolder, engine->preferences.instrumentpath);
        copyFolder(sampleFolder, engine->preferences.samplepath);
        // A negative position, such as -1, starts the play order at 0.
        lastPlayOrder = std::max(engine->orderPosition, 0);
        song = &engine->song;
        tempo = song->tempo;
    }
    uiEditor = this;
    updateAllowed = true;
    loadPreferences();
    recentFiles.load();
    if (engine && adopted) adopted->attachSound(engine);
}

bool PelornEditor::loadPreferences()
{
    return engine && engine->loadPreferences(&_commands);
}

// Copies the current song's settings and the editor's folders into the engine's preferences, then
// writes them to the file. If the preferences folder is missing the user is told and the file
// stays as it was, though the preferences in memory have changed by then.
void PelornEditor::savePreferences()
{
    if (!engine) return;
    PelornPreferences& p = engine->preferences;
    const PelornModule& s = engine->song;
    p.version = IPlugin::getVersion();
    // The nudge keeps a tempo such as 119.99999 from being stored as 119.
    p.defaulttempo = std::trunc(s.tempo + 0.0001);
    // The same nudge as for the tempo: 5.99999 is stored as 6 and not as 5.
    p.defaultresolution = int32_t(s.speed + 0.0001);
    p.defaultrowsperbeat = s.rowsPerQuarter;
    p.timingmode = s.trackerSpeed;
    keepFolder(p.projectpath, projectFolder, "project");
    keepFolder(p.samplepath, sampleFolder, "sample");
    keepFolder(p.instrumentpath, instrumentFolder, "instrument");

    std::string path;
    if (!System::GetPreferencesPath(path, "Quorvalen.ini") || !folderExists(path)) {
        const char* text = "Error saving preferences (Could not access preferences folder).";
        if (mainFrame)
            mainFrame->prompt(text, "Quorvalen", 0);
        else
            VSTMainFrame().prompt(text, "Quorvalen", 0);
        return;
    }
    // The calls write one document between them, so their order is fixed: opening, preferences,
    // commands, closing.
    writeFileReplacing(path, [&](FILE* file) {
        PelornPreferences::beginDocument(file);
        p.save(file);
        _commands.save(file);
        PelornPreferences::endDocument(file);
    });
}

PelornEditor::~PelornEditor()
{
    // The host view and the plug-in may each delete the editor; unbound, it is deleted once.
    if (engine && engine->editor == this) engine->editor = nullptr;
    editorLink().forget(this);
    joinLoader();
    help = nullptr;
    ownHelp.reset();
    // Comes while engine and mainFrame are still set, since saving reads the song from the one and
    // may show its error through the other.
    savePreferences();
    std::string recovery;
    // An orderly end removes the autosave. The constructor relies on this when it takes a file
    // still lying there as the trace of a crash.
    if (System::GetPreferencesPath(recovery, "~recovery.xml")) std::remove(recovery.c_str());
    if (plugin) plugin->setEditor(nullptr);
    // The holders are addresses of pointers kept elsewhere, so each must stay valid as long as it
    // is listed. One that has meanwhile been pointed at another editor is left alone.
    for (PelornEditor** holder : holders)
        if (*holder == this) *holder = nullptr;
    if (editorView && editorView->getEditor() == this) editorView->setEditor(nullptr);

    // The page and the panels go while the shared object they read is still there.
    if (page == (patternEditor ? patternEditor->panel() : nullptr)) page = nullptr;
    focus = nullptr;
    // The frame lets go of the page before ownPage deletes it, otherwise it would keep a pointer
    // to a destroyed panel.
    if (mainFrame && mainFrame == ownMainFrame.get()) mainFrame->setPage(nullptr);
    ownImporter.reset();
    ownPage.reset();
    patternEditor = nullptr;
    ownSplash.reset();
    splash = nullptr;
    if (ownMainFrame && mainFrame == ownMainFrame.get()) mainFrame = nullptr;
    ownMainFrame.reset();
    releaseFonts();
    if (uiEditor == this) uiEditor = nullptr;
    if (curlReady) curl_global_cleanup();
}

void PelornEditor::releaseFonts()
{
    // A second call finds adopted empty and does nothing, so the reference is given back only
    // once.
    if (!adopted) return;
    releaseFontsOf(adopted);
    // The reference goes back to the object this editor adopted, whichever _global now names.
    Global* const current = _global;
    _global = adopted;
    Global::release(engine && engine->global ? engine->global : nullptr);
    // If _global named another object before, that one is put back. If it named the adopted
    // object, whatever release() left in it stands, because the old pointer may no longer be
    // valid.
    if (current != adopted) _global = current;
    adopted = nullptr;
}

Global* PelornEditor::shared() const
{
    // The engine's present object comes first, as it may differ from the one adopted at
    // construction. Both the slot and the pointer in it are tested, then the adopted object and
    // last _global stand in.
    if (engine && engine->global && *engine->global) return *engine->global;
    return adopted ? adopted : _global;
}

void PelornEditor::showEditor()
{
    if (!mainFrame) return;
    editorShown = true;
    if (!toolbar) return;
    toolbar->getEditButton()->setValue(1);
    toolbar->getEditButton()->setDirty(true);
}

void PelornEditor::closeEditor()
{
    if (!mainFrame) return;
    help = nullptr;
    ownHelp.reset();
    if (mainFrame == ownMainFrame.get()) {
        // The page lives on in ownPage, so it is taken out of the frame before the frame is
        // destroyed. A frame that the editor does not own is only forgotten.
        mainFrame->setPage(nullptr);
        ownMainFrame.reset();
    }
    mainFrame = nullptr;
}

void PelornEditor::close()
{
    closeEditor();
    ownToolbar.reset();
    toolbar = nullptr;
}

void PelornEditor::open()
{
    menuOpen = false;
    // In the stand-alone program no toolbar is made and its frame is hidden, which is one reason
    // why other methods test toolbar for null.
    if (plugin && plugin->isHostProduct("Quorvalen")) {
        if (toolbarFrame) toolbarFrame->setVisible(false);
        return;
    }
    if (!ownToolbar) ownToolbar = std::make_unique<PelornToolbarUI>(this);
    toolbar = ownToolbar.get();
    if (toolbarFrame) toolbarFrame->setView(toolbar);
}

bool PelornEditor::open(void*)
{
    open();
    return true;
}

void PelornEditor::initEditor(void* view)
{
    // A null view keeps the one given earlier.
    if (view) editorView = static_cast<EditorView*>(view);
    Rect frameRect{0, 0, 1024, 768};
    if (editorView) {
        const Platform::Cocoa::NSRect f = editorView->frame();
        frameRect = Rect{int(f.x), int(f.y), int(f.x + f.width), int(f.y + f.height)};
    }
    Rect pageRect{0, 0, 1024, 768};
    // The stored position counts only if it reaches at least 21 to each side of the origin: left
    // -500, top -400, right 500 and bottom 400 give a page of 1000 by 800. Otherwise the page is
    // 1024 by 768 and the position is reset to 10 below the frame, so a frame of 0, 0, 1024, 768
    // yields 0, 778, 1024, 1546.
    if (editorPosition.right >= 21 && editorPosition.left <= -21 && editorPosition.bottom >= 21 &&
        editorPosition.top <= -21)
        pageRect = Rect{0, 0, editorPosition.right - editorPosition.left,
                        editorPosition.bottom - editorPosition.top};
    else
        editorPosition =
            Rect{frameRect.left, frameRect.bottom + 10, frameRect.left + 1024, frameRect.bottom + 778};

    // From here each part is made only while its pointer is null, so repeated calls keep what
    // exists. The frame comes first because the new page is put into it.
    if (!mainFrame) {
        ownMainFrame = std::make_unique<VSTMainFrame>();
        ownMainFrame->create(editorView, this);
        mainFrame = ownMainFrame.get();
    }
    if (!patternEditor && editorPageMaker()) {
        ownPage.reset(editorPageMaker()(pageRect, this));
        patternEditor = ownPage.get();
        if (patternEditor) {
            page = patternEditor->panel();
            mainFrame->setPage(page);
            patternEditor->updateSize(true);
        }
    }
    if (!help) {
        ownHelp = std::make_unique<PelornHelpUI>(this);
        help = ownHelp.get();
    }
    if (!ownImporter && importerMaker()) {
        ownImporter.reset(importerMaker()(this));
        importer = ownImporter.get();
    }
    // currentPage is -1 only until the first pass through here, so the splash comes up once for
    // each editor.
    if (currentPage == -1 && splash) {
        if (splash->state == PelornSplashUI::Hidden)
            splash->fade.fadeIn(0.0f, 1.0f);
        else if (!splash->isVisible()) {
            splash->state = PelornSplashUI::Showing;
            splash->fade.fadeIn(1.0f, 0.0f);
        }
        splash->setVisible(true);
    }
    if (page) {
        page->setDirty(true);
        if (!(splash && splash->isVisible())) mainFrame->setPage(page);
    }
    currentPage = 1;
    octave = 4;
    if (page) {
        page->setCurrentOctave(4);
        if (auto* p = dynamic_cast<PelornPage*>(page)) p->setDirty(true, -1);
    }
    if (song) {
        const int i = song->instruments.find("Pn");
        // The index found is turned into a number counted from 1: index 0 gives 1 and 261 gives
        // 262. An index outside 0 to 261 selects 0.
        setCurrentInstrument(i >= 0 && i <= 261 ? i + 1 : 0);
    }
    sample = 1;
}

// The page number is ignored, as the pattern page is the only one: currentPage becomes 1 whatever
// is asked for. While the splash is visible the page is not put into the frame.
void PelornEditor::setPage(int, bool redrawNow)
{
    if (patternEditor) page = patternEditor->panel();
    if (page) {
        page->setDirty(true);
        if (mainFrame && !(splash && splash->isVisible())) mainFrame->setPage(page);
    }
    currentPage = 1;
    if (!redrawNow) return;
    if (toolbar && toolbarFrame) toolbarFrame->redraw();
    if (editorShown) redraw();
}

void PelornEditor::redraw()
{
    if (!mainFrame || !page) return;
    Rect own;
    if (mainFrame->getPosition(own)) mainFrame->setSize(page->getSize());
    mainFrame->redraw();
}

// Returns the mode that was in force, so a caller can restore it later. Without an engine the
// result is 0, which cannot be told from mode 0. The mode is kept in one byte, so it has to lie
// within 0 to 255.
int PelornEditor::setTimingMode(int mode)
{
    if (!engine) return 0;
    const int previous = engine->timingMode;
    if (mode != previous) {
        engine->timingMode = uint8_t(mode);
        engine->updateFrames();
    }
    return previous;
}

void PelornEditor::setRowsPerQuarter(int rows)
{
    if (!engine) return;
    notify("Bars per Row changed. Updating empty patterns...", 0, 0.0f);
    if (toolbar && toolbarFrame) toolbarFrame->redraw();
    if (editorShown) redraw();
    if (rows != engine->song.rowsPerQuarter && rows > 0) {
        engine->song.rowsPerQuarter = rows;
        for (PelornPattern& p : engine->song.patterns)
            if (p.isEmpty(false)) {
                // Four rows give a length of 64 with steps of 4 and 16. Above 16 rows the limit of
                // 256 takes hold: 32 rows would need 512. Patterns with content keep their length.
                p.setLength(std::min(16 * rows, 256));
                p.minorStep = rows;
                p.majorStep = 4 * rows;
            }
        engine->prepareSong(false, nullptr, false);
        engine->preparePatterns(false, nullptr);
        // Selects the current pattern again, since its length and steps may just have changed.
        if (patternEditor && page) patternEditor->setCurrentPattern(page->getCurrentPattern(), true);
    }
    notify("Bars per Row changed. Updating empty patterns... completed", 0, -1.0f);
}

void PelornEditor::setPatternFont(const FontInfo* font)
{
    if (!engine || !font) return;
    PelornPreferences& p = engine->preferences;
    std::snprintf(p.fontname, sizeof p.fontname, "%s", font->name);
    p.fontsize = font->size;
    p.fontstyle = uint32_t(font->style);
    if (patternEditor) patternEditor->updateAll(false);
}

void PelornEditor::setPatternFontSize(int size)
{
    if (!engine) return;
    engine->preferences.fontsize = size;
    if (patternEditor) patternEditor->updateAll(false);
}

void PelornEditor::setPatternFontWidth(int width)
{
    if (!engine) return;
    engine->preferences.fontwidth = width;
    if (patternEditor) patternEditor->updateAll(false);
}

void PelornEditor::handOver(const Live::Event& event)
{
    switch (event.type) {
    case 7:
        if (help) help->event(&event);
        break;
    case 8: {
        // The size given in the event is limited to the payload's own size, so the reader cannot
        // run past the end of the array.
        const uint64_t used = event.size < sizeof event.payload ? event.size : sizeof event.payload;
        CMemoryFile data(event.payload, uint32_t(used));
        vision.update(&data);
        break;
    }
    case 9:
        if (mainFrame && mainFrame->root()) mainFrame->root()->focus();
        break;
    default:
        break;
    }
}

void PelornEditor::notify(const char* text, int type, float value) const
{
    // Without a shared object the message is dropped silently.
    if (Global* g = shared()) g->notify(text, Listener::Type(type), value);
}

int PelornEditor::prompt(const char* text, const char* title, int buttons) const
{
    if (mainFrame) return mainFrame->prompt(text, title, buttons);
    // With no frame open, a temporary one serves just for this question.
    return VSTMainFrame().prompt(text, title, buttons);
}

bool PelornEditor::isStandAlone() const
{
    return plugin && plugin->isHostProduct("Quorvalen");
}

void PelornEditor::markPageDirty()
{
    if (page) page->setDirty(true);
    if (patternEditor) patternEditor->panel()->setDirty(true, -1);
}

} // namespace Qx
