#pragma once
// The program settings page: sample interpolation and screen refresh, the default folders for
// samples, instruments and modules, and the MIDI output delay. A change reaches the engine and
// the editor at once; the song-variables page, which embeds this page, writes the preferences
// file. Main thread only: the renderer and the MIDI delay are switched with single stores.
#include "ui/PelornUI.h"

namespace Qx {

class PelornEditor;

class PelornSettingsUI : public PelornUI
{
public:
    static constexpr int kControls = 6;
    static constexpr int kCaptionRight = 88;

    PelornSettingsUI(const Rect& rect, int page, PelornEditor* editor);
    ~PelornSettingsUI() override;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    using PelornUI::wheel;
    Value wheel(Point, float) override { return Value::None; }
    bool isModal() const override { return isVisible(); }

    // A control's result into the preferences, the engine and the editor; other kinds, and a
    // folder that does not fit the preferences, change nothing.
    void writeBack(int id, const Value& result);
    // The page's bindings, for the song-variables page that opens it.
    void setEditor(IEditor* e) { editor = e; }
    void setFocusIndex(int f) { focus = f; }
    // The page's background image, which gives its size where it is opened.
    const IBitmapPtr& face() const { return pageImage; }

    IBitmapPtr separator;

private:
    // The background image; the base lets its own go whenever the page is resized.
    IBitmapPtr pageImage;
};

} // namespace Qx
