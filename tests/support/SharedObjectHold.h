#pragma once
// A test's hold on the program's shared object: the one bound, or a new one when none is, let go
// when the hold ends, so that the last holder takes it away. A shared object kept for the whole
// program would carry one test's live records, tunings and log lines into the next.
#include "engine/Global.h"

namespace QxTest {

class SharedObjectHold
{
public:
    SharedObjectHold() : global(Qx::Global::bind(&Qx::_global, true)) {}
    SharedObjectHold(const SharedObjectHold&) = delete;
    SharedObjectHold& operator=(const SharedObjectHold&) = delete;
    ~SharedObjectHold() { Qx::Global::release(&global); }

    Qx::Global& operator*() const { return *global; }
    Qx::Global* operator->() const { return global; }

private:
    Qx::Global* global;
};

} // namespace QxTest
