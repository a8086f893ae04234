// Long tails end in zeros, never in subnormal numbers: one impulse into each decaying
// processor, then 60 s of silence, counting subnormal numbers in what comes out and in the
// state left behind, with flush-to-zero off and on in the calling thread.
#include "dsp/Compressor.h"
#include "dsp/Faust.h"
#include "dsp/GuitarString.h"
#include "dsp/Reverb.h"
#include "dsp/Silence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kSeconds = 60;

int subnormals(const float* x, size_t n)
{
    int count = 0;
    for (size_t i = 0; i < n; ++i)
        count += std::fpclassify(x[i]) == FP_SUBNORMAL;
    return count;
}

int subnormals(std::initializer_list<float> values)
{
    return subnormals(values.begin(), values.size());
}

// Renders one block in place (the first holds the impulse); the subnormal numbers in the state
// once the tail is over.
struct Case
{
    std::string name;
    std::function<void(float*, float*, int)> block;
    std::function<int()> state;
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (int row = 1; row <= 5; ++row) {
        auto ms = std::make_shared<ReverbMS>();
        ms->setParameters(Reverb::Presets[row].parameters);
        ms->setSampleRate(kRate);
        all.push_back({std::string("comb and all-pass ") + Reverb::Names[row],
                       [ms](float* l, float* r, int n) { ms->processStereo(l, r, n); },
                       [ms] {
                           int count = subnormals(ms->lineState().data(), ms->lineState().size());
                           for (const ReverbMS::Line& c : ms->combs)
                               count += subnormals({c.memory});
                           return count + subnormals({ms->damping.current, ms->feedback.current,
                                                      ms->dry.current, ms->wet1.current, ms->wet2.current});
                       }});
    }
    {
        // Frozen, then let go: the smoothers glide to 0.
        auto ms = std::make_shared<ReverbMS>();
        float frozen[6] = {0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f};
        ms->setParameters(frozen);
        ms->setSampleRate(kRate);
        auto calls = std::make_shared<int>(0);
        all.push_back({"comb and all-pass frozen then released",
                       [ms, calls](float* l, float* r, int n) {
                           if (++*calls == 20) {
                               const float open[6] = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
                               ms->setParameters(open);
                           }
                           ms->processStereo(l, r, n);
                       },
                       [ms] {
                           return subnormals(ms->lineState().data(), ms->lineState().size()) +
                                  subnormals({ms->damping.current, ms->feedback.current, ms->dry.current,
                                              ms->wet1.current, ms->wet2.current});
                       }});
    }
    {
        auto fdn = std::make_shared<ReverbFDN>();
        fdn->instanceInit(kRate);
        all.push_back({"feedback delay network",
                       [fdn](float* l, float* r, int n) {
                           float* io[2] = {l, r};
                           fdn->compute(n, io, io);
                       },
                       [fdn] { return subnormals(fdn->lineState().data(), fdn->lineState().size()); }});
    }
    {
        auto eq = std::make_shared<Faust::EQ>();
        eq->instanceInit(kRate);
        eq->low = 9;
        eq->mid = -6;
        eq->high = 12;
        all.push_back(
            {"equaliser", [eq](float* l, float*, int n) { eq->compute(n, &l, &l); },
             [eq] {
                 return subnormals({eq->x1, eq->hp1, eq->lp1, eq->w1, eq->w2, eq->m1, eq->lp21, eq->hp21});
             }});
    }
    {
        auto comp = std::make_shared<Faust::Compressor>();
        comp->instanceInit(kRate);
        comp->threshold = -30;
        comp->ratio = 8;
        comp->release = 500;
        all.push_back({"channel compressor envelope",
                       [comp](float* l, float*, int n) { comp->compute(n, &l, &l); },
                       [comp] {
                           return subnormals({comp->peak, comp->smoothed, comp->change, comp->level});
                       }});
    }
    {
        auto master = std::shared_ptr<Qx::CompressorS>(new Qx::CompressorS); // on zero pages
        all.push_back({"master compressor",
                       [master](float* l, float* r, int n) {
                           Qx::SendTarget t;
                           t.channels[0] = l;
                           t.channels[1] = r;
                           t.count = 2;
                           t.frames = n;
                           master->render(t);
                       },
                       [master] {
                           return subnormals({master->gain(0), master->gain(1)});
                       }});
    }
    {
        using String = Qx::GuitarDsp::StringT<float>;
        auto s = std::shared_ptr<String>(new String); // on zero pages
        for (int i = 0; i < 8; ++i)
            s->preset[i] = std::array<float, 8>{0, 80, 124, 0, 0, 127, 112, 24}[size_t(i)];
        s->init(kRate);
        auto impulse = std::make_shared<std::vector<float>>(400, 0.0f);
        (*impulse)[0] = 0.5f;
        (*impulse)[1] = -0.25f;
        auto body =
            std::make_shared<Qx::GuitarDsp::Body>(Qx::GuitarDsp::Body{impulse->data(), 400, float(kRate)});
        String::Action pluck;
        pluck.kind = String::Pluck;
        pluck.pitch = 57;
        pluck.preset = s->preset;
        pluck.velocity = 127;
        pluck.impulse = body.get();
        s->queue(pluck);
        all.push_back({"guitar string",
                       [s, impulse, body](float* l, float*, int n) {
                           std::fill(l, l + n, 0.0f);
                           s->process(l, n);
                       },
                       [s] { return subnormals(s->work.data, sizeof s->work.data / sizeof(float)); }});
    }
    return all;
}

TEST(Tails, OneImpulseThenAMinuteOfSilenceLeavesNoSubnormalNumber)
{
#if defined(__SSE__) || defined(__x86_64__)
    const unsigned saved = _mm_getcsr();
    for (unsigned flush : {0u, 0x8040u}) {
        _mm_setcsr((saved & ~0x8040u) | flush);
#else
    for (int flush : {0}) {
#endif
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.name + (flush ? ", flush-to-zero on" : ", flush-to-zero off"));
            std::vector<float> left(kBlock), right(kBlock);
            int outputs = 0;
            float first = 0.0f;
            for (int b = 0; b < kSeconds * kRate / kBlock; ++b) {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                if (b == 0) left[0] = right[0] = 1.0f;
                c.block(left.data(), right.data(), kBlock);
                if (b < 8) first = std::max(first, std::fabs(left[size_t(b == 0)]) + std::fabs(left[100]));
                outputs += subnormals(left.data(), left.size()) + subnormals(right.data(), right.size());
            }
            EXPECT_EQ(outputs, 0);
            EXPECT_EQ(c.state(), 0);
        }
    }
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(saved);
#endif
}

} // namespace

// The silence test sees any one value that is not exactly zero, wherever it lies in the vector
// runs or the tail, and takes -0 for silence.
TEST(Silence, OneSoundingValueAnywhereIsNotSilence)
{
    const float kinds[] = {1e-30f, -1.0f, std::nanf(""), INFINITY};
    for (int n : {1, 7, 8, 17, 64, 100, 513})
        for (int start : {0, 1}) {
            std::vector<float> v(size_t(n + 2), 0.0f);
            float* x = v.data() + start;
            x[n / 2] = -0.0f;
            EXPECT_TRUE(Qx::Silence::isZero(x, n)) << n;
            for (int at = 0; at < n; ++at)
                for (float kind : kinds) {
                    x[at] = kind;
                    ASSERT_FALSE(Qx::Silence::isZero(x, n)) << n << " " << start << " " << at;
                    x[at] = 0.0f;
                }
            x[n] = 1.0f; // past the end
            EXPECT_TRUE(Qx::Silence::isZero(x, n)) << n;
        }
}
