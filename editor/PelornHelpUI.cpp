/*
 * Keeps the state of the help panel and steps a tutorial video over the editor. Frame events
 * arrive through event(), which moves the video's current frame, rebuilds its scene from that
 * frame's records and has the editor write the result into the song. drawOverlay() later reads the
 * same current frame and scene, so the video object is the state both share, and setVideo() must
 * have supplied one before either does anything with it. Text formatting of version numbers and
 * the check for a newer one stand apart from the panel.
 */
#include "editor/PelornHelpUI.h"

#include "base/IPlugin.h"
#include "base/System.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "formula/FormulaHelp.h"
#include "formula/Scene.h"
#include "ui/EditorView.h"
#include "ui/IDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace Qx {

const char* updateServer = "https://update.quorvalen.org";

namespace {

// A version's parts are read through a tolerance: 1.709 is 1.70899999... in binary.
constexpr double kDigitTolerance = 1e-6;

// The tolerance goes in before the cut, so 6.9999999 gives 7 and not 6.
int truncated(double v)
{
    return int(std::trunc(v + kDigitTolerance));
}

EditorView* viewOf(IEditor* editor)
{
    auto* shell = dynamic_cast<PelornEditor*>(editor);
    return shell ? shell->view() : nullptr;
}

// One field of three characters: a fraction 0.d1d2d3, "-" for 0, a point second for 1.0; -1 for
// an empty field or any other text.
double fraction(const char* f)
{
    // The empty test comes first and the digit loop stops at the first other character, so nothing
    // is read beyond a terminator. "250" gives 0.25.
    if (f[0] == 0) return -1.0;
    if (f[0] == '-') return 0.0;
    if (f[1] == '.') return 1.0;
    for (int i = 0; i < 3; ++i)
        if (f[i] < '0' || f[i] > '9') return -1.0;
    return (f[0] - '0') * 0.1 + (f[1] - '0') * 0.01 + (f[2] - '0') * 0.001;
}

// The score: a digit, a point and one or two digits; "-" for 0; -1 otherwise.
double score(const char* f)
{
    if (f[0] == '-') return 0.0;
    if (f[0] < '0' || f[0] > '9' || f[1] != '.' || f[2] < '0' || f[2] > '9') return -1.0;
    double v = (f[0] - '0') + (f[2] - '0') * 0.1;
    if (f[3] >= '0' && f[3] <= '9') v += (f[3] - '0') * 0.01;
    return v;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Copies a bundle resource into the preferences folder, replacing what is there.
void copyResource(const char* name)
{
    char from[System::kPathSize];
    std::string to;
    if (!System::GetResourcePath(from, name, nullptr) || !System::GetPreferencesPath(to, name)) return;
    // With an error code passed in, a failed copy is dropped instead of thrown.
    std::error_code ignored;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ignored);
}

} // namespace

void VersionString(char* out, double v)
{
    if (!out) return;
    constexpr size_t kSize = 24;
    if (v >= 1.99 && v < 2.0) {
        // From 1.99 up to 2.0 the third and fourth decimals are the beta number: 1.9912 * 10000
        // leaves 12 after the modulo, and the added 0.5 rounds away binary error.
        std::snprintf(out, kSize, "2.0 Beta %d (Intel)", int(std::trunc(std::fmod(v * 10000, 100) + 0.5)));
        return;
    }
    int n = std::snprintf(out, kSize, "%d.%d", int(std::trunc(v)), truncated(std::fmod(v, 1) * 10));
    // The tolerance is added before the modulo, so a product just under a whole number wraps to
    // nearly 0 and prints no extra part. For 1.709 the remainder 0.09 prints ".9".
    if (std::fmod(10 * v + kDigitTolerance, 1) >= 0.0001)
        n += std::snprintf(out + n, kSize - size_t(n), ".%d",
                           truncated(std::fmod(10 * v + kDigitTolerance, 1) * 100));
    if (std::fmod(1000 * v + kDigitTolerance, 1) >= 0.01)
        std::snprintf(out + n, kSize - size_t(n), ".%d",
                      truncated(std::fmod(1000 * v + kDigitTolerance, 1) * 100));
}

