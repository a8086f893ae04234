#pragma once
// The song-variables page: rows per quarter (chosen, then applied to the song and its empty
// patterns with "Apply"), speed, tempo and the timing mode; buttons open the program settings
// and the shortcut editor inside the page and save the preferences. While an embedded page is
// open it takes the keys, clicks and wheel and is drawn over the page. Main thread only.
#include "panels/PelornKeyboardUI2.h"
#include "panels/PelornSettingsUI.h"
#include "ui/PelornUI.h"

namespace Qx {

class PelornButton;
class PelornDropList;
class PelornEditor;
class PelornSlider;

// The rows-per-quarter entries: entry n is n + 1 rows per quarter.
extern const char* const strRowsPerQuarter[16];

class PelornSongVariablesUI : public PelornUI
{
public:
    static constexpr int kControls = 8;
    static constexpr Point kEmbedded{54, 75};
    // Back and Delete on the tempo give the new-song tempo rather than a tempo of 0.
    static constexpr int kDefaultTempo = 120;

    PelornSongVariablesUI(const Rect& rect, int page, PelornEditor* editor);
    ~PelornSongVariablesUI() override;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    bool isDirty() const override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    using PelornUI::wheel;
    Value wheel(Point p, float delta) override;
    bool isModal() const override;
    void takeFocus(PelornUI*) override;

    void openSettings();
    void openShortcuts();
    bool shortcutsOpen() const { return shortcuts.isVisible() || shortcuts.state >= 0; }

    PelornButton* savePreferencesButton = nullptr;
    PelornButton* shortcutsButton = nullptr;
    PelornKeyboardUI2 shortcuts;
    PelornButton* settingsButton = nullptr;
    PelornSettingsUI settings;
    IBitmapPtr hostImage;
    PelornDropList* timingMode = nullptr;
    PelornSlider* tempo = nullptr;
    PelornSlider* speed = nullptr;
    PelornDropList* rowsPerQuarter = nullptr;
    PelornButton* apply = nullptr;

private:
    // The background image; the base lets its own go whenever the page is resized.
    IBitmapPtr pageImage;
    // A control's result by id, for keys and clicks alike.
    void apply_(int id, const Value& result);
};

} // namespace Qx
