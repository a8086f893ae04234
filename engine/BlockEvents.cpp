// What a block takes in besides the song (the queued text commands and the formulas' MIDI
// input) and what it hands on besides the bus (the note report, the synthesiser, the export and
// the out-queue). No lock but the song lock is waited for here: a lock that is busy leaves its
// work to a later block.
// render thread: no allocation, no waiting.
#include "dsp/synth.h"
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"

#include <cstring>

namespace Qx {

void Pelorn::takeBlockInput()
{
    // Writers need the "Live" lock too, so the ring cannot grow while it drains.
    if (live.lock(0)) {
        processEvents(live.ring);
        live.unlock();
    }

    Formula::PelornParser::MIDI& exchange = Formula::PelornParser::midi;
    if (exchange.tryLock()) {
        if (std::vector<MIDIMessage>* input = exchange.getInput()) applyFormula(*input);
        exchange.unlock();
    }
}

void Pelorn::postNoteReport()
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    static constexpr char kHead[] = "Note";
    static char report[sizeof kHead + Global::kNoteTexts * 8];
    size_t length = sizeof kHead - 1;
    std::memcpy(report, kHead, length);
    const auto& texts = shared->display.noteTexts;
    for (int c = 0; c < PelornModule::kChannels; ++c)
        for (const char* text : {texts[c], texts[c + PelornModule::kChannels]}) {
            // Most channels strike no note in a block.
            if (text[0] == '\0') continue;
            const size_t n = strnlen(text, sizeof texts[0] - 1);
            std::memcpy(report + length, text, n);
            length += n;
        }
    if (length == sizeof kHead - 1) return;
    report[length] = '\0';
    live.Post(report);
}

void Pelorn::outputSynth()
{
    if (midi.synth.outputMode() == 1) {
        // The voices rendered through their own chains; slots that fell silent are freed.
        for (V2::VoiceMapEntry& entry : midi.synth.synth.voicemap) {
            if (entry.channel >= 0 && entry.count == 0 && entry.level == 0.0f) entry.channel = -1;
            entry.level = 0.0f;
        }
    } else {
        midi.synth.output(&outputBus);
    }
    for (Guitar& guitar : midi.guitars)
        guitar.output(&outputBus);
}

void Pelorn::exportBlock(int frames)
{
    if (exportMode == 1 && exportWriter.running() && playMode > 3 && frames > 0)
        exportWriter.write(outputBus.bus[0], outputBus.bus[1], frames);
}

void Pelorn::sendOutQueue()
{
    if (!live.lines.size()) return;
    // While the previous text is on its way the lines wait for a later block.
    char* text = outSender.claim();
    if (!text) return;
    size_t length = 0;
    while (const Live::Line* line = live.lines.pop()) {
        std::memcpy(text + length, line->text, line->length);
        length += line->length;
        text[length++] = '\n';
    }
    if (live.handler) {
        text[length] = '\0';
        live.handler->Receive(text);
        length = 0;
    }
    outSender.hand(length);
}

} // namespace Qx
