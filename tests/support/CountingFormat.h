#pragma once
// A piano format that counts the notation texts it makes, installed in a score view by a test.
#include "score/Formats.h"

#include <atomic>

namespace QxTest {

struct CountingPiano : Qx::Score::Piano
{
    void convert(const Qx::PelornSelection& selection, const Qx::Size& size, Qx::Score::Stream& out) override
    {
        ++texts;
        Piano::convert(selection, size, out);
    }
    std::atomic<int> texts{0};
};

} // namespace QxTest
