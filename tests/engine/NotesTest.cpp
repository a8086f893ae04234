/*
 * Exercises voices, the groups that hold them and the linked lists of groups, all drawing on the
 * frame, voice and group pools of one shared Global. The fixture notes how much of each pool is in
 * use before a test and compares it afterwards, so a test that loses an object fails by itself.
 * Groups held as local variables return their voices when they go out of scope, while the tests
 * empty their lists by hand with clearList. Tests therefore compare pool use with the starting
 * counts, not with zero.
 */
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornNotes.h"
#include "tests/engine/SharedGlobal.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every test leaves the shared pools as it found them.
class Notes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frames = g.framePool.getUsed();
        voices = g.notePool.getUsed();
        groups = g.groupPool.getUsed();
    }
    void TearDown() override
    {
        EXPECT_EQ(g.framePool.getUsed(), frames);
        EXPECT_EQ(g.notePool.getUsed(), voices);
        EXPECT_EQ(g.groupPool.getUsed(), groups);
    }

    // A prototype group of n pooled voices, flags on.
    Qx::NoteGroup prototype(int n)
    {
        // Voices get pitches 60, 61, 62 and so on, so a test can tell which slot a copy came from,
        // and the flags are on so that silencing shows.
        Qx::NoteGroup group;
        for (int i = 0; i < n; ++i) {
            group.notes[i] = g.notePool.allocate();
            group.notes[i]->frame.flags = Qx::kNoteOn | Qx::kNoteAudio;
            group.notes[i]->pitch = static_cast<uint16_t>(60 + i);
        }
        return group;
    }

    static void clearList(Qx::Notes& list)
    {
        // Erasing the head moves list.head to the following group, so the loop ends once the last
        // one is gone.
        while (list.head)
            list.erase(list.head);
    }

    Qx::Global& g = QxTest::sharedGlobal();
    int frames = 0, voices = 0, groups = 0;
};

TEST_F(Notes, NewVoiceHasTheClearedDefaults)
{
    Qx::Note n;
    EXPECT_EQ(n.filter.cutoff, 127);
    EXPECT_EQ(n.filter.a, 1.0f);
    EXPECT_EQ(n.cutoff, 127);
    EXPECT_EQ(n.resonance, 0);
    EXPECT_EQ(n.releaseAction, 0);
    EXPECT_EQ(n.key, 255);
    EXPECT_EQ(n.increment, 1.0f);
    EXPECT_EQ(n.baseIncrement, 1.0f);
    EXPECT_EQ(n.fadeOut, -1);
    EXPECT_EQ(n.synthVoice, -1);
    EXPECT_EQ(n.midi.channel, -1);
    EXPECT_EQ(n.midi.bend, -1);
    // The highest value of the 16-bit pitch stands for a voice without a note; 0 would be an
    // ordinary number here.
    EXPECT_EQ(n.pitch, 65535);
    EXPECT_EQ(n.pitchText[0], 0);
    EXPECT_EQ(n.frames, nullptr);
    EXPECT_EQ(n.frame.flags, 0);
    EXPECT_EQ(n.frame.bus, 1);
    EXPECT_EQ(n.frame.sample.position, -1);
    EXPECT_EQ(n.frame.sample.incrementWhole, 1);
    EXPECT_EQ(n.frame.sample.loopPhase, 1);
    EXPECT_TRUE(n.cell.isEmpty(true));
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ(n.envelopes[e].mode, 1) << e;
    // The fourth envelope starts out differently from the first three, so it can't be folded into
    // the loop above.
    EXPECT_EQ(n.envelopes[3].mode, 2);
    EXPECT_EQ(n.envelopes[3].step, 1.0f);
    EXPECT_EQ(n.envelopes[3].phase, 1);
}

TEST_F(Notes, ClearSilencesButKeepsOwnerAndAnOpenFilter)
{
    Qx::Note n;
    // Pointing the voice at itself only supplies a non-null owner to compare with after the clear.
    n.playback = &n;
    n.patternIndex = 12;
    n.volume = 64;
    n.fadeOut = 300;
    n.key = 3;
    n.filter.history[0][0][0] = 0.5f;
    n.clear();
    EXPECT_EQ(n.playback, &n);
    EXPECT_EQ(n.patternIndex, 12);
    EXPECT_EQ(n.volume, 0);
    EXPECT_EQ(n.fadeOut, -1);
    EXPECT_EQ(n.key, 255);
    EXPECT_EQ(n.filter.history[0][0][0], 0.5f); // the filter stood open: left alone

    // A cutoff below 127 takes the other path: the filter is now put back to its defaults, so b
    // goes from 0.3 to 0.
    n.filter.cutoff = 40;
    n.filter.b = 0.3f;
    n.clear();
    EXPECT_EQ(n.filter.cutoff, 127);
    EXPECT_EQ(n.filter.a, 1.0f);
    EXPECT_EQ(n.filter.b, 0.0f);
}

