#pragma once
// The kit's reference-counted base object. A new object holds one reference; forget() drops
// one and deletes the object with the last. notify() receives the kit's messages.
#include <atomic>

namespace VSTGUI {

using CMessageResult = int;
enum : CMessageResult
{
    kMessageUnknown = 0,
    kMessageNotified = 1,
};

class CBaseObject
{
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject() = default;

    virtual void forget()
    {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    virtual void remember() { references.fetch_add(1, std::memory_order_relaxed); }
    int getNbReference() const { return references.load(std::memory_order_relaxed); }

    virtual CMessageResult notify(CBaseObject* /*sender*/, const char* /*message*/)
    {
        return kMessageUnknown;
    }

private:
    std::atomic<int> references{1};
};

} // namespace VSTGUI
