/*
 * Checks the clipboard and desktop calls of Qx::System from both ends: a test calls one side, then
 * reads the outcome back through the platform layer, or sets platform state and asks the system
 * call for it. The audio test goes one step further and opens the written file with libsndfile.
 * Pasteboard, input state, OS release, clock and the list of opened URLs are shared by the whole
 * process. The desktop tests therefore put back what they changed, while the clipboard tests set
 * up the contents they need and leave their own behind.
 */
#include "base/Clipboard.h"
#include "base/Desktop.h"
#include "base/System.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Pasteboard.h"
#include "platform/cocoa/Workspace.h"
#include "platform/foundation/Foundation.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {
using Platform::Cocoa::Pasteboard;

// A sample that writes itself as 16-bit PCM WAV, as the sample file does.
struct Sample : Qx::System::Clipboard::Audio
{
    int rate = 22050;
    int channels = 2;
    int frames = 300;

    // Writes a plain 44-byte header followed by interleaved samples, so a reader can recover rate,
    // channels and frame count from the file alone.
    bool saveWAV(const char* path) const override
    {
        std::FILE* f = std::fopen(path, "wb");
        if (!f) return false;
        // Shifting the bytes out lowest first gives the little-endian order RIFF needs, whatever
        // the host's own order.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                std::fputc(int(v >> (8 * i)) & 255, f);
        };
        auto u16 = [&](uint32_t v) {
            std::fputc(int(v) & 255, f);
            std::fputc(int(v >> 8) & 255, f);
        };
        // Two bytes a sample: 300 frames * 2 channels * 2 = 1200.
        uint32_t bytes = uint32_t(frames * channels * 2);
        std::fwrite("RIFF", 1, 4, f);
        // The RIFF size leaves out its own first eight bytes: 36 remaining header bytes + 1200 =
        // 1236.
        u32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        // The length of the format block, which the six fields from the PCM tag 1 to the 16 bits a
        // sample must fill exactly.
        u32(16);
        u16(1);
        u16(uint32_t(channels));
        u32(uint32_t(rate));
        // Bytes per second, 22050 * 2 * 2 = 88200; the next field is the size of one frame, 4.
        u32(uint32_t(rate * channels * 2));
        u16(uint32_t(channels * 2));
        u16(16);
        std::fwrite("data", 1, 4, f);
        u32(bytes);
        // The last value is 599 * 37 = 22163, still within a signed 16-bit sample.
        for (int i = 0; i < frames * channels; ++i)
            u16(uint32_t(i * 37));
        // Buffered bytes may reach the disk only here, so a failed close counts as a failed save.
        return std::fclose(f) == 0;
    }
};

struct Unwritable : Qx::System::Clipboard::Audio
{
    bool saveWAV(const char*) const override { return false; }
};

std::string fileURL()
{
    std::string url;
    Pasteboard::general().data(Pasteboard::kTypeFileURL, url);
    return url;
}
} // namespace

TEST(Clipboard, TextRoundTripsAndEmptyTextChangesNothing)
{
    Pasteboard::general().clearContents();
    std::string out = "untouched";
    EXPECT_FALSE(Qx::System::Clipboard::getText(out));
    EXPECT_EQ(out, "untouched");

    // The literal is split because an "e" straight after \x9F would be read as another hex digit.
    // The text has UTF-8 characters of two, three and four bytes.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x99\xAA \xF0\x9F\x8E\xB9";
    ASSERT_TRUE(Qx::System::Clipboard::setText(text));
    // The change count would also reveal a rewrite with the same contents, which comparing the
    // text alone would miss.
    int changes = Pasteboard::general().changeCount();
    EXPECT_FALSE(Qx::System::Clipboard::setText(""));
    EXPECT_EQ(Pasteboard::general().changeCount(), changes);
    ASSERT_TRUE(Qx::System::Clipboard::getText(out));
    EXPECT_EQ(out, text);
}

TEST(Clipboard, FileLeavesExactlyItsURL)
{
    // Text goes in first, so the single type found below proves that setFile replaces the contents
    // and does not add to them.
    Qx::System::Clipboard::setText("old text");
    EXPECT_TRUE(Qx::System::Clipboard::setFile("/tmp/My Song.qxs"));
    EXPECT_EQ(Pasteboard::general().types(), std::vector<std::string>{Pasteboard::kTypeFileURL});
    EXPECT_EQ(fileURL(), "file:///tmp/My%20Song.qxs");
    std::string text;
    EXPECT_FALSE(Qx::System::Clipboard::getText(text));
}

TEST(Clipboard, AudioIsWrittenToThePreferencesFolder)
{
    QxTest::TempDir dir;
    Sample sample;
    ASSERT_TRUE(Qx::System::Clipboard::setAudio(sample));
    std::string path;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(path, "Palundo.wav"));

    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no file handle to ask, sf_strerror(nullptr) reports why the last open failed.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, sample.rate);
    EXPECT_EQ(info.channels, sample.channels);
    EXPECT_EQ(info.frames, sample.frames);
    sf_close(file);

    EXPECT_EQ(Pasteboard::general().types(), std::vector<std::string>{Pasteboard::kTypeFileURL});
    EXPECT_EQ(fileURL(), Platform::Cocoa::fileURL(path));

    // A sample that cannot be written leaves the pasteboard as it was.
    Qx::System::Clipboard::setText("kept");
    // The call answers true even though saveWAV failed, so the result says nothing about the
    // write; the surviving text does.
    EXPECT_TRUE(Qx::System::Clipboard::setAudio(Unwritable()));
    std::string text;
    EXPECT_TRUE(Qx::System::Clipboard::getText(text));
    EXPECT_EQ(text, "kept");
}

