#pragma once
// The system pasteboard: text, a file, a sample as a WAV file; and file drags. Main thread.
#include <string>

namespace Qx {
class IFrame;
}

namespace Qx::System {

class Clipboard
{
public:
    // What setAudio needs of a sample: writing itself as a RIFF/WAVE file (the sample file
    // implements it).
    class Audio
    {
    public:
        virtual bool saveWAV(const char* path) const = 0;

    protected:
        ~Audio() = default;
    };

    // The pasteboard's text (UTF-8); false when there is none.
    static bool getText(std::string& out);
    // An empty text changes nothing and gives false; otherwise the pasteboard holds the text.
    static bool setText(const std::string& text);
    // The pasteboard holds the file URL of path and nothing else.
    static bool setFile(const std::string& path);
    // Writes the sample to "Palundo.wav" in the preferences folder; when written, the
    // pasteboard holds that file's URL. True.
    static bool setAudio(const Audio& sample);
    // Puts the file URL on the drag pasteboard and drags it from the frame's window.
    // Declared for the frames, which bring the window it needs.
    static bool dragFile(Qx::IFrame* frame, const std::string& path);
};

} // namespace Qx::System
