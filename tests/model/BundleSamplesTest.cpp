// Export bundles carry the samples of the instruments their song plays, the library's included.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "instruments/PelornInstruments.h"
#include "tests/instruments/SetSupport.h"
#include "tests/model/ArchiveSupport.h"

using namespace QxTest;

namespace {

TEST_F(ArchiveTest, ABundleCarriesTheSamplesOfTheLibraryInstrumentItPlays)
{
    Qx::Pelorn& engine = newEngine();
    engine.library.materialise();
    Qx::PelornInstrument& va = engine.library[3]; // song number 103
    std::strcpy(va.label, "Va");
    // Key maps count samples from 1, while samples() and the index in the XML count from 0: 11
    // stands for samples()[10], and the 12 set for key 70 stands for samples()[11].
    va.keyMap.reset(11);
    va.keyMap.setKey(70, 70, 12);
    fillSample(engine.library.samples()[10], "viola low", 300);
    fillSample(engine.library.samples()[11], "viola high", 200, 2);
    // Filled, but no key of the instrument leads to it, so it must stay out of the bundle.
    fillSample(engine.library.samples()[20], "unused", 50);
    // This one cell is what makes the song play the library instrument.
    engine.song.patterns[0].tracks[0].cells[0].instrument.number = 103;

    const std::string target = dir.file("export.kvu");
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_BUNDLE));
    expectCleanArchive(target, dir.file("check.xml"));

    const std::string xml = entryText(target, "Module.xml");
    // The index is one below the song number, so 103 is written as 102.
    const size_t element = xml.find("<instrument index=\"102\"");
    ASSERT_NE(element, std::string::npos) << xml;
    const size_t end = xml.find("</instrument>", element);
    const size_t low = xml.find("<sample index=\"10\"", element),
                 high = xml.find("<sample index=\"11\"", element);
    // The samples follow the closed instrument element and are not nested in it. npos is the
    // largest size_t, so a missing end or low fails these comparisons. Only a missing high could
    // slip through, hence the check after them.
    EXPECT_LT(end, low);
    EXPECT_LT(low, high);
    EXPECT_NE(high, std::string::npos);
    EXPECT_EQ(xml.find("<sample index=\"20\""), std::string::npos);

    std::string names;
    ASSERT_EQ(
        runTool("python3 -c 'import zipfile,sys; print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                    shellQuote(target),
                &names),
        0);
    // Sorted by the script, so the order inside the archive is left open.
    EXPECT_EQ(names, "['Module.xml', 'Sample 010.flac', 'Sample 011.flac']\n");
    for (const char* entry : {"Sample 010.flac", "Sample 011.flac"}) {
        const std::string flac = dir.file("entry.flac");
        ASSERT_TRUE(Qx::ZIP::unzip(target.c_str(), flac.c_str(), entry));
        std::string out;
        EXPECT_EQ(runTool("flac -t -s " + shellQuote(flac), &out), 0) << entry << out;
    }

    auto back = std::make_unique<Qx::PelornInstruments>(163, 2000);
    ASSERT_EQ(back->load(target.c_str()), 2);
    for (int n : {10, 11}) {
        const Qx::PelornSampleFile& a = engine.library.samples()[n].data;
        const Qx::PelornSampleFile& b = back->samples()[n].data;
        EXPECT_EQ(b.savedFrames(), a.length) << n;
        EXPECT_EQ(b.channels, a.channels);
        EXPECT_EQ(b.rate, a.rate);
        // FLAC is lossless, so the values must match exactly. ASSERT stops at the first difference
        // instead of reporting every frame.
        for (uint32_t c = 0; c < a.channels; c++)
            for (uint32_t i = 0; i < a.length; i++)
                ASSERT_EQ(storedValue(b, c, i), storedValue(a, c, i)) << n << " " << c << ":" << i;
    }
    EXPECT_TRUE(back->samples()[20].isEmpty());
}

} // namespace
