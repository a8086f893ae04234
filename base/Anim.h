#pragma once
// Keyframe animation of a value over time, and the colour and point animations built on it.
// Each key carries the curve of the segment that ends at it. The clock follows the wall clock,
// or advances one video frame per tick while a video is exported (Qx::Video::FPS).
#include "base/Types.h"
#include "base/Video.h"
#include "platform/clock/Clock.h"

#include <array>

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Qx {

template <class T> class Anim
{
public:
    // A segment from key a to key b: t0 = a.time, y0 = a.value, dt = b.time - a.time,
    // dy = b.value - a.value. The standalone bezier reads the six fields as
    // {t0, y0, t1, y1, m0, m1}: the end key given absolutely and the two neighbouring slopes.
    struct Keyframes
    {
        double t0 = 0, y0 = 0, dt = 0, dy = 0, m0 = 0, m1 = 0;
    };
    struct Keyframe
    {
        double time;
        double value;
    };
    using Curve = T (*)(const Keyframes&, double);

    static T linear(const Keyframes& k, double t) { return toValue(k.y0 + (t - k.t0) * k.dy / k.dt); }
    static T smoother(const Keyframes& k, double t)
    {
        double u = (t - k.t0) / k.dt;
        return toValue(k.y0 + k.dy * u * u * u * (u * (6 * u - 15) + 10));
    }
    static T bezier(const Keyframes& k, double t)
    {
        return toValue(cubic(k.t0, k.y0, k.dt, k.dy, k.m0, k.m1, t));
    }

    Anim() = default;
    // A copy restarts its clock.
    Anim(const Anim& other)
        : keys(other.keys), curves(other.curves), time(other.time), duration(other.duration)
    {
    }
    Anim& operator=(const Anim& other) = default;
    Anim(Anim&&) noexcept = default;
    Anim& operator=(Anim&&) noexcept = default;

    // A key holding value at the accumulated duration plus duration. An empty animation
    // given a positive duration first gets a key with the same value at the current end, so
    // that the value holds still during that time.
    void add(T value, double segment, Curve curve)
    {
        if (keys.empty() && segment > 0) {
            keys.push_back({duration, double(value)});
            curves.push_back(&Anim::linear);
        }
        duration += segment;
        keys.push_back({duration, double(value)});
        curves.push_back(curve);
    }

    T get(double t) const
    {
        const int n = int(keys.size());
        if (n == 0) return T(0);
        int k = n - 1;
        for (int i = 0; i < n; ++i) {
            if (keys[i].time > t) {
                // A time within 1e-9 before a key counts as that key.
                k = keys[i].time - t >= 1e-9 ? i - 1 : i;
                break;
            }
        }
        if (k < 0) return toValue(keys[0].value);
        if (k + 1 >= n) return toValue(keys[k].value);

        const Keyframe& a = keys[k];
        const Keyframe& b = keys[k + 1];
        Curve c = curves[k + 1];
        if (!(b.time > a.time)) return toValue(b.value); // two keys at one time: a jump
        if (c != &Anim::bezier) return c(Keyframes{a.time, a.value, b.time - a.time, b.value - a.value}, t);

        double m0 = 0, m1 = 0;
        if (k >= 1 && curves[k - 1] != &Anim::smoother)
            m0 = (a.value - keys[k - 1].value) / (a.time - keys[k - 1].time);
        if (k + 2 < n && curves[k + 2] != &Anim::smoother)
            m1 = (keys[k + 2].value - b.value) / (keys[k + 2].time - b.time);
        return toValue(cubic(a.time, a.value, b.time, b.value, m0, m1, t));
    }

    // The value at the animation's own current time (the first key's before the first tick).
    T get() const { return get(time); }

    // Advances the clock and gives the value at the new time.
    T tick()
    {
        if (Video::FPS != 0) {
            if (start == -1) {
                start = 1.0 / Video::FPS;
                time = 0;
            } else {
                time += start;
            }
        } else {
            double now = wallClock();
            if (start == -1) start = now;
            // A clock that steps back never takes the animation before its start.
            time = now > start ? now - start : 0.0;
        }
        if (loopEnd != -1 && time >= loopEnd) {
            time = time - loopEnd + loopStart;
            start = start + loopEnd - loopStart;
        }
        return get(time);
    }

    void setLoop(double from, double to)
    {
        loopStart = from;
        loopEnd = to;
    }

    int size() const { return int(keys.size()); }
    const Keyframe& key(int index) const { return keys[size_t(index)]; }
    double getDuration() const { return duration; }
    double getTime() const { return time; }
    bool isStarted() const { return start != -1; }

    std::vector<Keyframe> keys;
    std::vector<Curve> curves;
    double start = -1;
    double time = -1;
    double duration = 0;
    double loopStart = -1;
    double loopEnd = -1;

private:
    static T toValue(double v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return T(v);
        else
            return T(int64_t(v)); // truncated toward zero, low bits kept
    }

    // A control value may lie outside T's range: it is rounded like T but never wrapped.
    static double control(double v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return double(T(v));
        else
            return std::trunc(v);
    }

    // Cubic Bezier from (t0, y0) to (t1, y1) with the slopes of the neighbouring segments.
    static double cubic(double t0, double y0, double t1, double y1, double m0, double m1, double t)
    {
        double d = t1 - t0;
        double s = (y1 - y0) / d;
        double a = 0, b = 0;
        if (s != 0) {
            a = m0 != 0 ? (m0 + s) / 2 : 0;
            b = m1 != 0 ? (m1 + s) / 2 : 0;
        }
        double p1 = control(y0 + d / 3 * a);
        double p2 = control(y1 - d / 3 * b);
        double u = (t - t0) / d;
        double v = 1 - u;
        return v * v * v * y0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * y1;
    }

    // Seconds of the process clock, which tests may drive.
    static double wallClock() { return double(Platform::Clock::nanoseconds()) * 1e-9; }
};

template <class C, class T> class AnimArray;

// A colour animated channel by channel: one animation per byte of the 32-bit value, byte 0
// (the low byte, alpha) first. Main thread only.
template <> class AnimArray<ColourRGB, unsigned char>
{
public:
    using Channel = Anim<unsigned char>;

    // A constant colour.
    explicit AnimArray(const ColourRGB& colour)
    {
        for (int i = 0; i < 4; ++i)
            channels[i].add(byteOf(colour, i), 0, &Channel::linear);
    }
    // A fade from one colour to another over duration seconds.
    AnimArray(const ColourRGB& from, const ColourRGB& to, double duration, Channel::Curve curve)
    {
        for (int i = 0; i < 4; ++i) {
            channels[i].add(byteOf(from, i), 0, &Channel::linear);
            channels[i].add(byteOf(to, i), duration, curve);
        }
    }
    AnimArray(const AnimArray&) = default;
    AnimArray(AnimArray&&) noexcept = default;
    AnimArray& operator=(const AnimArray&) = default;
    AnimArray& operator=(AnimArray&&) noexcept = default;
    ~AnimArray() = default;

    // The colour of the four channels, each at its own current time. The result is one
    // colour shared by all animated colours, valid until the next call.
    const ColourRGB& get() const
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(channels[i].get()) << (8 * i);
        current = ColourRGB(value);
        return current;
    }

    // Advances the four clocks and gives the colour at the new time.
    const ColourRGB& tick()
    {
        for (Channel& c : channels)
            c.tick();
        return get();
    }

    std::array<Channel, 4> channels;

private:
    static unsigned char byteOf(const ColourRGB& colour, int i) { return uint8_t(colour.value >> (8 * i)); }

    inline static ColourRGB current;
};

