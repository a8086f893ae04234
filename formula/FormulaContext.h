#pragma once
// The formula state shared by every formula parser of the process: the cell being evaluated,
// string slots and variables, dependency records, and the queues through which formulas hand
// work to the editor and the engine.
#include "formula/Graphics.h"
#include "base/PelornKeyCode.h"
#include "base/ZeroPages.h"
#include "formula/PelornErrors.h"
#include "model/PelornSelection.h"
#include "model/Position.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Qx {

class PelornModule;
class PelornPlayback;
class PelornPlaybacks;
class PelornPattern;
class PelornV2;
class Guitar;
class Pelorn;
class Channel;

namespace Formula {

// A queued editor action: a command path (kind 1) or a key code (kind 2). Its payload is a copy
// kept in the action itself, so that queueing on the render thread allocates nothing.
class Action
{
public:
    enum Kind : uint32_t
    {
        None = 0,
        Command = 1,
        KeyCode = 2,
    };
    // A command path is at most 255 characters, like a string slot; longer ones are cut.
    static constexpr int kCommandSize = 256;

    Action() = default;
    explicit Action(std::string_view command);
    explicit Action(const PelornKeyCode& key);

    void clear();
    const char* command() const { return kind == Command ? text : nullptr; }
    const PelornKeyCode* keyCode() const { return kind == KeyCode ? &key : nullptr; }

    uint32_t kind = None;
    PelornKeyCode key;
    char text[kCommandSize] = {};
};

// Waiting playback commands; only slots 0..63 are used, so at most 63 wait at a time.
struct Playback
{
    struct Command
    {
        uint8_t track = 0;
        uint8_t row = 0;
        uint8_t track2 = 0;
        uint8_t row2 = 0;
        uint8_t pattern = 0;
        uint8_t command = 0; // 1 play, 2 divert, 3 loop, 4 stop
        uint16_t extra = 0;
    };
    static constexpr int kSlots = 128;
    static constexpr int kUsed = 64;

    // The slot for the next command; fails with "Too many playback commands queued." when 63
    // wait (null, where the failure is kept as a status).
    Command* push();
    void push(const Command& command)
    {
        if (Command* slot = push()) *slot = command;
    }
    // Takes the oldest waiting command; false when none waits.
    bool pop(Command& command);
    void reset() { write = read = 0; }

    Command slots[kSlots] = {};
    int32_t write = 0;
    int32_t read = 0;
};

struct Context
{
    static constexpr int kStrings = 255;
    static constexpr int kStringSize = 256;
    static constexpr int kVariables = 100;
    static constexpr int kDependencies = 16384;
    static constexpr int kActions = 128;

    // The score view that score() asks the editor for: the range to show, two option areas
    // that only a reset writes, the channels shown, and the place of the view (first channel,
    // first row, last channel, last row, two zero bytes, a spare byte and a last byte).
    struct Score
    {
        PelornSelection range;
        uint8_t flags[262];
        uint64_t values[262];
        uint8_t channelFlags[64];
        uint8_t place[8];

        void reset();
    };

    // First channel, first row, last channel, last row, pattern, two spare bytes, and the state.
    struct Selection
    {
        uint8_t bytes[7];
        uint8_t flag; // 0 none, 255 clear, else select
    };

    struct Dependency
    {
        uint32_t read[2];
        uint32_t formula[2];
    };

    // The strings and dependency records start at zero; in storage that is zero already (the
    // shared object's zero pages) they are left unwritten.
    Context()
    {
        ZeroPages::clear(strings, sizeof strings);
        ZeroPages::clear(dependencies, sizeof dependencies);
        init();
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Resets everything but the dependency records.
    void init();
    // Resets the head only: bindings, the cell, the with object and the strings; recording on.
    void resetHead();

    // The head as a value, for code that must build a parser in the middle of an evaluation.
    struct Head
    {
        PelornModule* song;
        PelornPlayback* playback;
        PelornPlaybacks* contexts;
        PelornPattern* pattern;
        Position cell;
        double withObject;
        bool recording;
        int32_t stringCount;
        char strings[kStrings][kStringSize];
    };
    Head saveHead() const;
    void restoreHead(const Head& head);

    // The action queue has one producer (the evaluating thread) and one consumer (the editor's
    // tick); the count is published with release and read with acquire. A full queue drops the
    // new action (false).
    bool pushAction(const Action& action);
    bool popAction(Action& out);

    // A dependency record while recording is on and the table has room.
    void addDependency(uint32_t readKey, uint32_t formulaKey);
    // A record of a block read by a block (block functions).
    void addDependency(uint32_t readStart, uint32_t readEnd, uint32_t formulaStart, uint32_t formulaEnd);
    // The shared object's live settings record of channel i (0..64); no range check.
    static Channel* channel(int i);

    PelornModule* song = nullptr;
    PelornPlayback* playback = nullptr;
    // The engine's context array while a playing row is evaluated; null outside playback.
    PelornPlaybacks* contexts = nullptr;
    PelornPattern* pattern = nullptr;
    // The sound engines of the engine that evaluates: its synthesiser, its two guitar models
    // and the engine itself (meters and host time); null when there is none.
    PelornV2* synth = nullptr;
    Guitar* guitars = nullptr;
    const Pelorn* engine = nullptr;
    Position cell;
    char strings[kStrings][kStringSize];
    int32_t stringCount = 0;
    // The slots that may hold text beyond stringCount: a reset clears only as far as either
    // reaches (the strings take 64 KB and a playing song resets them every row).
    int32_t stringsWritten = 0;
    double variables[kVariables] = {};
    double withObject = 0.0;
    bool recording = true;
    Dependency dependencies[kDependencies];
    uint32_t dependencyCount = 0;
    Action actions[kActions];
    uint32_t actionCount = 0;
    uint32_t actionWrite = 0;
    uint32_t actionRead = 0;
    Score score = {};
    Position cursor;
    Selection selection = {};
    Position window;
    float zoom = -1.0f;
    // Drawing objects that formulas made and the editor has not yet taken.
    Graphics::Pending graphics;
    // The effect of texts to come (none: plain texts) and its duration in seconds.
    AnimText::Effect textEffect = nullptr;
    double textSeconds = 0.0;
    double jump = 0.0;
    Playback commands;
    void* profile = nullptr; // the parser node of the profiler tree
};

// Cell key of a position: row << 24, subrow << 16, channel << 8, plus the column-and-digit field.
inline uint32_t cellKey(const Position& p)
{
    return (uint32_t(uint8_t(p.row)) << 24) + (uint32_t(uint8_t(p.subrow)) << 16) +
           (uint32_t(uint8_t(p.channel)) << 8) + uint32_t(uint16_t(p.columnDigit()));
}

} // namespace Formula
} // namespace Qx
