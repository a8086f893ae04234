#pragma once
// The speech synthesiser of the offscreen window system: it records the texts it is asked to
// speak and the stops, and speaks for as long as a test says.
#include <string>
#include <vector>

namespace Platform::Cocoa {

class SpeechSynthesizer
{
public:
    bool isSpeaking() const { return speaking; }
    void startSpeaking(const std::string& text) { spoken.push_back(text); }
    void stopSpeaking()
    {
        ++stops;
        speaking = false;
    }

    // What was started, oldest first; the speaking flag and the stops (tests).
    std::vector<std::string> spoken;
    bool speaking = false;
    int stops = 0;
};

} // namespace Platform::Cocoa
