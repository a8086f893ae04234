#include "engine/PelornNotes.h"

#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"

namespace Qx {

namespace {
// The pools live in the shared object; while it is being torn down there is none, and each
// pool then destroys what it still holds itself.
auto* framePool()
{
    return _global ? &_global->framePool : nullptr;
}
auto* notePool()
{
    return _global ? &_global->notePool : nullptr;
}
auto* groupPool()
{
    return _global ? &_global->groupPool : nullptr;
}

// Frames and groups are nodes of doubly linked lists through prev and next.
template <class Node> void unlink(Node* node)
{
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->prev = node->next = nullptr;
}

// Cutoff 127, resonance 0 and coefficients {1, 0, 0}, unless the filter already stands open.
void openFilter(PelornFilter& f)
{
    if (f.cutoff == PelornFilter::kOff && f.resonance == 0) return;
    f.cutoff = PelornFilter::kOff;
    f.resonance = 0;
    f.a = 1.0f;
    f.b = f.c = 0.0f;
}

template <class Node> void appendLast(Node* list, Node* node)
{
    while (list->next)
        list = list->next;
    list->next = node;
    node->prev = list;
}
} // namespace

void rewind(PelornEnvelope::Frame& e, uint8_t mode)
{
    e.position = 0.0f;
    e.step = 1.0f;
    e.present = 0;
    e.mode = mode;
    e.backwards = 0;
    e.phase = 1;
    e.node = 0;
}

NoteData::NoteData()
{
    for (int e = 0; e < 4; ++e)
        rewind(envelopes[e], e == 3 ? 2 : 1);
}

// ---- Note::Frame

Note::Frame::~Frame()
{
    unlink(this);
}

bool Note::Frame::addFrame(const Frame& frame)
{
    auto* pool = framePool();
    Frame* copy = pool ? pool->allocate(frame) : nullptr;
    if (!copy) return false;
    appendLast(this, copy);
    return true;
}

void Note::Frame::clearAll()
{
    auto* pool = framePool();
    if (!pool) return;
    // Walk by saved links: a frame the pool does not own is left alone (and so not unlinked) by
    // its release, and a chain that leads back to this frame must not release it twice.
    for (Frame* f = next; f && f != this;) {
        Frame* after = f->next;
        pool->release(f);
        f = after;
    }
    pool->release(this);
}

// ---- Note

const PelornSubrow _row;

Note::Note() : state(nullptr)
{
    clear();
}

Note::Note(const Note& other) : NoteData(other), frame(other.frame), state(other.state)
{
    copyCell(other.cell);
    addFrames(other.frames);
}

void Note::copyCell(const PelornSubrow& from)
{
    static_cast<PelornSubrowData&>(cell) = from;
    cell.index = from.index;
}

Note& Note::operator=(const Note& other)
{
    if (this == &other) return *this;
    NoteData::operator=(other);
    frame = other.frame;
    clearFrames();
    addFrames(other.frames);
    copyCell(other.cell);
    state = other.state;
    return *this;
}

Note::~Note()
{
    clearFrames();
}

void Note::init()
{
    state = _state ? &_state->state : nullptr;
    playback = nullptr;
    clearFrames();
    cell = PelornSubrow();
    clear();
}

void Note::clear()
{
    static_cast<NoteFrameData&>(frame) = NoteFrameData{};
    clearFrames();
    cell.clear();
    // The owner and the cell's place stay; everything else goes back to silence.
    void* owner = playback;
    const uint16_t pattern = patternIndex;
    PelornFilter open = filter;
    openFilter(open);
    NoteData::operator=(NoteData{});
    filter = open;
    playback = owner;
    patternIndex = pattern;
}

void Note::clearFrames()
{
    if (frames && framePool()) frames->clearAll();
    frames = nullptr;
}

bool Note::addFrame(const Frame& f)
{
    if (frames) return frames->addFrame(f);
    auto* pool = framePool();
    Frame* copy = pool ? pool->allocate(f) : nullptr;
    if (!copy) return false;
    frames = copy;
    return true;
}

bool Note::addFrames(const Frame* first)
{
    for (const Frame* f = first; f; f = f->next) {
        if (!addFrame(*f)) {
            clearFrames();
            return false;
        }
    }
    return true;
}

int Note::countFrames() const
{
    int n = 0;
    for (const Frame* f = frames; f; f = f->next) {
        ++n;
        if (f->next == frames) break;
    }
    return n;
}

// ---- NoteGroup

NoteGroup::NoteGroup(const NoteGroup& other)
{
    *this = other;
}

NoteGroup& NoteGroup::operator=(const NoteGroup& other)
{
    if (this == &other) return *this;
    delay = other.delay;
    delayed = other.delayed;
    second = other.second;
    playbackIndex = other.playbackIndex;
    auto* pool = notePool();
    for (int i = 0; i < kVoices; ++i) {
        Note* from = other.notes[i];
        if (!notes[i] && from) {
            notes[i] = pool ? pool->allocate(*from) : nullptr; // stays empty when none
        } else if (notes[i] && !from) {
            if (pool) pool->release(notes[i]);
            notes[i] = nullptr;
        } else if (notes[i] && from) {
            *notes[i] = *from;
        }
    }
    return *this;
}

NoteGroup::~NoteGroup()
{
    deinit();
}

void NoteGroup::init()
{
    delay = 255;
    delayed = false;
    second = 0;
    playbackIndex = 0;
    prev = next = nullptr;
}

void NoteGroup::deinit()
{
    // Every slot is looked at, not only those up to the first gap: a copy whose voice could
    // not be taken leaves a gap, and the voices after it must not be lost.
    auto* pool = notePool();
    for (Note*& n : notes) {
        if (n && pool) pool->release(n);
        n = nullptr;
    }
    unlink(this);
}

void NoteGroup::reset()
{
    auto* pool = notePool();
    for (int i = 0; i < kVoices; ++i) {
        Note* n = notes[i];
        if (!n) continue;
        n->frame.sample.vibratoSweep = 0;
        n->frame.gains[0] = n->frame.gains[1] = 0.0f;
        n->gains[0] = n->gains[1] = NoteData::Smoothed{};
        n->filter.reset();
        for (PelornEnvelope::Frame& e : n->envelopes)
            rewind(e, 1);
        n->fadeOut = -1;
        n->frame.flags = 0;
        if (i > 0) {
            if (pool) pool->release(n);
            notes[i] = nullptr;
        }
    }
}

bool NoteGroup::addNote(const NoteGroup& group)
{
    auto* pool = groupPool();
    NoteGroup* copy = pool ? pool->allocate(group) : nullptr;
    if (!copy) return false;
    appendLast(this, copy);
    return true;
}

void NoteGroup::clearNotes()
{
    auto* pool = groupPool();
    while (next) {
        NoteGroup* g = next;
        g->deinit(); // unlinks it
        if (pool) pool->release(g);
    }
}

void NoteGroup::addStatus(uint8_t status)
{
    for (Note* n : notes) {
        if (!n) continue;
        n->frame.flags |= status;
        for (Note::Frame* f = n->frames; f; f = f->next)
            f->flags |= status;
    }
}

int NoteGroup::count() const
{
    int n = 0;
    while (n < kVoices && notes[n])
        ++n;
    return n;
}

// ---- Notes

bool Notes::push_back(const NoteGroup& group)
{
    if (!head) return insert(nullptr, group);
    return head->addNote(group);
}

bool Notes::insert(NoteGroup* before, const NoteGroup& group)
{
    auto* pool = groupPool();
    NoteGroup* copy = pool ? pool->allocate(group) : nullptr;
    if (!copy) return false;
    if (!before || !head) {
        // Only an empty list takes a copy without a position.
        if (head) {
            pool->release(copy);
            return false;
        }
        head = copy;
        copy->reset();
        return true;
    }
    copy->next = before;
    copy->prev = before->prev;
    if (before->prev) before->prev->next = copy;
    before->prev = copy;
    if (before == head) head = copy;
    return true;
}

NoteGroup* Notes::erase(NoteGroup* group)
{
    if (!group) return nullptr;
    NoteGroup* after = group->next;
    if (group == head) head = after;
    group->deinit();
    if (auto* pool = groupPool(); pool && pool->contains(group)) pool->release(group);
    return after;
}

void Notes::reset()
{
    if (!head) return;
    while (head->next)
        erase(head->next);
    for (Note* n : head->notes) {
        if (!n) continue;
        n->frame.flags = 0;
        for (Note::Frame* f = n->frames; f; f = f->next)
            f->flags = 0;
    }
}

int Notes::countGroups() const
{
    int n = 0;
    for (const NoteGroup* g = head; g; g = g->next)
        ++n;
    return n;
}

int Notes::countFrames() const
{
    int n = 0;
    for (const NoteGroup* g = head; g; g = g->next)
        for (const Note* v : g->notes)
            if (v) n += v->countFrames();
    return n;
}

// ---- PelornNotesX

PelornNotesX::~PelornNotesX()
{
    delete runtime;
}

void PelornNotesX::init(int index, const NoteGroup& prototype, void*)
{
    active = 0;
    channel = index;
    if (list.push_back(prototype)) {
        list.head->delay = 255;
        list.head->delayed = false;
        for (Note* n : list.head->notes)
            if (n) n->frame.flags = 0;
    }
    if (!runtime && _global && index >= 0 && index < Global::kChannels)
        runtime = new ChannelX(_global->channels[index]);
}

void PelornNotesX::reset()
{
    if (NoteGroup* head = list.head) {
        head->delay = 255;
        head->delayed = false;
        for (Note* n : head->notes) {
            if (!n) continue;
            n->frame.flags = 0;
            n->clear();
        }
    }
    // The runtime works on the live record of its channel: a formula's mute change does not
    // outlive the reset.
    Channel* record = runtime ? runtime->record : nullptr;
    if (!record && _global && channel >= 0 && channel < Global::kChannels)
        record = &_global->channels[channel];
    if (record) record->state &= static_cast<uint8_t>(~2u);
    if (runtime) runtime->resetEffects();
}

} // namespace Qx
