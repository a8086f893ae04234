#pragma once
// What the engine asks of the editor that is open on it. The plug-in is built without the
// editor, so the editor installs these calls when it is made.
#include "engine/Live.h"
#include "model/Position.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Qx {

class PelornEditor;

class EditorLink
{
public:
    using ShownPattern = int (*)(const PelornEditor* editor);
    using SetDirty = void (*)(PelornEditor* editor, bool dirty, int channel);
    using Cursor = bool (*)(const PelornEditor* editor, Position& at);

    // Text-command events for the editor's own objects (scene, vision, focus), taken over to
    // the main thread: the render thread puts, the editor's run-loop tick takes.
    static constexpr uint32_t kHandOvers = 16;
    struct HandOver
    {
        PelornEditor* editor = nullptr; // null once that editor is gone
        Live::Event event;
    };

    void install(ShownPattern shown, SetDirty dirty, Cursor cursor = nullptr)
    {
        shownPattern.store(shown, std::memory_order_release);
        setPatternDirty.store(dirty, std::memory_order_release);
        cursorAt.store(cursor, std::memory_order_release);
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

    // Asks for the pattern page to be redrawn whole at the editor's next run-loop tick.
    // Render thread: no allocation, no waiting.
    void markDirty(PelornEditor* editor)
    {
        if (editor) dirtyEditor.store(editor, std::memory_order_release);
    }
    // Whether a redraw of this editor's page was asked for since the last call. Main thread.
    bool takeDirty(PelornEditor* editor)
    {
        PelornEditor* expected = editor;
        return editor && dirtyEditor.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }

    // The cursor of the editor's pattern page; false (and `at` untouched) without an editor or
    // a page. Render thread: no allocation, no waiting (the page answers from its state).
    bool cursor(const PelornEditor* editor, Position& at) const
    {
        const Cursor call = cursorAt.load(std::memory_order_acquire);
        return editor && call && call(editor, at);
    }

    // Copies an event for the editor's main thread; false when the editor is null, the ring
    // is full or another engine's render thread is putting one at this moment (the event is
    // dropped then). Render thread: no allocation, no waiting.
    bool put(PelornEditor* editor, const Live::Event& event)
    {
        if (!editor || putting.test_and_set(std::memory_order_acquire)) return false;
        const uint32_t write = handOverWrite.load(std::memory_order_relaxed);
        const bool room = write - handOverRead.load(std::memory_order_acquire) < kHandOvers;
        if (room) {
            HandOver& slot = handOvers[write % kHandOvers];
            slot.editor = editor;
            copyEvent(slot.event, event);
            handOverWrite.store(write + 1, std::memory_order_release);
        }
        putting.clear(std::memory_order_release);
        return room;
    }

    // Calls f(editor, event) for every waiting event in order, then frees its slot. Main thread.
    template <class F> void take(F&& f)
    {
        uint32_t read = handOverRead.load(std::memory_order_relaxed);
        while (read != handOverWrite.load(std::memory_order_acquire)) {
            HandOver& slot = handOvers[read % kHandOvers];
            if (slot.editor) f(slot.editor, static_cast<const Live::Event&>(slot.event));
            handOverRead.store(++read, std::memory_order_release);
        }
    }

    // An editor that goes: its waiting events are never handed to it. Main thread.
    void forget(const PelornEditor* editor)
    {
        const uint32_t write = handOverWrite.load(std::memory_order_acquire);
        for (uint32_t read = handOverRead.load(std::memory_order_relaxed); read != write; ++read)
            if (handOvers[read % kHandOvers].editor == editor) handOvers[read % kHandOvers].editor = nullptr;
        PelornEditor* expected = const_cast<PelornEditor*>(editor);
        dirtyEditor.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }

    // The header and the used part of the payload; a size past the payload copies all of it.
    static void copyEvent(Live::Event& to, const Live::Event& from)
    {
        const uint64_t used = from.size < sizeof from.payload ? from.size : sizeof from.payload;
        to.type = from.type;
        to.size = used;
        std::memcpy(to.payload, from.payload, used);
    }

private:
    std::atomic<ShownPattern> shownPattern{nullptr};
    std::atomic<SetDirty> setPatternDirty{nullptr};
    std::atomic<Cursor> cursorAt{nullptr};
    std::atomic<PelornEditor*> dirtyEditor{nullptr};
    HandOver handOvers[kHandOvers] = {};
    std::atomic<uint32_t> handOverWrite{0};
    std::atomic<uint32_t> handOverRead{0};
    std::atomic_flag putting = ATOMIC_FLAG_INIT;
};

EditorLink& editorLink();

} // namespace Qx
