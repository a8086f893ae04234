#pragma once
// Marks the threads that render blocks, so that work shared with other threads (timeline
// rebuilds) can take the forms that neither wait nor allocate there.

namespace Qx::RenderThread {

inline thread_local bool marked = false;

// True on a thread inside a Scope.
inline bool current()
{
    return marked;
}

// The calling thread renders blocks while the scope lives; scopes nest.
class Scope
{
public:
    Scope() : previous(marked) { marked = true; }
    ~Scope() { marked = previous; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool previous;
};

} // namespace Qx::RenderThread
