#pragma once
// Fixed-capacity array: allocated once at construction, never grows, so owners can reuse it
// on the render thread.
#include <cassert>
#include <cstring>

namespace Qx {

template <class T> class Array
{
public:
    explicit Array(int capacity) : Capacity(capacity > 0 ? capacity : 0)
    {
        data = Capacity ? new T[Capacity] : nullptr;
    }
    Array(const Array& in) : Array(in.Capacity)
    {
        for (int i = 0; i < Capacity; ++i)
            data[i] = in.data[i];
    }
    virtual ~Array() { delete[] data; }

    // Every byte of the storage to 0; for plain element types.
    virtual void zero()
    {
        if (data) std::memset(static_cast<void*>(data), 0, sizeof(T) * size_t(Capacity));
    }

    // Capacities must match; a mismatch is a programming error. Builds without assertions
    // still copy no more than both arrays hold.
    virtual Array& operator=(const Array& in)
    {
        assert(Capacity == in.Capacity);
        if (this != &in) {
            int n = Capacity < in.Capacity ? Capacity : in.Capacity;
            for (int i = 0; i < n; ++i)
                data[i] = in.data[i];
        }
        return *this;
    }

    virtual int size() const { return Capacity; }

    T& operator[](int index) { return data[index]; }
    const T& operator[](int index) const { return data[index]; }
    T* begin() { return data; }
    T* end() { return data + Capacity; }
    const T* begin() const { return data; }
    const T* end() const { return data + Capacity; }

protected:
    T* data;
    int Capacity;
};

} // namespace Qx
