// The sample editor's files: loading a sample file, a sample of a song or instrument the file
// box opened, or an entry of a ZIP archive; saving the current sample as archive, WAV or FLAC.
#include "panels/PelornSampleListUI.h"

#include "base/System.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "model/FileKind.h"
#include "model/PelornModule.h"
#include "model/Zip.h"
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/VSTMainFrame.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Qx {

namespace {

// A container path must stay below this length; one of 1024 characters or more is refused.
constexpr size_t kContainerLimit = 1024;
// Further letters and digits of an entry's extension are cut off after this many.
constexpr size_t kExtensionLimit = 16;

// Without the global object the message is dropped, so callers need no check.
void post(const std::string& text, Listener::Type type, float value)
{
    if (_global) _global->notify(text, type, value);
}

void corrupt()
{
    post("ERROR: Corrupt or unsupported sample file.", Listener::Message, 1.0f);
}

} // namespace

// An empty path means no file was made, so there is nothing to remove.
ExtractedFile::~ExtractedFile()
{
    if (!path.empty()) ::unlink(path.c_str());
}

// For "/a/kit.zip" and "drums/kick.wav" the name starts with "/a/~zelk" and ends in ".wav".
std::string PelornSampleListUI::extractionName(const std::string& container, const std::string& entry)
{
    // The extension of the entry's own last component only, letters and digits: a name in the
    // entry can never lead the file out of the container's folder.
    const size_t slash = entry.find_last_of("/\\");
    // Cutting at the last slash first keeps a dot in a folder name, as in "v1.2/kick", from being
    // taken for an extension.
    const std::string last = slash == std::string::npos ? entry : entry.substr(slash + 1);
    const size_t dot = last.rfind('.');
    std::string extension;
    if (dot != std::string::npos)
        for (char c : last.substr(dot + 1))
            if (std::isalnum(static_cast<unsigned char>(c)) && extension.size() < kExtensionLimit)
                extension += c;
    // Covers an entry without a dot as well as one whose extension has no letter or digit.
    if (extension.empty()) extension = "tmp";
    const size_t folderEnd = container.rfind('/');
    const std::string folder =
        folderEnd == std::string::npos ? std::string() : container.substr(0, folderEnd + 1);
    std::string name;
    // The file is created here, not just named, so the name is already taken when unzip() writes
    // to it. Only the name is needed, and the descriptor is closed at once.
    const int fd = System::CreateUniqueFile(name, folder + "~zelk", ("." + extension).c_str());
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

void PelornSampleListUI::loadSample(const char* path, PelornSample& s)
{
    if (!path) return;
    post("Loading sample(s)...", Listener::Status, 0.0f);
    redrawNow();

    // Loads go into a fresh record, so a file that fails leaves the sample as it was.
    PelornSample loaded;
    int result = PelornSample::NotHandled;
    // The first "::" divides container from entry; a path without one is loaded as a plain sample
    // file.
    const char* split = std::strstr(path, "::");
    if (!split) {
        result = loaded.load(path);
    } else {
        const std::string container(path, size_t(split - path));
        const std::string entry(split + 2);
        if (container.size() >= kContainerLimit) {
            corrupt();
            return;
        }
        if (isModule(container.c_str()) || isInstrument(container.c_str())) {
            int n = 0;
            // Reading stops once the number passes 2000, so a long row of digits cannot overflow:
            // "99999" ends at 9999 and is refused below. An entry without leading digits gives 0
            // and is refused too.
            for (const char* c = entry.c_str(); *c >= '0' && *c <= '9' && n <= kSamples; ++c)
                n = n * 10 + (*c - '0');
            // The container is not read again here: the sample comes from the song the file box
            // holds.
            PelornModule* own = fileBox ? fileBox->getSong() : nullptr;
            if (!own || n < 1 || n > kSamples || n > own->instruments.sampleCount()) {
                corrupt();
                return;
            }
            // A copy, not a move, because the file box's song keeps its sample. The number in the
            // entry counts from 1.
            s = own->instruments.samples()[n - 1];
            post("Sample " + entry + " loaded successfully.", Listener::Message, 0.0f);
            mode = 0;
            setDirty(true);
            return;
        }
        if (!isArchive(container.c_str())) {
            corrupt();
            return;
        }
        // Declared before the extraction, so its destructor removes the file on each way out, also
        // when unzip() or the load fails.
        ExtractedFile file{extractionName(container, entry)};
        if (file.path.empty() || entry.empty() ||
            !ZIP::unzip(container.c_str(), file.path.c_str(), entry.c_str())) {
            corrupt();
            return;
        }
        result = loaded.load(file.path.c_str());
        if (result == PelornSample::Loaded) {
            // The record was loaded from the temporary file, so the entry's name is put in as both
            // file name and sample name.
            loaded.data.filename = entry;
            loaded.setName(entry.c_str());
        }
    }

    // Both failures leave s and the mode untouched, so the library stays open for another choice.
    if (result == PelornSample::ArchiveFailed) {
        post("ERROR: No samples found in file.", Listener::Message, 1.0f);
    } else if (result != PelornSample::Loaded) {
        corrupt();
    } else {
        // Only a complete load replaces the working copy and returns to the editor page. The
        // caller still has to write the copy into the song.
        s = std::move(loaded);
        post("Sample '" + s.data.filename + "' loaded successfully.", Listener::Status, -1.0f);
        mode = 0;
        setDirty(true);
    }
}

void PelornSampleListUI::saveSample()
{
    auto* shell = static_cast<PelornEditor*>(editor);
    IFrame* root = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    std::unique_ptr<VSTGUI::CNewFileSelector> selector(
        VSTGUI::CNewFileSelector::create(root, VSTGUI::CNewFileSelector::kSelectSaveFile));
    std::string chosen;
    // Without a selector the chosen name stays empty, which is reported like a cancelled dialog.
    if (selector) {
        selector->setTitle("Save Sample...");
        if (shell && shell->sampleFolder[0]) selector->setInitialDirectory(shell->sampleFolder);
        selector->setDefaultExtension(VSTGUI::CFileExtension("Quorvalen Sample", "zip"));
        selector->addFileExtension(VSTGUI::CFileExtension("Wave File", "wav"));
        selector->addFileExtension(VSTGUI::CFileExtension("FLAC File", "flac"));
        // The name is copied into a string of its own because the selector is destroyed before the
        // method ends.
        if (selector->runModal() && selector->getNumSelectedFiles() > 0 && selector->getSelectedFile(0))
            chosen = selector->getSelectedFile(0);
    }
    if (chosen.empty()) {
        post("Saving cancelled.", Listener::Status, 0.0f);
    } else {
        post("Saving sample...", Listener::Status, 0.0f);
        redrawNow();
        // The editor's number counts from 1, hence the + 1 on currentSample when there is no
        // editor.
        const int number = std::clamp(editor ? editor->sample : currentSample + 1, 1, kSamples);
        const PelornSample* sample = song && number <= song->instruments.sampleCount()
                                         ? &song->instruments.samples()[number - 1]
                                         : nullptr;
        // A null sample, from a missing song or a number past its end, takes the failure branch.
        // The name is read to 25 characters at most, so it need not end in a zero.
        if (sample && sample->save(chosen.c_str(), 0))
            post("Sample '" + std::string(sample->name, strnlen(sample->name, 25)) + "' saved successfully.",
                 Listener::Status, -1.0f);
        else
            post("ERROR: Saving failed.", Listener::Message, 1.0f);
        // The folder is remembered with its slash, even if saving failed. "/a/x.wav" gives "/a/",
        // while "/x.wav" gives 1 > 2 and leaves the old folder in place.
        const size_t slash = chosen.rfind('/');
        if (shell && slash != std::string::npos && slash + 1 > 2)
            std::snprintf(shell->sampleFolder, PelornEditor::kFolderSize, "%s",
                          chosen.substr(0, slash + 1).c_str());
    }
    // The dialog is destroyed before the page is drawn again.
    selector.reset();
    redrawNow();
}

} // namespace Qx
