#pragma once
// What the engine asks of the editor that is open on it. The plug-in is built without the
// editor, so the editor installs these calls when it is made.
#include <atomic>

namespace Qx {

class PelornEditor;

class EditorLink
{
public:
    using ShownPattern = int (*)(const PelornEditor* editor);
    using SetDirty = void (*)(PelornEditor* editor, bool dirty, int channel);

    void install(ShownPattern shown, SetDirty dirty)
    {
        shownPattern.store(shown, std::memory_order_release);
        setPatternDirty.store(dirty, std::memory_order_release);
    }

    // The pattern the editor's pattern page shows; -1 without an editor or a page.
    int currentPattern(const PelornEditor* editor) const
    {
        const ShownPattern call = shownPattern.load(std::memory_order_acquire);
        return editor && call ? call(editor) : -1;
    }

    // Asks the pattern page to redraw; channel -1 is the whole page. Render thread: no
    // allocation, no waiting (the page stores the request).
    void setDirty(PelornEditor* editor, bool dirty, int channel) const
    {
        const SetDirty call = setPatternDirty.load(std::memory_order_acquire);
        if (editor && call) call(editor, dirty, channel);
    }

private:
    std::atomic<ShownPattern> shownPattern{nullptr};
    std::atomic<SetDirty> setPatternDirty{nullptr};
};

EditorLink& editorLink();

} // namespace Qx
