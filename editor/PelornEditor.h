#pragma once
// The editor object of one engine. The engine reaches it through its editor pointer (null while
// no editor is open) and asks its pattern page for the pattern shown.

namespace Qx {

class Pelorn;
class PelornPatternEditorUI;

class PelornEditor
{
public:
    explicit PelornEditor(Pelorn* engine) : engine(engine) {}
    PelornEditor(const PelornEditor&) = delete;
    PelornEditor& operator=(const PelornEditor&) = delete;

    // Cleared when the engine goes.
    Pelorn* engine;
    // The pattern editor page; null until it is made.
    PelornPatternEditorUI* patternEditor = nullptr;
};

} // namespace Qx
