#pragma once
// The file browser: a path box above a list that shows a folder, the entries of a ZIP archive,
// the instruments or samples of a song, the samples of an instrument, or the presets or samples
// of a SoundFont bank, and hands its owner the path the user chose. Songs and instruments are
// loaded into the box's own song, never into the edited one, to look inside them and to play
// them with the note keys.
//
// Threads: the first listing runs on a thread the constructor starts; the destructor joins it.
// The box's lock ("FileBox", recursive) is held for a whole listing and around drawing and the
// key, mouse and wheel handlers, so those wait while the first listing runs. It is taken before
// the engine's song lock, never after. Everything else runs on the main thread.
#include "base/Lockable.h"
#include "ui/IEditor.h"
#include "ui/ListBox.h"
#include "ui/PathBox.h"

#include <string>
#include <thread>

namespace Qx {

class PelornInstrument;
class PelornModule;
class PelornSample;

enum PELORN_FILETYPE : int32_t
{
    PELORN_FILETYPE_SONG = 0,
    PELORN_FILETYPE_SAMPLE = 1,
    PELORN_FILETYPE_INSTRUMENT = 2,
};

class PelornFileBox : public Control, public PelornLockable
{
public:
    static constexpr int kPathSize = 1024;

    // Lists path at once on a thread of its own.
    PelornFileBox(const Rect& rect, char* path, IEditor* editor, PELORN_FILETYPE type);
    // Waits for the first listing, then frees the own song.
    ~PelornFileBox() override;

    bool isDirty() const override;
    using Control::getSize;
    const Rect& getSize() const override { return rectangle; }
    // Integer 0, or a text value with the chosen path (valid until the next key or click).
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    // Inside the list, or the path box with its browse button.
    bool mouseTest(const Point& p, int flags) override;
    Value wheel(Point p, float delta) override;
    void draw(IDrawContext* ctx, Value value, bool focused) override;
    using Control::setColour;
    // The path box, the list and its scroll bar take c and its darker shade.
    void setColour(ColourRGB c) override;

    // Lists a folder, archive, song, instrument or SoundFont. False, the box unchanged, for an
    // empty path, one too long to hold, or one of no known kind. With repaint the editor's
    // window is drawn at once while the status text shows.
    bool updatePath(std::string path, bool repaint);
    // Points the audition instrument at the selected row, loading its file when forced.
    void updateAudition(bool force);

    void addSample(const PelornSample& sample);
    void addInstrument(const PelornInstrument& instrument);
    // Into the own song; true when loaded.
    bool loadSample(const char* path);
    bool loadInstrument(const char* path);
    bool loadModule(const char* path);

    // Waits for the first listing to end (at once when it has).
    void waitForListing();
    // The own song, built on first use; null before.
    PelornModule* getSong() const { return song; }

    PelornInstrument* audition = nullptr;
    PelornPathBox pathBox;
    PelornListBox list;
    IEditor* editor;
    char result[kPathSize] = {};
    char current[kPathSize] = {};
    // 0: keys go to the path box; above 0: to the list (selection + 1 after list keys).
    int32_t listFocus = 0;
    PELORN_FILETYPE fileType;

protected:
    PelornModule& ownSong();
    // Loads an instrument file into the own song's first instrument by its kind; the loader's
    // result, 0 for no instrument kind.
    int loadInstrumentFile(const char* path);
    // Enter on the selected row (keyboard) or a double click (mouse, which has no songs-box
    // and no SoundFont case); a text value for a choice, else None after listing the row.
    Value openRow(bool fromKeyboard);
    // Integer 0, or the path the text names as the box's choice, else lists it.
    Value takeText(const char* text);
    // The note command a key plays (95..123), 0 for none.
    static int noteCommand(const PelornKeyCode& key);
    int pitchOf(int command) const;
    bool inPathArea(const Point& p) const;

    PelornModule* song = nullptr;
    std::thread listing;
};

// The first listing's thread: lists the box's current path; 0.
int UpdatePath(void* box);

// The file list without the path box.
class FileView : public PelornFileBox
{
public:
    using PelornFileBox::PelornFileBox;
    ~FileView() override;

    // The box and its list take the whole rectangle.
    bool setSize(Rect r) override;
    // With the left button on a row: current path + the row's text; otherwise None.
    Value mouse(Point p, int buttons) override;
    // Only the list.
    void draw(IDrawContext* ctx, Value value, bool focused) override;

private:
    std::string chosen;
};

} // namespace Qx
