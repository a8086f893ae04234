#pragma once
// The pattern editor page: the pattern its active grid shows, and the redraw requests that the
// engine posts from the render thread for the editor's thread to carry out.
#include <atomic>

namespace Qx {

class PelornEditor;

class PelornPatternEditorUI
{
public:
    // Becomes the editor's pattern page and lets the engine reach it.
    explicit PelornPatternEditorUI(PelornEditor* editor);
    ~PelornPatternEditorUI();
    PelornPatternEditorUI(const PelornPatternEditorUI&) = delete;
    PelornPatternEditorUI& operator=(const PelornPatternEditorUI&) = delete;

    int getCurrentPattern() const { return currentPattern; }
    // Stores a redraw request (channel -1 the whole page). Render thread: no allocation, no
    // waiting.
    void setDirty(bool dirty, int channel);

    PelornEditor* editor;
    // The pattern shown by the active grid.
    int currentPattern = 0;
    std::atomic<bool> dirty{false};
    std::atomic<int> dirtyChannel{-1};
    std::atomic<unsigned> dirtyRequests{0};
};

} // namespace Qx
