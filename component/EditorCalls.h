#pragma once
// What the plug-in asks of the editor bound to it. The plug-in is built without the editor, so
// the editor installs these calls when it is made; without them an editor cannot be bound.
#include <atomic>

namespace Qx {

class PelornEditor;

class EditorCalls
{
public:
    // Deletes the editor through its virtual destructor.
    using Destroy = void (*)(PelornEditor* editor);
    // The editor forgets its engine.
    using Detach = void (*)(PelornEditor* editor);
    // The full-screen state of the editor's host view, after switching it over when asked;
    // -1 when the editor has no main frame or its window is not the editor's host view.
    using FullScreen = int (*)(PelornEditor* editor, bool toggle);

    void install(Destroy destroy, Detach detach, FullScreen fullScreen)
    {
        destroyCall.store(destroy, std::memory_order_release);
        detachCall.store(detach, std::memory_order_release);
        fullScreenCall.store(fullScreen, std::memory_order_release);
    }

    void destroy(PelornEditor* editor) const
    {
        const Destroy call = destroyCall.load(std::memory_order_acquire);
        if (editor && call) call(editor);
    }

    void detach(PelornEditor* editor) const
    {
        const Detach call = detachCall.load(std::memory_order_acquire);
        if (editor && call) call(editor);
    }

    int fullScreen(PelornEditor* editor, bool toggle) const
    {
        const FullScreen call = fullScreenCall.load(std::memory_order_acquire);
        return editor && call ? call(editor, toggle) : -1;
    }

private:
    std::atomic<Destroy> destroyCall{nullptr};
    std::atomic<Detach> detachCall{nullptr};
    std::atomic<FullScreen> fullScreenCall{nullptr};
};

EditorCalls& editorCalls();

} // namespace Qx
