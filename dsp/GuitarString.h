#pragma once
// The waveguide string of the guitar model: an excitation (a body impulse shaped by an envelope,
// a hardness low-pass and a pluck-position comb) feeding a loop of a fractional delay line, a
// damping filter and a loop gain, run at twice the output rate. Notes reach a string as timed
// actions that it carries out at their frame within the next block.
// Lines are sized by `init` only; everything else runs on the render thread.
// render thread: no allocation, no waiting.
#include "base/ITypes.h"
#include "base/ZeroPages.h"
#include "dsp/Buffer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Qx::GuitarDsp {

// One body impulse as the string reads it: mono samples at a rate. Owned by the instrument.
struct Body
{
    const float* samples = nullptr; // null: no data (a silent excitation)
    int frames = 0;
    float rate = 44100.0f;
};

// A pitch code: semitone in the low seven bits, cents in the high byte, bit 7 = no note.
inline bool hasNote(uint32_t pitch)
{
    return (pitch & 0x80u) == 0;
}

// The frequency factor f of a pitch code: the string sounds at 13.75 f Hz.
double pitchFactor(uint32_t pitch);

// Values outside [lo, hi] go to the nearer end; NaN to lo.
inline float limit(float v, float lo, float hi)
{
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

template <class T> class LPF
{
public:
    virtual ~LPF() = default;
    virtual bool active() const { return v != 1.0f; }
    virtual void set(T value)
    {
        if (!(value >= 0 && value <= 1)) return;
        v = value;
        a = 1 - value;
        b = value;
    }
    virtual T process(T x)
    {
        y = b * x + a * y;
        if (std::fabs(y) < T(1e-30)) y = 0;
        return y;
    }
    // Phase delay in samples at a frequency for the pole at +a.
    virtual T delay(T frequency, T rate) const { return delayOf(v, frequency, rate); }
    static T delayOf(T v, T frequency, T rate)
    {
        const double a = 1.0 - double(v);
        const double w = 2.0 * M_PI * double(frequency) / double(rate);
        if (!(w > 0.0)) return 0;
        return T(std::atan2(a * std::sin(w), 1.0 - a * std::cos(w)) / w);
    }
    void reset() { y = 0; }

    T v = 1, a = 0, b = 1, y = 0;
};

template <class T> class FIR3
{
public:
    virtual ~FIR3() = default;
    virtual bool active() const { return b != 1.0f; }
    virtual void set(T value)
    {
        if (!(value >= 0 && value <= 1)) return;
        a = T(0.25) - T(0.25) * value;
        b = T(0.5) + T(0.5) * value;
    }
    virtual T process(T x)
    {
        const T y = a * (x + x2) + b * x1;
        x2 = x1;
        x1 = x;
        return y;
    }
    virtual T delay(T, T) const { return 1; }
    void reset() { x1 = x2 = 0; }

    T a = 0, b = 1, x1 = 0, x2 = 0;
};

template <class T> struct Delay
{
    // A ring of samples with a write position; lines are sized outside the render thread.
    template <class D> class BufferT
    {
    public:
        virtual ~BufferT() = default;
        // Reallocates when the size changes; position 0; cleared. Not on the render thread.
        virtual void resize(unsigned n)
        {
            if (n != count) {
                data.reset();
                count = 0;
                if (n) {
                    data = std::unique_ptr<D[], Free>(static_cast<D*>(Qx::ZeroPages::allocate(sizeof(D) * n)),
                                                      Free{sizeof(D) * n});
                    count = n;
                    zero = true;
                }
            }
            clear();
        }
        // Pages still zero are left unwritten: a string that never sounds stays off the
        // resident set. A line not written since it was taken or cleared is not even read.
        virtual void clear()
        {
            if (data && !zero) Qx::ZeroPages::clear(data.get(), sizeof(D) * count);
            zero = true;
            write_ = 0;
        }
        virtual unsigned size() const { return count; }
        virtual D read(int i) const { return data[wrap(i)]; }
        // Linear interpolation between the two neighbours.
        virtual D read(double position) const
        {
            const double n = std::floor(position);
            const float f = float(position - n);
            const D s0 = read(int(n)), s1 = read(int(n) + 1);
            return s0 + (s1 - s0) * f;
        }
        virtual unsigned position() const { return write_; }
        D at(unsigned i) const { return data[i]; }
        virtual void write(D x)
        {
            zero = false;
            data[write_] = x;
            if (++write_ >= count) write_ = 0;
        }
        unsigned wrap(long long i) const
        {
            const long long n = count;
            i %= n;
            return unsigned(i < 0 ? i + n : i);
        }

    protected:
        // Lines lie on zero pages: only the part a string's loop reaches becomes resident.
        struct Free
        {
            std::size_t bytes = 0;
            void operator()(D* p) const { Qx::ZeroPages::release(p, bytes); }
        };
        std::unique_ptr<D[], Free> data;
        unsigned count = 0;
        unsigned write_ = 0;
        bool zero = true; // nothing written since the line was taken or cleared
    };

    // One fractional read: five-point Lagrange weights over the samples n - 3 ... n + 1, placing
    // the point x behind n. The read lands on d with n = ceil(d), x = n - d.
    template <class D> struct StateT
    {
        void prepare(double d, const BufferT<D>* line)
        {
            const double n = std::ceil(d);
            const double x = n - d;
            const double xp1 = x + 1, xm1 = x - 1, xm2 = x - 2, xm3 = x - 3;
            w[0] = xp1 * x * xm1 * xm2 / 24;
            w[1] = -xp1 * x * xm1 * xm3 / 6;
            w[2] = xp1 * x * xm2 * xm3 / 4;
            w[3] = -xp1 * xm1 * xm2 * xm3 / 6;
            w[4] = x * xm1 * xm2 * xm3 / 24;
            const int base = int(n);
            for (int k = 0; k < 4; ++k)
                s[k] = line->read(base - 3 + k);
            position = int(line->wrap(base + 1));
        }
        D next(const BufferT<D>* line)
        {
            const D newest = line->at(unsigned(position));
            if (++position >= int(line->size())) position = 0;
            const D y = w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3] + w[4] * newest;
            s[0] = s[1];
            s[1] = s[2];
            s[2] = s[3];
            s[3] = newest;
            last = y;
            return y;
        }

        int position = 0;
        D w[5] = {};
        D s[4] = {};
        D last = 0;
    };

    // A line with a second read state: a new read crossfades from the old over 100 reads.
    template <class D> class BufferD : public BufferT<D>
    {
    public:
        static constexpr int kFade = 100;

        void resize(unsigned n) override
        {
            BufferT<D>::resize(n);
            reading = false;
            fade = 0;
        }
        void clear() override
        {
            BufferT<D>::clear();
            reading = false;
            fade = 0;
        }
        bool prepared() const { return reading; }
        // Reads from here on at position d (wrapped into the line).
        void prepare(double d)
        {
            if (!this->count) return;
            const double n = double(this->count);
            d = std::fmod(d, n);
            if (d < 0) d += n;
            if (!reading) {
                current.prepare(d, this);
                reading = true;
                fade = 0;
            } else {
                incoming.prepare(d, this);
                fade = kFade;
            }
        }
        D next()
        {
            if (!reading) return 0;
            const D old = current.next(this);
            if (fade <= 0) return old;
            const D w = D(fade) / D(kFade);
            const D y = w * old + (1 - w) * incoming.next(this);
            if (--fade == 0) current = incoming;
            return y;
        }

    private:
        StateT<D> current, incoming;
        bool reading = false;
        int fade = 0; // reads left in a crossfade
    };
};

