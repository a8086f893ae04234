// File selectors over the system's frames, answered by a scripted file panel.
#include "platform/cocoa/FileSelector.h"
#include "platform/vstgui/CNewFileSelector.h"
#include "ui/VSTFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Platform::Cocoa;
using VSTGUI::CFileExtension;
using VSTGUI::CNewFileSelector;

namespace {

class FileSelectorTest : public ::testing::Test
{
protected:
    FileSelectorTest() { clearShownFilePanels(); }
    ~FileSelectorTest() override
    {
        // The responder and the list of shown panels outlive a single test. A responder left in
        // place would answer the panels of the next test, and leftover panels would upset its
        // counts.
        setFilePanelResponder(nullptr);
        clearShownFilePanels();
    }

    // Answers every panel with paths.
    static void answer(std::vector<std::string> paths)
    {
        // The lambda holds its own copy of the paths, since it runs later, when a panel opens. A
        // second call replaces the first answer, and an empty list stands for a cancelled panel.
        setFilePanelResponder([paths](const FilePanel&) { return paths; });
    }

    Qx::VSTFrame frame{"main", Qx::Rect{0, 0, 320, 200}};
};

TEST_F(FileSelectorTest, ASaveSelectorOnAFrameRunsItsPanelAndKeepsTheChoice)
{
    CNewFileSelector* selector =
        CNewFileSelector::create(static_cast<Qx::IFrame*>(&frame), CNewFileSelector::kSelectSaveFile);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getFrame(), frame.ptr());
    selector->setTitle("Save Sample...");
    selector->setInitialDirectory("/samples");
    selector->addFileExtension(CFileExtension("FLAC File", "flac"));
    selector->setDefaultExtension(CFileExtension("Wave File", "wav"));
    // The second default takes the place of the first: the panel gets two types, zip ahead of the
    // flac added earlier, and no wav.
    selector->setDefaultExtension(CFileExtension("Quorvalen Sample", "zip"));
    // Two paths come back, but a save run keeps the first one alone.
    answer({"/samples/kick.zip", "/samples/snare.zip"});

    EXPECT_TRUE(selector->runModal());
    ASSERT_EQ(selector->getNumSelectedFiles(), 1);
    EXPECT_STREQ(selector->getSelectedFile(0), "/samples/kick.zip");
    EXPECT_EQ(selector->getSelectedFile(1), nullptr);

    ASSERT_EQ(shownFilePanels().size(), 1u);
    const FilePanel& panel = shownFilePanels()[0];
    EXPECT_EQ(panel.kind, FilePanel::Save);
    EXPECT_EQ(panel.title, "Save Sample...");
    EXPECT_EQ(panel.initialFolder, "/samples");
    ASSERT_EQ(panel.types.size(), 2u);
    EXPECT_EQ(panel.types[0].extension, "zip");
    EXPECT_EQ(panel.types[1].description, "FLAC File");

    // A cancelled second run forgets the first choice.
    answer({});
    EXPECT_FALSE(selector->runModal());
    EXPECT_EQ(selector->getNumSelectedFiles(), 0);
    EXPECT_EQ(selector->getSelectedFile(0), nullptr);
    // create gives the test a reference, which it hands back here once the results have been read.
    selector->forget();
}

TEST_F(FileSelectorTest, StylesChooseThePanelAndOnlyOpenPanelsChooseMany)
{
    const struct
    {
        CNewFileSelector::Style style;
        FilePanel::Kind kind;
        int chosen;
    } cases[] = {
        {CNewFileSelector::kSelectFile, FilePanel::Open, 2},
        {CNewFileSelector::kSelectSaveFile, FilePanel::Save, 1},
        {CNewFileSelector::kSelectDirectory, FilePanel::Folder, 1},
    };
    // The empty path is dropped: an open panel keeps /a and /b, which makes 2, while save and
    // folder panels stop at 1 even with multiple selection allowed.
    answer({"/a", "", "/b"});
    for (const auto& c : cases) {
        CNewFileSelector* selector = CNewFileSelector::create(static_cast<Qx::IFrame*>(nullptr), c.style);
        EXPECT_EQ(selector->getFrame(), nullptr);
        selector->setAllowMultiFileSelection(true);
        EXPECT_TRUE(selector->runModal());
        // Panels pile up in the list across the three runs, so the latest is the last.
        EXPECT_EQ(shownFilePanels().back().kind, c.kind);
        EXPECT_EQ(selector->getNumSelectedFiles(), c.chosen) << int(c.style);
        selector->forget();
    }
}

// Records the messages it is sent.
class Delegate : public VSTGUI::CBaseObject
{
public:
    VSTGUI::CMessageResult notify(CBaseObject* sender, const char* message) override
    {
        from = sender;
        heard = message;
        return VSTGUI::kMessageNotified;
    }
    CBaseObject* from = nullptr;
    std::string heard;
};

TEST_F(FileSelectorTest, ARunWithADelegateTellsItWhenItEnds)
{
    CNewFileSelector* selector = CNewFileSelector::create(static_cast<Qx::IFrame*>(&frame));
    Delegate delegate;
    // With no responder set the panel yields no file, so run returns false. The delegate is told
    // all the same, and before run returns, so the end message says nothing about success.
    EXPECT_FALSE(selector->run(&delegate));
    EXPECT_EQ(delegate.from, selector);
    EXPECT_EQ(delegate.heard, VSTGUI::kSelectEndMessage);
    selector->forget();
}

} // namespace
