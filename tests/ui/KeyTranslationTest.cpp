// Key codes from the view: characters beyond a byte are looked up whole; keys enter an editor
// with the state of its own frames current.
#include "platform/vstgui/VstKeyCode.h"
#include "ui/Control.h"
#include "ui/IEditor.h"
#include "ui/KeyTranslation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KeyTranslation, ACodePointBeyondAByteGivesNoKey)
{
    // U+263A would read as ':' (0x3A) if it were cut to its low byte; U+013A as ':' too.
    for (int32_t character : {0x263A, 0x013A, 0x1F600}) {
        VstKeyCode code{character, 0, 0};
        const Qx::PelornKeyCode key = Qx::keyDownCode(code);
        EXPECT_EQ(key.typed, 0) << std::hex << character;
        EXPECT_EQ(key.character, 0u) << std::hex << character;
    }
}

// Keeps, for each key it is handed, whether it was a release and the frames' state then current.
class StateEditor : public Qx::IEditor
{
public:
    struct Seen
    {
        int release;
        Qx::FrameState* current;
    };
    bool onKeyDown(Qx::PelornKeyCode key) override { return see(key); }
    bool onKeyUp(Qx::PelornKeyCode key) override { return see(key); }
    std::vector<Seen> seen;

private:
    bool see(const Qx::PelornKeyCode& key)
    {
        seen.push_back({key.release, Qx::FrameState::current()});
        return true;
    }
};

TEST(KeyTranslation, AKeyEntersItsEditorWithThatEditorsFrameStateCurrent)
{
    StateEditor a, b;
    Qx::FrameState* stateA = Qx::FrameState::acquire(&a);
    Qx::FrameState* stateB = Qx::FrameState::acquire(&b);
    stateB->makeCurrent();
    VstKeyCode code{'a', 0, 0};
    EXPECT_TRUE(Qx::keyDownToEditor(&a, code));
    EXPECT_TRUE(Qx::keyUpToEditor(&b, code));
    EXPECT_TRUE(Qx::keyUpToEditor(&a, code));
    ASSERT_EQ(a.seen.size(), 2u);
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(a.seen[0].release, 0);
    EXPECT_EQ(a.seen[0].current, stateA);
    EXPECT_EQ(b.seen[0].release, 1);
    EXPECT_EQ(b.seen[0].current, stateB);
    EXPECT_EQ(a.seen[1].current, stateA);
    EXPECT_FALSE(Qx::keyDownToEditor(nullptr, code));
    Qx::FrameState::release(stateA);
    Qx::FrameState::release(stateB);
}

} // namespace