void* CheckUpdate(void*)
{
    const double running = IPlugin::getVersion();
    if (running == 0.0) return nullptr;
    std::string reply;
    const std::string url = std::string(updateServer) + "/version.txt";
    if (!PelornEditor::fetch || !PelornEditor::fetch(url.c_str(), reply)) return nullptr;
    int a = 0, newest = 0, c = 0, d = 0;
    // Only the second number counts, so two parsed fields are enough. It is compared in
    // thousandths: 1.709 becomes 1709, and a reply of 1710 sets the flag.
    if (std::sscanf(reply.c_str(), "s,%d,%d,p,%d,%d", &a, &newest, &c, &d) >= 2 &&
        newest > int(std::trunc(running * 1000 + 0.1)))
        PelornEditor::bUpdate = true;
    return nullptr;
}

PelornHelpUI::PelornHelpUI(IEditor* editor) : editor(editor)
{
    if (!editor) return;
    copyResource("include.css");
    copyResource("include.js");
}

VSTMainFrame* PelornHelpUI::frame() const
{
    return editor ? editor->mainFrame : nullptr;
}

void PelornHelpUI::show(bool on)
{
    // The wish is recorded even without a frame, whereas isVisible() asks the frame itself.
    visible = on;
    if (VSTMainFrame* f = frame()) f->help(nullptr, on ? 6 : 8);
}

bool PelornHelpUI::isVisible() const
{
    VSTMainFrame* f = frame();
    return f && f->isHelpVisible();
}

bool PelornHelpUI::generate(const char* path, const char* name) const
{
    if (!path || !path[0] || !name || std::strcmp(name, "CodeReference.htm") != 0) return false;
    return FormulaHelp::generateHTML(path);
}

void PelornHelpUI::event(const Live::Event* e)
{
    if (!editor || !e) return;
    // The event is packed: its size is read by value.
    const uint64_t size = e->size;
    // The stated size is capped at the payload's capacity, so later length tests can rely on it.
    const uint64_t used = size < sizeof e->payload ? size : sizeof e->payload;
    switch (e->type) {
    case 10:
        show(used > 0 && e->payload[0] != 0);
        break;
    case 7: {
        // A frame event without a number names no frame.
        if (!video || video->frames.empty() || used < 4) break;
        int32_t asked;
        std::memcpy(&asked, e->payload, sizeof asked);
        // Requests are held to existing frames: with 100 frames, 250 selects 99 and -5 selects 0.
        const int32_t last = int32_t(std::min<size_t>(video->frames.size() - 1, INT32_MAX));
        const uint32_t frameNumber = uint32_t(std::clamp(asked, int32_t(0), last));
        // Asking for the current frame again skips rebuilding the scene and rewriting the song.
        if (frameNumber == video->currentFrame) break;
        video->currentFrame = frameNumber;
        const AI::Video::Frame& f = video->frames[frameNumber];
        // A frame's range is cut to the records that exist; an empty one passes null, since
        // indexing at the end would be invalid.
        const size_t first = std::min<size_t>(f.first, video->records.size());
        const size_t count = std::min<size_t>(f.count, video->records.size() - first);
        video->scene.create(count ? &video->records[first] : nullptr, int(count));
        if (auto* shell = dynamic_cast<PelornEditor*>(editor)) shell->updateVideo();
        break;
    }
    default:
        Live::status &= ~16u;
        if (editor->engine) editor->engine->live.input(e);
        break;
    }
}

bool PelornHelpUI::setVideo(AI::Video* v)
{
    // Only the pointer is kept, so the video must outlive its use here or be replaced first. Null
    // detaches it and clears the overlay flag, though the view is still given this panel.
    video = v;
    if (EditorView* view = viewOf(editor)) {
        view->setOverlay(this);
        view->setHelp(this);
    }
    overlay = v != nullptr;
    return v != nullptr;
}