TEST_F(Notes, InitUnbindsAndSilencesAVoice)
{
    Qx::Note n;
    n.playback = &n;
    n.cell.pitch = 48;
    n.cell.index = 3;
    n.cell.formula.insert(2, "a+1");
    n.frame.flags = Qx::kNoteOn;
    n.volume = 40;
    // Gives init a pooled frame to return; the check after the test would show it if only the
    // pointer were nulled.
    ASSERT_TRUE(n.addFrame(n.frame));
    // Goes further than clear, which keeps the owner: here playback and the cell's contents go
    // too.
    n.init();
    EXPECT_EQ(n.playback, nullptr);
    EXPECT_EQ(n.frames, nullptr);
    EXPECT_EQ(n.cell.pitch, -1);
    EXPECT_EQ(n.cell.index, 0);
    EXPECT_TRUE(n.cell.formula.empty());
    EXPECT_EQ(n.frame.flags, 0);
    EXPECT_EQ(n.volume, 0);
}

// A copied voice takes the cell's note fields but never its formulas.
TEST_F(Notes, CopiesLeaveTheCellFormulasBehind)
{
    Qx::Note a;
    a.cell.pitch = 50;
    a.cell.volume = 32;
    a.cell.index = 2;
    a.cell.formula.insert(1, "rnd(1,3)");
    Qx::Note b;
    // Assigns to an existing voice on purpose; the copy constructor is covered by the frame test
    // further down.
    b = a;
    EXPECT_EQ(b.cell.pitch, 50);
    EXPECT_EQ(b.cell.volume, 32);
    EXPECT_EQ(b.cell.index, 2);
    EXPECT_TRUE(b.cell.formula.empty());
}

TEST_F(Notes, PushBackOntoAnEmptyListKeepsOneVoice)
{
    Qx::NoteGroup proto = prototype(4);
    proto.notes[0]->envelopes[1].value = 32.0f;
    proto.notes[0]->envelopes[1].position = 7.0f;
    proto.notes[0]->fadeOut = 512;
    Qx::Notes list;
    // The first push doesn't copy the whole group. The head gets only the first of the four
    // voices, with its flags cleared but its pitch still 60.
    ASSERT_TRUE(list.push_back(proto));
    EXPECT_EQ(g.groupPool.getUsed(), groups + 1);
    EXPECT_EQ(g.notePool.getUsed(), voices + 4 + 1); // the prototype's four and the head's one
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->count(), 1);
    EXPECT_EQ(list.head->notes[0]->frame.flags, 0);
    EXPECT_EQ(list.head->notes[0]->pitch, 60);
    EXPECT_EQ(list.head->notes[0]->envelopes[1].value, 32.0f); // values kept, place rewound
    EXPECT_EQ(list.head->notes[0]->envelopes[1].position, 0.0f);
    EXPECT_EQ(list.head->notes[0]->fadeOut, -1);

    // A second copy is appended whole.
    ASSERT_TRUE(list.push_back(proto));
    EXPECT_EQ(list.countGroups(), 2);
    EXPECT_EQ(list.head->next->count(), 4);
    EXPECT_EQ(list.head->next->prev, list.head);

    // The flag is added to those already set, on every voice of this group up to the last, and the
    // head group is not touched.
    list.head->next->addStatus(Qx::kNoteOffline);
    EXPECT_EQ(list.head->next->notes[3]->frame.flags, Qx::kNoteOn | Qx::kNoteAudio | Qx::kNoteOffline);
    EXPECT_EQ(list.head->notes[0]->frame.flags, 0);
    // Drops the groups behind the head and returns them to the pool, while the head itself stays.
    list.head->clearNotes();
    EXPECT_EQ(list.countGroups(), 1);
    EXPECT_EQ(g.groupPool.getUsed(), groups + 1);
    clearList(list);
}

TEST_F(Notes, AssigningAGroupMatchesItsVoiceCount)
{
    Qx::NoteGroup four = prototype(4);
    Qx::NoteGroup two = prototype(2);
    two.delay = 9;
    // Shrinks the target from four voices to two. Six voices were in use, and returning the two
    // spare ones leaves four; the remaining two are copied into, not shared with the source.
    four = two;
    EXPECT_EQ(four.count(), 2);
    EXPECT_EQ(four.delay, 9);
    EXPECT_NE(four.notes[0], two.notes[0]);
    EXPECT_EQ(four.notes[1]->pitch, 61);
    EXPECT_EQ(g.notePool.getUsed(), voices + 4);
}