TEST(Desktop, KeyAndButtonBits)
{
    using namespace Platform::Cocoa;
    struct Case
    {
        uint32_t modifiers;
        uint32_t buttons;
        int keys;
        int mouse;
    };
    // The mouse word carries the modifiers as well as the buttons: the first row gives 5 for the
    // keys and 4 + 8 + 64 = 76 for the mouse, the second 10 and 51.
    const Case cases[] = {
        {kModifierShift | kModifierCommand, kButtonRight, 1 + 4, 4 + 8 + 64},
        {kModifierOption | kModifierControl, kButtonLeft | kButtonMiddle, 2 + 8, 1 + 2 + 16 + 32},
        {kModifierCapsLock, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        setModifiers(c.modifiers);
        setPressedButtons(c.buttons);
        EXPECT_EQ(Qx::System::GetKeyState(), c.keys) << c.modifiers;
        EXPECT_EQ(Qx::System::GetMouseButtons(), c.mouse) << c.modifiers << " " << c.buttons;
        // Caps Lock shows in neither word and has to be asked for by itself.
        EXPECT_EQ(Qx::System::GetCapsLock(), c.modifiers == kModifierCapsLock);
    }
    resetInputState();
}

TEST(Desktop, MouseAndPointer)
{
    using namespace Platform::Cocoa;
    // A position just short of a whole pixel counts as that pixel: 10.99997 gives 11, while 5.2
    // gives 5.
    setMouseLocation(10.99997, 5.2);
    EXPECT_EQ(Qx::System::GetMousePosition(), (Qx::Point{11, 5}));
    Qx::System::SetMousePosition({300, 40});
    EXPECT_EQ(Qx::System::GetMousePosition(), (Qx::Point{300, 40}));

    Qx::System::MousePointer pointer;
    pointer.set(2);
    EXPECT_EQ(inputState().cursor, kCursorDragCopy);
    // Numbers without a pointer, above the range or negative, leave the cursor as it is.
    pointer.set(7);
    EXPECT_EQ(inputState().cursor, kCursorDragCopy);
    pointer.set(-1);
    EXPECT_EQ(inputState().cursor, kCursorDragCopy);
    pointer.set(1);
    EXPECT_EQ(inputState().cursor, kCursorArrow);
    resetInputState();
}

TEST(Desktop, FixedValuesAndVersion)
{
    EXPECT_EQ(Qx::System::GetDPI(), 96);
    EXPECT_EQ(Qx::System::ScaleDPI(7), 7);
    // Scaling rounds to the nearest whole number, with a half going up: 1.5 gives 2 and 1.49 gives
    // 1.
    EXPECT_EQ(Qx::System::ScaleDPI(1.5f), 2);
    EXPECT_EQ(Qx::System::ScaleDPI(1.49f), 1);
    EXPECT_STREQ(Qx::System::GetMachineID(), "00000000");
    EXPECT_EQ(Qx::System::Prompt("Really?", "Quorvalen", 4), 1);
    Qx::System::RegisterFileFormat("qxs", "Quorvalen song");

    struct Case
    {
        const char* release;
        float version;
    };
    // The minor number counts in hundredths, so 6.1 becomes 6.01 and 5.15 stays 5.15. Whatever
    // follows it is ignored, and a release without a leading number gives 0.
    const Case cases[] = {{"6.1.0-13", 6.01f}, {"5.15", 5.15f}, {"7", 7.0f}, {"unknown", 0.0f}};
    for (const Case& c : cases) {
        Platform::Foundation::setOSRelease(c.release);
        EXPECT_FLOAT_EQ(Qx::System::GetVersion(), c.version) << c.release;
    }
    Platform::Foundation::setOSRelease("");
    EXPECT_GT(Qx::System::GetVersion(), 2.0f);
}

TEST(Desktop, OpenURLRecordsAndLaunchesNothing)
{
    Platform::Cocoa::clearOpenedURLs();
    EXPECT_TRUE(Qx::System::OpenURL("https://example.org/help?page=1"));
    // A null address is refused and leaves no entry, so the list below still holds one.
    EXPECT_FALSE(Qx::System::OpenURL(nullptr));
    EXPECT_EQ(Platform::Cocoa::openedURLs(), std::vector<std::string>{"https://example.org/help?page=1"});
    Platform::Cocoa::clearOpenedURLs();
}

TEST(Desktop, WallClockTimes)
{
    // The source counts microseconds: seconds keep the fraction, milliseconds drop the last three
    // digits.
    Platform::Foundation::setWallClockSource([]() -> int64_t { return 1700000000123456; });
    EXPECT_DOUBLE_EQ(Qx::System::GetTimeSeconds(), 1700000000.123456);
    EXPECT_EQ(Qx::System::GetTimeMilliseconds(), 1700000000123);
    Platform::Foundation::setWallClockSource(nullptr);
}
