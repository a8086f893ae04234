// The file browser's listings of outside files: the same bytes listed as a ZIP archive and as a
// SoundFont bank, in a samples box and an instruments box. Every listing keeps its navigation
// rows first, clears its status text, and a preset listing stays sorted by bank and program.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "ui/FileBox.h"

namespace {

void check(const Qx::PelornFileBox& box)
{
    if (box.list.message[0] || box.list.count() < 2 || box.list.items[0].text != "/" ||
        box.list.items[1].text != "..")
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static const std::string zip = QxFuzz::scratchFile("pack.zip"), bank = QxFuzz::scratchFile("bank.sf2");
    static std::string folder = QxFuzz::scratch();
    static Qx::PelornFileBox samples(Qx::Rect{0, 12, 400, 200}, folder.data(), nullptr,
                                     Qx::PELORN_FILETYPE_SAMPLE);
    static Qx::PelornFileBox instruments(Qx::Rect{0, 12, 400, 200}, folder.data(), nullptr,
                                         Qx::PELORN_FILETYPE_INSTRUMENT);
    samples.waitForListing();
    instruments.waitForListing();
    if (!QxFuzz::writeBytes(zip, data, size) || !QxFuzz::writeBytes(bank, data, size)) return 0;
    for (Qx::PelornFileBox* box : {&samples, &instruments}) {
        if (box->updatePath(zip, false)) check(*box);
        if (box->updatePath(bank, false)) check(*box);
    }
    int lastBank = -1, lastProgram = -1;
    for (int i = 2; i < instruments.list.count(); ++i) {
        int index, b, p;
        if (std::sscanf(instruments.list.items[size_t(i)].second.c_str(), "@%d MIDI Bank %d / Program %d",
                        &index, &b, &p) != 3)
            __builtin_trap();
        if (b < lastBank || (b == lastBank && p < lastProgram)) __builtin_trap();
        lastBank = b, lastProgram = p;
    }
    return 0;
}
