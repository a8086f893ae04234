#pragma once
// The system's own counted and owning pointers for objects with virtual destructors.
// shared_ptr: every owner of an object shares one plain (not atomic) count; the count is taken
// when the pointer is made from the object, so no copy can start a second count for it.
// Main thread only.
#include <cstdint>

namespace Qx {

template <class T> class shared_ptr
{
public:
    shared_ptr() = default;
    // Owns object from here on (count 1).
    explicit shared_ptr(T* object) : object(object), count(object ? new uint64_t(1) : nullptr) {}
    shared_ptr(const shared_ptr& other) : object(other.object), count(other.count)
    {
        if (count) ++*count;
    }
    shared_ptr& operator=(const shared_ptr& other)
    {
        assign(other);
        return *this;
    }
    virtual ~shared_ptr() { release(); }

    // Makes sure this pointer holds a share of its object: a pointer made from an object
    // already does, so this changes nothing then. A pointer without an object is unchanged.
    void acquire()
    {
        if (object && !count) count = new uint64_t(1);
    }
    // Drops this share; the last share deletes the object and the count.
    void release()
    {
        if (count && --*count == 0) {
            delete object;
            delete count;
        }
        object = nullptr;
        count = nullptr;
    }
    // Drops this share and owns object instead.
    void reset(T* newObject = nullptr)
    {
        shared_ptr fresh(newObject);
        swap(fresh);
    }

    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }
    // Owners sharing the object; 0 for an empty pointer.
    uint64_t useCount() const { return count ? *count : 0; }

protected:
    void assign(const shared_ptr& other)
    {
        // Taken before the old share goes, so assigning a pointer to itself is harmless.
        if (other.count) ++*other.count;
        T* newObject = other.object;
        uint64_t* newCount = other.count;
        release();
        object = newObject;
        count = newCount;
    }
    void swap(shared_ptr& other)
    {
        T* o = object;
        uint64_t* c = count;
        object = other.object;
        count = other.count;
        other.object = o;
        other.count = c;
    }

    T* object = nullptr;
    uint64_t* count = nullptr;
};

// Owns one object and deletes it through its virtual destructor.
template <class T> class Pointer
{
public:
    explicit Pointer(T* object = nullptr) : object(object) {}
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;
    virtual ~Pointer() { delete object; }

    // Deletes the object held so far and holds the new one.
    void reset(T* newObject = nullptr)
    {
        if (newObject == object) return;
        delete object;
        object = newObject;
    }
    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

protected:
    T* object;
};

} // namespace Qx