bool PelornHelpUI::setWidth(int w)
{
    // Compared with the width last set here, not with the view's own, which getWidth() prefers.
    if (w == width) return false;
    width = w;
    if (EditorView* view = viewOf(editor)) view->setHelpWidth(w);
    return true;
}

int PelornHelpUI::getWidth() const
{
    EditorView* view = viewOf(editor);
    return view ? view->getHelpWidth() : width;
}

// The help view is disabled while a drag lasts. Dragging counts as hovering, and a change of hover
// alone updates the pointer but returns false.
bool PelornHelpUI::setSizing(bool on, bool hovering)
{
    EditorView* view = viewOf(editor);
    bool changed = false;
    if (on != sizing) {
        sizing = on;
        if (view) view->enableHelp(!on);
        hover = on || hovering;
        changed = true;
    } else {
        hover = on || hovering;
    }
    pointer = hover ? 1 : 0;
    return changed;
}

void PelornHelpUI::drawOverlay(IDrawContext* dc, Rect r)
{
    if (!dc || !video || video->frames.empty()) return;
    const uint32_t current = std::min<uint32_t>(video->currentFrame, uint32_t(video->frames.size() - 1));
    const AI::Video::Frame& f = video->frames[current];
    const double R = r.right, B = r.bottom;
    const size_t first = std::min<size_t>(f.first, video->records.size());
    const size_t count = std::min<size_t>(f.count, video->records.size() - first);
    for (size_t i = 0; i < count; ++i) {
        char text[sizeof(AI::Object::StringEncoding::text) + 1] = {};
        std::memcpy(text, video->records[first + i].text, sizeof text - 1);
        const char* p = text;
        // The class's two hex digits must stand directly before '['; when the bracket is at index
        // 6 instead of 2, a four-character prefix is skipped.
        if (text[6] == '[' && text[2] != '[') p += 4;
        const int high = hexDigit(p[0]), low = hexDigit(p[1]);
        if (high < 0 || low < 0) continue;
        // Centre and size are three-character fields from offset 3, the score follows at 16. A
        // malformed field drops the whole box, but a malformed score only counts as 0.
        const double x = fraction(p + 3), y = fraction(p + 6), w = fraction(p + 9), h = fraction(p + 12);
        if (x < 0 || y < 0 || w < 0 || h < 0) continue;
        const double s = std::clamp(score(p + 16), 0.0, 1.0);
        // Centre and size become edges: x 0.5 and w 0.25 on a width of 1000 give 375 and 625, then
        // one pixel is added outwards on each side.
        const int left = int(std::trunc((x - w / 2) * R + 0.5)) - 1;
        const int top = int(std::trunc((y - h / 2) * B + 0.5));
        const int right = int(std::trunc((x + w / 2) * R + 0.5)) + 1;
        const int bottom = int(std::trunc((y + h / 2) * B + 0.5));
        const uint32_t colour = AI::classColour(high * 16 + low).value;
        // The score replaces the colour's low byte, so 0.5 gives 127.
        dc->setLineColour(ColourRGB((colour & 0xFFFFFF00u) | uint32_t(std::trunc(s * 255))));
        dc->drawRect(Rect{left, top, right, bottom});
        dc->drawRect(Rect{left + 1, top - 1, right - 1, bottom + 1});
    }

    dc->setFillColour(ColourRGB(0xFF00FFC0u));
    const double unit = (r.right - r.left) * 0.01;
    for (int k : {0, 1, 4}) {
        const AI::Scene::ObjectData& o = video->scene.clusters.clusters[k];
        // Written as a negated comparison, this also skips a weight that is not a number.
        if (!(o.weight > 0)) continue;
        // Bar width is in hundredths of the overlay's width and stops growing at weight 64. Weight
        // 10 on 1000 pixels gives (5 + 4) * 10 = 90, drawn 45 high.
        const int d = int(std::trunc((std::min(o.weight * 0.5, 32.0) + 4) * unit));
        const int left = int(std::trunc(o.x * R - d * 0.5));
        dc->fillRect(Rect{left, int(B) - d / 2, left + d, int(B)});
    }
}

} // namespace Qx