// The eight values of one string's preset block.
struct StringPreset
{
    float v[8] = {};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

// The excitation's copy of preset values 3 to 7: impulse, attack, release, hardness, position.
struct Excitation
{
    using Preset = float[5];
};

// The excitation source: a body impulse read one sample per frame with a gain.
class Impulse
{
public:
    virtual ~Impulse() = default;
    virtual void init(float rate)
    {
        outputRate = rate;
        step = body && body->samples && rate > 0 ? body->rate / rate : 1.0f;
    }
    virtual bool active() const { return body && position < length; }
    virtual void set(const Excitation::Preset& p)
    {
        // In output frames: the body is read `step` of its frames per frame.
        length = body && body->samples ? int(std::ceil(double(body->frames) / double(step))) : 0;
        if (position > length) position = length;
        fadeInEnd = int(float(length) / 127.0f * limit(p[1], 0, 127));
        releaseStart = int((1.0f - limit(p[2], 0, 127) / 127.0f) * float(length));
    }
    virtual float process();

    int position = 0;
    int fadeInEnd = 0;
    int releaseStart = 0;
    int length = 0;
    float outputRate = 44100.0f;
    float gain = 0.0f;
    float last = 0.0f;
    const Body* body = nullptr;
    float step = 1.0f;
};

class Resonator;

class Pluck
{
public:
    // One excitation sample.
    float generate();
    // Sets the comb delay to the pluck position of the loop's period (none beyond the line).
    void couple(const Resonator& loop);

    Excitation::Preset values = {};
    Impulse impulse;
    LPF<float> hardness;
    float hard = 0.0f; // the hardness low-pass output
    Delay<float>::BufferD<double> comb;
    double combDelay = 0.0; // frames; 0 = no comb
};

class Resonator
{
public:
    static constexpr int kOversampling = 2;
    // Loop gains stay below 1 so that nothing grows or holds a DC offset.
    static constexpr float kMaxGain = 0.9995f;
    // Loop samples below this are silence.
    static constexpr double kSilence = 1.0 / 16777216.0;