TEST_F(Notes, InsertAndEraseKeepTheHead)
{
    Qx::NoteGroup a = prototype(1), b = prototype(2), c = prototype(3);
    Qx::Notes list;
    EXPECT_TRUE(list.insert(nullptr, a)); // an empty list takes a reset head
    Qx::NoteGroup* first = list.head;
    // Without a position the copy goes to the front and becomes the new head.
    EXPECT_TRUE(list.insert(b));
    EXPECT_NE(list.head, first);
    EXPECT_EQ(list.head->count(), 2);
    EXPECT_EQ(list.head->next, first);
    // A position means insertion before that group, so the order is now b, c, a.
    EXPECT_TRUE(list.insert(first, c)); // between the two
    EXPECT_EQ(list.head->next->count(), 3);
    EXPECT_EQ(first->prev, list.head->next);
    // Only an empty list takes a copy without a position.
    EXPECT_FALSE(list.insert(nullptr, a));
    EXPECT_EQ(list.countGroups(), 3);

    Qx::NoteGroup* second = list.head->next;
    // Erase returns the group that followed, which also becomes the head and must lose its link to
    // the erased one.
    EXPECT_EQ(list.erase(list.head), second);
    EXPECT_EQ(list.head, second);
    EXPECT_EQ(second->prev, nullptr);
    clearList(list);
}

TEST_F(Notes, FramesAreCountedAndGivenBack)
{
    Qx::NoteGroup group = prototype(3);
    Qx::Note::Frame f;
    for (int i = 0; i < 1; ++i)
        ASSERT_TRUE(group.notes[0]->addFrame(f));
    // Three frames here and one on the first voice make four, with the middle voice holding none.
    // The starts 0, 10 and 20 show that addFrame appends at the end of the chain.
    for (int i = 0; i < 3; ++i) {
        f.start = static_cast<int16_t>(i * 10);
        ASSERT_TRUE(group.notes[2]->addFrame(f));
    }
    Qx::Notes list;
    // The list only borrows this local group, which did not come from the group pool. It is
    // detached again at the end of the test, before either goes out of scope.
    list.head = &group;
    EXPECT_EQ(list.countFrames(), 4);
    EXPECT_EQ(g.framePool.getUsed(), frames + 4);
    EXPECT_EQ(group.notes[2]->frames->next->next->start, 20);

    // A copied voice gets frames of its own.
    Qx::Note copy(*group.notes[2]);
    EXPECT_EQ(copy.countFrames(), 3);
    EXPECT_NE(copy.frames, group.notes[2]->frames);
    copy.clearFrames();
    EXPECT_EQ(copy.frames, nullptr);
    EXPECT_EQ(g.framePool.getUsed(), frames + 4);

    // Clearing a voice also returns its three frames, leaving just the one on the first voice.
    group.notes[2]->clear();
    EXPECT_EQ(g.framePool.getUsed(), frames + 1);
    list.head = nullptr;
}

TEST_F(Notes, GivingFramesBackEndsOnForeignAndCircularLinks)
{
    Qx::Note voice;
    ASSERT_TRUE(voice.addFrame(Qx::Note::Frame{}));
    ASSERT_TRUE(voice.addFrame(Qx::Note::Frame{}));
    // A frame that is not the pool's, linked into the middle of the chain.
    Qx::Note::Frame foreign;
    Qx::Note::Frame* second = voice.frames->next;
    // The chain now runs pooled, foreign, pooled. Both pooled frames have to come back, including
    // the one behind the foreign frame, which is a local variable and must not end up in the pool.
    voice.frames->next = &foreign;
    foreign.prev = voice.frames;
    foreign.next = second;
    second->prev = &foreign;
    voice.clearFrames();
    EXPECT_EQ(voice.frames, nullptr);
    EXPECT_EQ(g.framePool.getUsed(), frames);

    // A head that points back to itself is given back once.
    ASSERT_TRUE(voice.addFrame(Qx::Note::Frame{}));
    // A walk that waits for a null link would never finish here, so both counting and clearing
    // must notice the return to the head.
    voice.frames->next = voice.frames->prev = voice.frames;
    EXPECT_EQ(voice.countFrames(), 1);
    voice.clearFrames();
    EXPECT_EQ(g.framePool.getUsed(), frames);
}

TEST_F(Notes, ResetLeavesOnlyASilentHead)
{
    Qx::NoteGroup proto = prototype(2);
    Qx::Notes list;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(list.push_back(proto));
    // Gives every voice a set flag and a frame, so that the reset has something to silence and to
    // return.
    for (Qx::NoteGroup* gr = list.head; gr; gr = gr->next)
        for (Qx::Note* n : gr->notes)
            if (n) {
                n->frame.flags = Qx::kNoteOn;
                ASSERT_TRUE(n->addFrame(n->frame));
            }
    const int before = g.groupPool.getUsed();
    list.reset();
    EXPECT_EQ(list.countGroups(), 1);
    // Three groups shrink to the head alone, so two go back to the pool.
    EXPECT_EQ(g.groupPool.getUsed(), before - 2);
    for (Qx::Note* n : list.head->notes) {
        if (!n) continue;
        EXPECT_EQ(n->frame.flags, 0);
        // Passes whether or not the reset keeps frames on the head's voices, but any frame kept
        // must have its flags cleared.
        for (Qx::Note::Frame* f = n->frames; f; f = f->next)
            EXPECT_EQ(f->flags, 0);
    }
    clearList(list);
}

