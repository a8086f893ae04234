// The help panel: what help pages' text commands do, the generated code reference, the copied
// page resources, and the detections of a tutorial video drawn over the editor.
#include "base/MemoryFile.h"
#include "editor/PelornHelpUI.h"
#include "formula/Scene.h"
#include "tests/editor/EditorShellSupport.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A tutorial video's object file: frames of 'c' records (class, box, score).
std::string videoFile(const std::vector<std::vector<std::string>>& frames)
{
    std::string out = "QXSNv00020003";
    for (size_t f = 0; f < frames.size(); ++f) {
        out += "f" + std::to_string(f + 1);
        for (const std::string& record : frames[f])
            out += record;
    }
    return out;
}

class HelpPanel : public QxTest::Shell
{
protected:
    HelpPanel() { make(); }
    Qx::PelornHelpUI& panel() { return *static_cast<Qx::PelornHelpUI*>(editor->help); }
    // Loads object data into the editor's video and hands it to the panel.
    void loadVideo(const std::string& data)
    {
        bytes = data;
        Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
        ASSERT_TRUE(editor->vision.video.load(&file));
        panel().setVideo(&editor->vision.video);
    }
    std::string bytes;
};

} // namespace

TEST_F(HelpPanel, TheSixthCharacterOfAnHTextShowsOrHidesHelp)
{
    struct Case
    {
        const char* text;
        bool visible;
    } cases[] = {{"H    1", true}, {"H    0", false}, {"H    \"Welcome.htm\"", true},
                 {"H    7", true}, {"H", false},      {"H    x", false}};
    for (const Case& c : cases) {
        panel().event(c.text);
        EXPECT_EQ(panel().visible, c.visible) << c.text;
        EXPECT_EQ(panel().isVisible(), c.visible) << c.text;
    }
}

TEST_F(HelpPanel, FrameEventsStepTheVideoHeldToItsFramesAndWriteTheDetections)
{
    loadVideo(videoFile({{"c00[500500200100]0.50"}, {}, {"c00[250500100100]0.90", "c01[750500100100]0.80"}}));
    AI::Video& video = editor->vision.video;
    // A rebuilt scene is written into the "persons" annotation, which takes a colour of its own.
    Qx::Annotation persons;
    persons.start.channel = persons.end.channel = 2;
    persons.start.row = 8;
    persons.end.row = 14;
    persons.text = "persons";
    engine->song.patterns[0].annotations.add(persons);
    const Qx::ColourRGB untouched{0x12345678};
    const auto written = [&] {
        Qx::Annotation* a = engine->song.patterns[0].annotations.get("persons");
        const bool rebuilt = a->colour != untouched;
        a->colour = untouched;
        return rebuilt;
    };
    written();
    struct Case
    {
        const char* text;
        uint32_t frame;
        bool rebuilt; // the scene was rebuilt and written into the song
    } cases[] = {{"VFRM 1", 1, true},           {"VFRM 1", 1, false}, {"VFRM 99", 2, true},
                 {"VFRM -5", 0, true},          {"VFRM 0", 0, false}, {"VFRM", 0, false},
                 {"VFRM 4294967295", 0, false}, {"VFRM 2", 2, true}};
    for (const Case& c : cases) {
        panel().event(c.text);
        EXPECT_EQ(video.currentFrame, c.frame) << c.text;
        EXPECT_EQ(written(), c.rebuilt) << c.text;
    }
    EXPECT_EQ(video.scene.current().size() + video.scene.bicycles.size(), 2u) << "the last frame's scene";

    // A video without frames is never stepped.
    video.frames.clear();
    panel().event("VFRM 1");
    EXPECT_FALSE(written());
}

TEST_F(HelpPanel, OnlyTheCodeReferenceIsGeneratedAndThePageResourcesAreCopied)
{
    const std::string reference = dir.path() + "/reference.htm";
    EXPECT_TRUE(panel().generate(reference.c_str(), "CodeReference.htm"));
    EXPECT_NE(QxTest::readFile(reference).find("</html>"), std::string::npos);
    const std::string other = dir.path() + "/other.htm";
    EXPECT_FALSE(panel().generate(other.c_str(), "Welcome.htm"));
    EXPECT_FALSE(fs::exists(other));

    for (const char* name : {"include.css", "include.js"})
        EXPECT_TRUE(fs::exists(prefs(name))) << name;
}

TEST_F(HelpPanel, DetectionsAreDrawnAsBoxesInTheirClassColourWithTheScoreAsAlphaAndWeightsAsBars)
{
    // A person of score 0.5 in the middle; an object record ("o", track id first) whose box
    // lies in the top left.
    loadVideo(videoFile({{"c00[500500200100]0.50", "o000102[100100100100]1.00"}}));
    AI::Video& video = editor->vision.video;
    video.scene.clusters.clusters[0] = AI::Scene::ObjectData{0, 0.25, 0.5, 0, 10.0};
    video.scene.clusters.clusters[1] = AI::Scene::ObjectData{0, 0.75, 0.5, 0, 0.0}; // no weight: no bar
    auto ctx = QxTest::drawToPng(400, 300, 0x00000000, [&](Qx::VSTDrawContext& c) {
        panel().drawOverlay(&c, Qx::Rect{0, 0, 400, 300});
    });

    // Box: left trunc(0.4 × 400 + 0.5) - 1 = 159, top 135, right 241, bottom 165; the second
    // outline one pixel further in horizontally and out vertically.
    const uint32_t person = AI::classColour(0).value;
    const uint32_t onLeftEdge = ctx->getPixel(159, 150).value;
    EXPECT_EQ(onLeftEdge >> 24, 127u) << std::hex << onLeftEdge;
    EXPECT_NE(ctx->getPixel(160, 150).value >> 24, 0u) << "the second outline";
    EXPECT_EQ(ctx->getPixel(200, 150).value, 0u) << "inside stays clear";
    EXPECT_EQ(ctx->getPixel(157, 150).value, 0u) << "outside stays clear";
    // Red and green of the person colour, premultiplied by the alpha of 127.
    EXPECT_NEAR(double((onLeftEdge >> 16) & 0xFF), ((person >> 24) & 0xFF) * 127.0 / 255.0, 2.0);

    // The object record (class 2 at 4 bytes in): box 0.05..0.15 × 0.05..0.15, full score.
    EXPECT_EQ(ctx->getPixel(19, 30).value >> 24, 255u);

    // Bar: d = trunc((10 × 0.5 + 4) × 4) = 36, left trunc(100 - 18) = 82, from 300 - 18 to 300.
    EXPECT_EQ(ctx->getPixel(100, 295).value, 0xC0C000C0u) << "0xFF00FFC0 premultiplied";
    EXPECT_EQ(ctx->getPixel(100, 280).value, 0u);
    EXPECT_EQ(ctx->getPixel(300, 295).value, 0u) << "a weightless cluster draws no bar";
}
