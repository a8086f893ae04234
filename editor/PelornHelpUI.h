#pragma once
// The help panel: the editor's side of the help viewer. It keeps the help state (visible,
// overlay, the package whose text is shown, width, sizing), writes the generated code reference,
// takes the text commands help pages send through their script bridge, steps the tutorial video
// and draws its detections over the editor. Also the version text and the update check, which no
// path starts. Main thread only.
#include "ui/IEditor.h"
#include "ui/IOverlay.h"

#include <cstdint>
#include <string>

namespace AI {
class Video;
}

namespace Qx {

class VSTMainFrame;

// The version number as text: "1.7.9" for 1.709, "2.0 Beta 12 (Intel)" for 1.9912. out holds at
// least 32 bytes.
void VersionString(char* out, double version);
// The update check's thread body: asks the update server for the newest version and sets
// `PelornEditor::bUpdate` when it is newer than the running one. Started by no path; 0.
void* CheckUpdate(void*);
// Where the update check asks (a setting).
extern const char* updateServer;

class PelornHelpUI : public IHelp, public IOverlay
{
public:
    static constexpr int kTutorialWidth = 328;

    // Attached to an editor (none: events do nothing). With one, the bundle's "include.css" and
    // "include.js" are copied into the preferences folder for the pages written there.
    explicit PelornHelpUI(IEditor* editor = nullptr);

    // Shows the help view (mode 6) or hides it (mode 8).
    void show(bool on);
    // The editor view's help is shown; false without a view.
    bool isVisible() const;
    bool isClosing() const { return false; }
    // "CodeReference.htm" writes the formula language reference to path; any other page nothing.
    bool generate(const char* path, const char* page) const override;
    IOverlay* overlayPart() override { return this; }

    using IHelp::event;
    // Type 10 shows (first payload byte not 0) or hides help; type 7 moves the video to a frame
    // (held to the first and last) and writes its detections into the song; any other event
    // goes to the engine's text-command channel.
    void event(const Live::Event* event) override;

    // The video whose detections are drawn and stepped (not owned); whether one is given.
    bool setVideo(AI::Video* video);
    AI::Video* getVideo() const { return video; }
    // The help view's width in the editor view; false when w is the width already set.
    bool setWidth(int w);
    int getWidth() const;
    // The user drags (or hovers over) the panel's edge; true when sizing changed.
    bool setSizing(bool sizing, bool hover);
    bool isSizing(bool withHover) const { return sizing || (withHover && hover); }

    // The current video frame's detections: boxes in their class colours, then the scene's
    // weights as bars standing on the bottom edge.
    void drawOverlay(IDrawContext* ctx, Rect r) override;

    IEditor* editor;
    // The page shown: "Welcome.htm" at first, then the tutorial package whose text is shown.
    std::string page = "Welcome.htm";
    // The help view shows a package's text.
    bool text = false;
    bool sizing = false;
    bool hover = false;
    // The pointer the last sizing call chose: 1 the left-right resize arrow, 0 the arrow.
    int pointer = 0;

private:
    VSTMainFrame* frame() const;

    AI::Video* video = nullptr;
    int width = 0;
};

} // namespace Qx