    Resonator();
    // Tunes the loop to a pitch at an output rate.
    void set(uint32_t pitch, float rate);
    // The damping filter kind and its parameter from preset values 0 and 1 (at once on a change
    // of kind, else smoothly) and the loop-gain target from value 2.
    void setFilter(float kind, float parameter);
    void setResonance(float resonance);
    // One loop step on a work sample; true while it is non-zero.
    bool feedback(float& x);
    // feedback over frames x 2 work samples; false without a loop line.
    bool process(float* buffer, int frames);
    // out[i] += the mean of work samples 2i and 2i + 1, then the work samples are cleared.
    static void output(float* out, float* work, int frames);
    bool fir() const { return filter == 1; }
    double length() const { return loopLength; }
    double frequency() const { return 13.75 * factor; }

    float material = 0.0f;
    float resonance = 0.0f;
    Delay<float>::BufferD<double> line;
    LPF<float> lpf;
    FIR3<float> fir3;
    int filter = 0; // 0 low-pass, 1 FIR
    float gain = 0.0f, gainTarget = 0.0f;
    bool gainMoving = false;
    float parameter = 1.0f, parameterTarget = 1.0f;
    bool parameterMoving = false;
    double loopLength = 0.0;
    double factor = 32.0; // pitch factor of the last tuning
    float rate = 44100.0f;

private:
    // The damping coefficient for a material and filter kind at the loop's rate.
    float filterParameter(float materialValue, int kind) const;
    double filterDelay(float v) const;
};

// The interleaved work buffer at twice the output rate.
class Buffer2x : public BufferT<32768>
{
public:
    static constexpr int kChannels = 2;
    void clear(int n) { clear(n, 0); }
    void clear(int n, int offset)
    {
        for (int i = offset * kChannels; i < (offset + n) * kChannels && i < kSamples; ++i)
            data[i] = 0.0f;
    }
    using BufferT<32768>::clear;
};

// Made on zero pages: its work buffer and lines become resident only where a string sounds.
template <class T> class StringT : public Qx::ZeroPages::Placed
{
public:
    using Preset = StringPreset;
    static constexpr int kMaxFrames = Buffer::kSamples;

    enum Kind : uint32_t
    {
        Retune = 0,
        Pluck = 1,
        Release = 2
    };

    struct Action
    {
        int16_t time = 0;
        uint32_t kind = 0;
        uint32_t pitch = 0;
        Preset preset;
        int velocity = 0;
        const Body* impulse = nullptr;
    };

    // Up to 32 actions of one block; further ones are dropped.
    class Actions : public Array<Action>
    {
    public:
        static constexpr int kCapacity = 32;
        Actions() : Array<Action>(kCapacity) {}
        bool add(const Action& a)
        {
            if (used >= this->Capacity) return false;
            this->data[used++] = a;
            return true;
        }
        void zero() override
        {
            for (int i = 0; i < used; ++i)
                this->data[i] = Action();
            used = 0;
        }
        Actions& operator=(const Actions& in)
        {
            assert(this->Capacity >= in.Capacity && "Capacity >= in.Capacity");
            for (int i = 0; i < in.used; ++i)
                this->data[i] = in.data[i];
            used = in.used;
            return *this;
        }
        int count() const { return used; }
        bool full() const { return used >= this->Capacity; }
        Action* begin() { return this->data; }
        Action* end() { return this->data + used; }

    private:
        int used = 0;
    };

    // Sizes the lines for an output rate, stops the excitation, sets the impulse's rate and
    // re-applies the block in force. Not on the render thread.
    void init(float rate);
    // Silence as after init at the same rate: lines, filters, excitation and queued actions
    // cleared; the preset in force and the body stay.
    void reset();
    // Limits p in place and applies it.
    void set(Preset& p, bool = false);
    // Renders a block and adds it to out; true while the string sounds.
    bool process(T* out, int frames);
    bool queue(const Action& a) { return actions.add(a); }

    Actions actions;
    GuitarDsp::Pluck pluck;
    bool plucking = false;
    T previous = 0; // the last excitation sample
    Resonator resonator;
    Buffer2x work;
    bool workUsed = false; // `work` written since the last reset
    int oversampling = Resonator::kOversampling;
    Preset preset;

private:
    void excite(int from, int to);
    bool loop(int from, int to);
    void apply(Action& a);
};

using String = StringT<float>;
using Strings = StringT<float>[6];

} // namespace Qx::GuitarDsp