// A point whose axes move to new targets; the animations run from the axis plus its offset.
// x and y hold the targets. Main thread only.
class AnimPoint
{
public:
    using Axis = Anim<float>;

    // Both axes jump to p: the offsets become 0 and each animation the single key {0, 0}.
    AnimPoint& operator=(const PointType<int>& p)
    {
        x = p.x;
        y = p.y;
        offsetX = offsetY = 0;
        for (Axis* a : {&animX, &animY}) {
            *a = Axis();
            a->add(0, 0, &Axis::linear);
        }
        return *this;
    }

    // axis is this point's x or y. Ignored when it already equals target or while its
    // animation still runs (a clock that has not ticked yet counts as running); otherwise
    // its animation moves from axis + offset to target over duration seconds. The axis field
    // itself is left as it is.
    void animate(const int& axis, int target, double duration, Axis::Curve curve)
    {
        Axis* anim = &axis == &x ? &animX : &axis == &y ? &animY : nullptr;
        if (!anim || axis == target) return;
        if (anim->duration != 0 && anim->time >= -1 && anim->time <= anim->duration) return;
        float offset = &axis == &x ? offsetX : offsetY;
        *anim = Axis();
        anim->add(float(axis + offset), 0, &Axis::linear);
        anim->add(float(target), duration, curve);
    }

    int x = 0;
    int y = 0;
    float offsetX = 0;
    float offsetY = 0;
    Axis animX;
    Axis animY;
};

} // namespace Qx