TEST_F(Notes, AFullFramePoolLeavesTheVoiceAsItWas)
{
    std::vector<Qx::Note::Frame*> taken;
    // Drains the pool until allocate returns null, keeping each frame so that it can be given back
    // at the end.
    while (Qx::Note::Frame* f = g.framePool.allocate())
        taken.push_back(f);
    EXPECT_EQ(g.framePool.getUsed(), Qx::Global::kFrames);
    Qx::Note n;
    EXPECT_FALSE(n.addFrame(n.frame));
    EXPECT_EQ(n.frames, nullptr);
    // Frees exactly one frame: the next addFrame gets it and the one after fails, leaving the
    // voice with its single frame.
    g.framePool.release(taken.back());
    taken.pop_back();
    EXPECT_TRUE(n.addFrame(n.frame));
    EXPECT_FALSE(n.addFrame(n.frame));
    EXPECT_EQ(n.countFrames(), 1);
    n.clearFrames();
    for (Qx::Note::Frame* f : taken)
        g.framePool.release(f);
}

// A group copy that could not get a voice for one slot leaves a gap; giving the group back
// must still return the voices after the gap.
TEST_F(Notes, VoicesAfterAGapAreNotLost)
{
    Qx::NoteGroup group;
    group.notes[0] = g.notePool.allocate();
    group.notes[2] = g.notePool.allocate();
    EXPECT_EQ(g.notePool.getUsed(), voices + 2);
    // Slot 1 is null, so deinit has to look at every slot instead of stopping at the first empty
    // one. The fixture's voice count confirms that both came back.
    group.deinit();
    EXPECT_EQ(group.notes[2], nullptr);
}

// What the render thread does with groups and voices never reaches the heap.
TEST_F(Notes, GroupTrafficMakesNoHeapAllocation)
{
    Qx::NoteGroup proto = prototype(3);
    // With a frame on one voice, each full copy of the group uses the frame pool as well as the
    // voice and group pools.
    ASSERT_TRUE(proto.notes[2]->addFrame(proto.notes[2]->frame));
    Qx::Notes list;
    {
        QxTest::NoAllocScope scope("note groups");
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(list.push_back(proto));
            ASSERT_TRUE(list.insert(proto));
            ASSERT_TRUE(list.push_back(proto));
            // Cuts the list back to its head each round, so pool use doesn't build up over 2000
            // rounds. The assignment after it covers copying onto a group already in the list.
            list.reset();
            *list.head = proto;
        }
        // Stays inside the scope so that giving groups back is held to the same rule as taking
        // them.
        clearList(list);
    }
}

TEST_F(Notes, ChannelContainerStartsWithASilentHead)
{
    Qx::NoteGroup proto = prototype(1);
    Qx::PelornNotesX x;
    x.init(5, proto);
    EXPECT_EQ(x.channel, 5);
    EXPECT_EQ(x.active, 0);
    ASSERT_NE(x.list.head, nullptr);
    EXPECT_EQ(x.list.head->delay, 255);
    EXPECT_EQ(x.list.head->notes[0]->frame.flags, 0);
    ASSERT_NE(x.runtime, nullptr);
    // The runtime refers to the shared channel record itself, which is why the reset below can
    // change g.channels[5].
    EXPECT_EQ(x.runtime->record, &g.channels[5]);
    x.runtime->loops = 2;
    // Moves the head away from its starting values, so that each check after the reset proves a
    // change.
    x.list.head->notes[0]->frame.flags = Qx::kNoteOn;
    x.list.head->notes[0]->pitch = 12;
    x.list.head->delay = 2;
    g.channels[5].state = 3; // audible, mute changed by a formula
    x.reset();
    // State goes from 3 to 1: the bit worth 2 is cleared and the bit worth 1 survives.
    EXPECT_EQ(g.channels[5].state, 1);
    EXPECT_EQ(x.list.head->delay, 255);
    EXPECT_EQ(x.list.head->notes[0]->frame.flags, 0);
    // The reset drops the pitch too, whereas a first push onto an empty list keeps it.
    EXPECT_EQ(x.list.head->notes[0]->pitch, 65535);
    EXPECT_EQ(x.runtime->loops, 0);
    clearList(x.list);
}

} // namespace
