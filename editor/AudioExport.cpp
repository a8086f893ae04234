// Audio export: arming the engine's capture, and turning the capture into a normalised 16-bit
// stereo WAV file.
#include "base/Palette.h"
#include "base/Video.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "instruments/PelornSampleFile.h"
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace Qx {

void PelornEditor::setExporting(int mode)
{
    if (!engine || engine->exportMode == mode) return;
    // The engine call changes exportMode, so the old mode is kept to tell whether a capture is
    // being ended.
    const int previous = engine->exportMode;
    // Switching to 0 first lets the writer thread empty its queue into the file and close it.
    engine->setExporting(mode);
    if (mode == 1) {
        if (patternEditor) patternEditor->setRecordIndicator(IEditorPage::kRecordArmed, COLOUR_LIGHTERRED);
        notify("EXPORTING: Ready to record - start and stop playback to capture audio...", 0, 0.0f);
    } else if (mode == 0) {
        Video::FPS = 0.0;
        if (patternEditor) patternEditor->setRecordIndicator(IEditorPage::kRecordIdle, COLOUR_LIGHTGREY);
        // Only leaving mode 1 leads to a save, and it must follow the engine's switch to 0, when
        // the capture file is complete.
        if (previous == 1) saveAudio();
    }
}

// Repeats until the file is saved or the user cancels. A failed save keeps the capture and asks
// for a place again; success and cancelling both delete it.
void PelornEditor::saveAudio()
{
    if (!engine) return;
    constexpr size_t kFrameBytes = 2 * sizeof(float);
    for (;;) {
        const std::string capture = engine->getExportPath();
        struct stat st;
        // A capture shorter than one stereo frame means nothing was recorded, so no dialog
        // appears.
        if (capture.empty() || stat(capture.c_str(), &st) != 0 || size_t(st.st_size) < kFrameBytes) return;

        IFrame* root = mainFrame ? mainFrame->root() : nullptr;
        std::unique_ptr<VSTGUI::CNewFileSelector> selector(
            VSTGUI::CNewFileSelector::create(root, VSTGUI::CNewFileSelector::kSelectSaveFile));
        std::string path;
        if (selector) {
            selector->setTitle("Export to Audio...");
            selector->setDefaultExtension(VSTGUI::CFileExtension("Microsoft WAVE file", "wav", "audio/wav"));
            if (selector->runModal() && selector->getNumSelectedFiles() > 0 && selector->getSelectedFile(0))
                path = selector->getSelectedFile(0);
        }
        // A selector that could not be created counts as cancelled too, which keeps the loop from
        // spinning.
        if (path.empty()) {
            notify("Export... cancelled.", 0, -1.0f);
            std::remove(capture.c_str());
            return;
        }
        notify("Exporting...", 0, 0.0f);
        redraw();

        // The capture is raw interleaved float pairs, 8 bytes a frame. Division drops an
        // incomplete last frame: 1004 bytes give 125 frames.
        const size_t frames = size_t(st.st_size) / kFrameBytes;
        PelornSampleFile out;
        bool ok =
            frames <= size_t(INT32_MAX) && out.create(2, 16, int(engine->sampleRate + 0.001f), int(frames));
        if (ok) {
            FILE* in = std::fopen(capture.c_str(), "rb");
            ok = in != nullptr;
            std::vector<float> block(2 * 4096);
            for (size_t done = 0; ok && done < frames;) {
                // Bounds memory whatever the length: 10000 frames are read as 4096, 4096 and 1808.
                const size_t want = std::min(frames - done, block.size() / 2);
                // A short read fails the whole export, so a truncated capture is not saved as if
                // complete.
                ok = std::fread(block.data(), kFrameBytes, want, in) == want;
                for (size_t i = 0; ok && i < want; ++i) {
                    // Splits the interleaved pairs into one array per channel, offset by the
                    // frames already read.
                    out.data.data[0][done + i] = block[2 * i];
                    out.data.data[1][done + i] = block[2 * i + 1];
                }
                done += want;
            }
            if (in) std::fclose(in);
        }
        // Peak to full scale; silence stays silence.
        if (ok) out.normalise();
        if (ok && out.saveWAV(path.c_str())) {
            notify("Exporting... complete.", 0, -1.0f);
            std::remove(capture.c_str());
            return;
        }
        notify("Exporting... failed.", 0, -1.0f);
        prompt("File could not be saved.\nCheck location and file permissions and try again.", "ERROR", 0);
    }
}

} // namespace Qx
