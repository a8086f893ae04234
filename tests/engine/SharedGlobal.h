#pragma once
// One shared object per test program: building 262144 voices once is enough.
#include "engine/Global.h"

namespace QxTest {

// The program's shared object, built on first use and bound to Qx::_global.
Qx::Global& sharedGlobal();

// The shared object outlives the test: the live channel records and the sends that playing and
// the test write go back to how the test found them.
class KeptLiveState
{
public:
    explicit KeptLiveState(Qx::Global& global);
    KeptLiveState(const KeptLiveState&) = delete;
    KeptLiveState& operator=(const KeptLiveState&) = delete;
    ~KeptLiveState();

private:
    Qx::Global& global;
    Qx::Channel channels[Qx::Global::kChannels];
    Qx::DistortionS distortion;
    Qx::DelayS delay;
    Qx::ReverbS reverb;
};

} // namespace QxTest
