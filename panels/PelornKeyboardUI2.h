#pragma once
// The keyboard-shortcut editor as the song-variables page embeds it: a framed page that lists
// the commands of the live key scheme with their keys; Enter records a new key for the command
// under the cursor (the next key pressed), Escape or the close box hide it. Main thread only.
#include "ui/PelornUI.h"

#include <string>
#include <vector>

namespace Qx {

class PelornEditor;
class PelornCommand;

class PelornKeyboardUI2 : public PelornUI
{
public:
    explicit PelornKeyboardUI2(PelornEditor* editor);
    ~PelornKeyboardUI2() override = default;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    using PelornUI::wheel;
    Value wheel(Point p, float delta) override;
    bool isModal() const override { return isVisible() || recording >= 0; }
    void setEditor(IEditor* e) { editor = e; }
    void setFocusIndex(int f) { focus = f; }

    // -1 idle; the row whose key is being recorded otherwise.
    int recording = -1;
    int cursor = 0;
    int top = 0;

private:
    void collect();
    std::vector<PelornCommand*> rows;
};

} // namespace Qx
