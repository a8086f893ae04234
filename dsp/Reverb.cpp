/*
 * Two independent reverberators and the preset rows that set them. The feedback delay network
 * turns its controls into per-line gains once a block, then for each sample runs damping, main
 * delays, all-passes and a mixing matrix whose result feeds the next sample. The other sums
 * parallel combs and sends them through all-passes in series. Both keep a flag saying that their
 * lines hold only zeros, so a clear can be skipped. The network needs instanceInit() before its
 * first compute(); after silent blocks settle() may clear a faded tail, and passSilence() can then
 * stand in for compute().
 */
#include "dsp/Reverb.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace Reverb {

// Rows are used by position: ReverbMS starts from row 5 and instanceInit() from row 6, so
// reordering changes those defaults. The rows after 6 are zero-filled and so count as off.
const Preset Presets[kPresets] = {
    {0, {}},
    {2, {0.9f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f}},        // Cathedral
    {2, {1.0f, 0.5f, 0.5f, 0.75f, 0.0f, 0.0f}},        // Interstellar
    {2, {0.5f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f}},        // Large Room
    {2, {0.25f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f}},       // Small Room
    {2, {0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f}},        // Ambience
    {1, {0, 0, 1500, 0, 315, 0, 6000, 2, 3, 200, 60}}, // FDN Default
};

// Runs parallel to Presets by index; the entries past the last string are null.
const char* const Names[kPresets] = {
    "Off", "Cathedral", "Interstellar", "Large Room", "Small Room", "Ambience", "FDN Default",
};

} // namespace Reverb

namespace {

// Comb and all-pass tunings at 44100 Hz; the right side adds 23 to each comb.
constexpr int kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kCombSpread = 23;
// Four left tunings, then the same four plus 23 for the right: 556 becomes 579.
constexpr int kAllPassTunings[8] = {556, 441, 341, 225, 579, 464, 364, 248};
// The longest tuning times the rate that still keeps a line below 16384 samples.
constexpr int64_t kLongestProduct = 722534399;

// One line's constants. Both times are in seconds, and the all-pass is part of the total, so the
// main delay gets the remainder.
struct FDNLine
{
    double total;
    double allPass;
    int maxMain;
    int maxAllPass;
    // The fedBy values form a permutation that swaps pairs (0 and 7, 1 and 3, 2 and 5, 4 and 6),
    // so each matrix output enters exactly one line.
    int fedBy;
    int input; // 0 left, 1 right
    float inputSign;
    float allPassSign;
};

constexpr FDNLine kFDNLines[ReverbFDN::kLines] = {
    {0.219991, 0.019123, 16384, 1024, 7, 1, -1, 1}, {0.256891, 0.027333, 16384, 2048, 3, 1, -1, 1},
    {0.192303, 0.029291, 8192, 2048, 5, 1, 1, 1},   {0.210389, 0.024421, 16384, 2048, 1, 1, 1, 1},
    {0.125, 0.013458, 8192, 1024, 6, 0, -1, -1},    {0.127837, 0.031604, 8192, 2048, 2, 0, -1, -1},
    {0.174713, 0.022904, 8192, 2048, 4, 0, 1, -1},  {0.153129, 0.020346, 8192, 1024, 0, 0, 1, -1},
};

// The rows are mutually orthogonal, each with squared length 8. Together with kLineGain, which is
// 1/sqrt(8), the mix neither adds nor removes energy, so decay comes from the line gains alone. A
// single changed sign would break that.
constexpr int8_t kMatrix[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {-1, -1, -1, -1, 1, 1, 1, 1}, {-1, -1, 1, 1, -1, -1, 1, 1},
    {1, 1, -1, -1, -1, -1, 1, 1}, {-1, 1, -1, 1, -1, 1, -1, 1}, {1, -1, 1, -1, -1, 1, -1, 1},
    {1, -1, -1, 1, 1, -1, -1, 1}, {-1, 1, 1, -1, 1, -1, -1, 1},
};

// The natural log of 0.001, a fall of 60 dB: the decay times are the seconds a tail takes to drop
// that far.
constexpr float kLn0001 = -6.9077554f;
constexpr float kLineGain = 0.35355338f;
constexpr float kAllPassGain = 0.6f;
constexpr float kInputGain = 0.3f;
constexpr float kWetGain = 0.37f;

// A bad sample would ring in the lines for good: it enters as silence.
float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}

float limit(float v, float low, float high)
{
    return v < low ? low : v > high ? high : v;
}

// A peaking equaliser stage built on a second-order all-pass.
struct EqualiserCoefficients
{
    float c = 0, d = 0, g = 1;

    // At the centre frequency the all-pass returns -x, so x + a cancels and the magnitude is g.
    // Far from it a equals x, a - x vanishes and the gain is 1. A level of 0 dB gives g = 1.
    EqualiserCoefficients(float frequency, float levelDb, float twoPiOverFs)
    {
        g = std::pow(10.0f, levelDb / 20.0f);
        const float w = twoPiOverFs * frequency;
        const float t = w / std::sqrt(std::max(g, 0.0f));
        c = (1 - t) / (1 + t);
        d = std::cos(w);
    }
    float run(float x, float (&memory)[2]) const
    {
        const float e = -(1 + c) * d;
        const float w = x - c * memory[1] - e * memory[0];
        const float a = c * w + e * memory[0] + memory[1];
        // The older memory must be shifted before the newer one is overwritten.
        memory[1] = memory[0];
        memory[0] = Qx::Silence::flush(w);
        return 0.5f * ((x + a) + g * (a - x));
    }
};

} // namespace

// ---- feedback delay network -------------------------------------------------------------------

// The lines come from zero pages unwritten, so the network starts settled.
ReverbFDN::ReverbFDN() : storage(size_t(2 * kInputSize + kLines * (kMainSize + kAllPassSize))), settled(true)
{
}

void ReverbFDN::setControls(const float* p)
{
    // This order must match the parameter order of a kind 1 row, where equaliser 2 comes before
    // equaliser 1. Level and balance glide to new values; the others take effect at the next
    // compute().
    float* controls[] = {&level,   &balance,  &eq2Frequency, &eq2Level,  &eq1Frequency, &eq1Level,
                         &damping, &midDecay, &lowDecay,     &crossover, &delay};
    for (int i = 0; i < 11; ++i)
        *controls[i] = p[i];
}

// Sets only what depends on the rate; the line contents stay, and instanceInit() clears them
// afterwards.
void ReverbFDN::instanceConstants(int r)
{
    rate = std::clamp(r, Reverb::kLowestRate, Reverb::kHighestRate);
    fs = float(rate);
    for (int i = 0; i < kLines; ++i) {
        const FDNLine& k = kFDNLines[i];
        const float total = std::floor(float(k.total) * fs + 0.5f);
        const float allPassLength = std::floor(float(k.allPass) * fs + 0.5f);
        lines[i].mainDelay = int(limit(total - allPassLength, 0, float(k.maxMain)));
        lines[i].allPassDelay = int(limit(allPassLength - 1, 0, float(k.maxAllPass)));
        lines[i].decay = total * kLn0001 / fs;
    }
    twoPiOverFs = 2 * std::numbers::pi_v<float> / fs;
    piOverFs = std::numbers::pi_v<float> / fs;
    fsOver1000 = fs / 1000;
}

// Also zeroes the glides and the write position, so callers that want to keep those must restore
// them afterwards. Controls and rate are left alone.
void ReverbFDN::instanceClear()
{
    if (!settled) Qx::ZeroPages::clear(storage.data(), storage.size() * sizeof(float));
    for (Line& line : lines)
        line.lowPass = line.damped = 0;
    std::fill(std::begin(mixed), std::end(mixed), 0.0f);
    std::fill(std::begin(mixedOld), std::end(mixedOld), 0.0f);
    std::memset(eq, 0, sizeof eq);
    levelGain = balanceMix = 0;
    write = 0;
    quiet = 0;
    settled = true;
}

bool ReverbFDN::settle()
{
    if (settled) return true;
    // The count stops at kInputSize, 16384 samples or about 0.34 s at 48000 Hz, which is enough to
    // have overwritten every buffer once.
    if (quiet < kInputSize) return false;
    auto small = [](float x) { return std::fabs(x) < kQuiet; };
    for (const Line& line : lines)
        if (!small(line.lowPass) || !small(line.damped)) return false;
    // The quiet count watches the input and the values written to the lines, not these filter
    // memories, so they are tested on their own.
    if (!std::all_of(std::begin(mixed), std::end(mixed), small) ||
        !std::all_of(std::begin(mixedOld), std::end(mixedOld), small) ||
        !std::all_of(&eq[0][0][0], &eq[0][0][0] + 8, small))
        return false;
    // Every line was written since the tail fell below kQuiet, so all of it lies below too.
    // The glides and the write position go on as they were.
    const float glides[2] = {levelGain, balanceMix};
    const uint32_t at = write;
    instanceClear();
    levelGain = glides[0];
    balanceMix = glides[1];
    write = at;
    return true;
}

bool ReverbFDN::passSilence(int count)
{
    // The two glides must use the same factors as compute(), or the level would jump when sound
    // returns.
    if (!settled) return false;
    const float levelTarget = std::pow(10.0f, level / 20.0f);
    for (int n = 0; n < count; ++n) {
        levelGain = 0.999f * levelGain + 0.001f * levelTarget;
        balanceMix = Qx::Silence::flush(0.999f * balanceMix + 0.001f * balance);
    }
    write += uint32_t(std::max(count, 0));
    return true;
}

void ReverbFDN::follow(const ReverbFDN& other)
{
    static_cast<ReverbParams&>(*this) = other;
    rate = other.rate;
    fs = other.fs;
    twoPiOverFs = other.twoPiOverFs;
    piOverFs = other.piOverFs;
    fsOver1000 = other.fsOver1000;
    std::copy(std::begin(other.lines), std::end(other.lines), lines);
    // Clearing comes after the copy, to wipe the filter memories that came along with the lines,
    // and before the glides are set, since it zeroes them.
    instanceClear();
    levelGain = other.levelGain;
    balanceMix = other.balanceMix;
}

void ReverbFDN::instanceInit(int r)
{
    instanceConstants(r);
    setControls(Reverb::Presets[6].parameters);
    instanceClear();
}

void ReverbFDN::compute(int count, float** inputs, float** outputs)
{
    if (count <= 0 || !inputs || !inputs[0] || !outputs || !outputs[0]) return;
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1] ? inputs[1] : inputs[0];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];

    const EqualiserCoefficients eq1(eq1Frequency, eq1Level, twoPiOverFs);
    const EqualiserCoefficients eq2(eq2Frequency, eq2Level, twoPiOverFs);
    // Coefficient of a first-order low-pass at the crossover frequency with unity gain at DC.
    const float k = 1 / std::tan(piOverFs * crossover);
    float gMid[kLines], lowRatio[kLines], pole[kLines];
    const float dampingCos = std::cos(twoPiOverFs * damping);
    for (int i = 0; i < kLines; ++i) {
        gMid[i] = std::exp(lines[i].decay / midDecay);
        const float gLow = std::exp(lines[i].decay / lowDecay);
        lowRatio[i] = gLow / gMid[i] - 1;
        const float g2 = gMid[i] * gMid[i];
        // Solves for the one-pole low-pass whose magnitude at the damping frequency is gMid. Mids
        // there lose gMid twice per pass, which halves their decay time: 2 s becomes 1 s. The two
        // roots multiply to 1, and the smaller is taken because it keeps the filter stable. The
        // test on root stops rounding from putting a negative number under the square root.
        const float r = (1 - g2 * dampingCos) / (1 - g2);
        const float root = r * r - 1;
        pole[i] = r - (root < std::numeric_limits<float>::min() ? 0.0f : std::sqrt(root));
    }
    const float levelTarget = std::pow(10.0f, level / 20.0f);
    // 60 ms at 48000 Hz is 2880 samples; longer delays are held to 8192.
    const uint32_t inputDelay = uint32_t(limit(delay * fsOver1000, 0, 8192));
    settled = false;

    for (int n = 0; n < count; ++n) {
        // Both inputs are read before either output is written, which is what makes in-place use
        // work.
        const float dry[2] = {finiteOrZero(inLeft[n]), finiteOrZero(inRight[n])};
        float loudest = std::max(std::fabs(dry[0]), std::fabs(dry[1]));
        levelGain = 0.999f * levelGain + 0.001f * levelTarget;
        balanceMix = Qx::Silence::flush(0.999f * balanceMix + 0.001f * balance);

        // The input is stored before it is read, so a delay of 0 returns the current sample.
        // Buffer sizes are powers of two, so the masks stay right when the write counter wraps.
        const uint32_t inputAt = write & (kInputSize - 1);
        input(0)[inputAt] = dry[0];
        input(1)[inputAt] = dry[1];
        const uint32_t inputRead = (write - inputDelay) & (kInputSize - 1);
        const float delayed[2] = {kInputGain * input(0)[inputRead], kInputGain * input(1)[inputRead]};

        const uint32_t mainAt = write & (kMainSize - 1);
        for (int i = 0; i < kLines; ++i) {
            Line& line = lines[i];
            const int fed = kFDNLines[i].fedBy;
            // These are the matrix outputs of the previous sample and the one before, the two
            // inputs the low-pass needs.
            const float x = mixed[fed], x1 = mixedOld[fed];
            // Flushed, the tail ends in zeros rather than in subnormal numbers.
            line.lowPass = Qx::Silence::flush((x + x1 - (1 - k) * line.lowPass) / (1 + k));
            line.damped = Qx::Silence::flush(gMid[i] * (1 - pole[i]) * (x + lowRatio[i] * line.lowPass) +
                                             pole[i] * line.damped);
            main(i)[mainAt] = line.damped * kLineGain;
            loudest = std::max(loudest, std::fabs(line.damped));
        }

        float out[kLines];
        const uint32_t allPassAt = write & (kAllPassSize - 1);
        for (int i = 0; i < kLines; ++i) {
            const FDNLine& c = kFDNLines[i];
            const float d = main(i)[(write - uint32_t(lines[i].mainDelay)) & (kMainSize - 1)];
            // Read before this sample's write, allPassDelay + 1 samples back. With u stored and a
            // - s * u sent on, the stage delays without colouring: its magnitude is flat at every
            // frequency.
            const float a = allPass(i)[(write - uint32_t(lines[i].allPassDelay) - 1) & (kAllPassSize - 1)];
            const float s = c.allPassSign * kAllPassGain;
            const float u = Qx::Silence::flush(d + s * a + c.inputSign * delayed[c.input]);
            allPass(i)[allPassAt] = u;
            out[i] = a - s * u;
            loudest = std::max(loudest, std::fabs(u));
        }
        // NaN counts as loud.
        quiet = loudest < kQuiet ? std::min(quiet + 1, kInputSize) : 0;

        // Must happen before the matrix overwrites mixed, or the low-pass would see the same
        // sample twice.
        std::copy(std::begin(mixed), std::end(mixed), mixedOld);
        for (int row = 0; row < kLines; ++row) {
            float sum = 0;
            for (int col = 0; col < kLines; ++col)
                sum += kMatrix[row][col] > 0 ? out[col] : -out[col];
            mixed[row] = sum;
        }

        // The sum and difference of two mixed outputs give left and right different tails.
        const float wet[2] = {kWetGain * (mixed[1] + mixed[2]), kWetGain * (mixed[1] - mixed[2])};
        // Balance -1 is all wet, 0 is half of each and +1 all dry. The level scales both shares.
        const float wetShare = (1 - balanceMix) / 2, dryShare = (1 + balanceMix) / 2;
        for (int ch = 0; ch < 2; ++ch) {
            const float equalised = eq2.run(eq1.run(wet[ch], eq[ch][0]), eq[ch][1]);
            const float result = levelGain * (wetShare * equalised + dryShare * dry[ch]);
            if (ch == 0)
                outLeft[n] = result;
            else if (outRight)
                outRight[n] = result;
        }
        ++write;
    }
}

// ---- comb and all-pass reverberator -----------------------------------------------------------

ReverbMS::ReverbMS() : storage(size_t(kCombs + kAllPasses) * kLineSize)
{
    // Sets the targets only. The stored rate is still 0, so the setSampleRate() call below always
    // tunes the lines.
    setParameters(Reverb::Presets[5].parameters);
    // Start from silence and glide to the targets.
    damping.current = feedback.current = dry.current = wet1.current = wet2.current = 0.0f;
    setSampleRate(44100.0);
}

void ReverbMS::setParameters(const float* p)
{
    std::memcpy(parameters, p, sizeof(parameters));
    // Row 5 gives feedback 0.84, damping 0.2, dry 0.8, wet1 0.99 and wet2 0. Freeze shuts the
    // input and makes the combs recirculate without loss. The input gain switches at once, while
    // the rest glide from their current values.
    const float room = p[0], damp = p[1], wet = p[2], dryLevel = p[3], width = p[4];
    const bool freeze = p[5] >= 0.5f;
    dry.target = dryLevel * 2.0f;
    wet1.target = wet * 1.5f * (1.0f + width);
    wet2.target = wet * 1.5f * (1.0f - width);
    gain = freeze ? 0.0f : 0.015f;
    feedback.target = freeze ? 1.0f : room * 0.28f + 0.7f;
    damping.target = freeze ? 0.0f : damp * 0.4f;
}

void ReverbMS::setSampleRate(double r)
{
    // Written this way round so that NaN is refused along with zero and negative rates.
    if (!(r > 0.0)) return;
    r = std::clamp(r, double(Reverb::kLowestRate), double(Reverb::kHighestRate));
    if (static_cast<float>(r) == rate) return;
    rate = static_cast<float>(r);
    const int64_t whole = r < 1e9 ? int64_t(r) : int64_t(1e9);
    auto tune = [whole](Line& line, int tuning) {
        // Lengths scale from 44100 Hz and round down: 1116 at 48000 Hz becomes 1214.
        if (int64_t(tuning) * whole > kLongestProduct) return;
        // A line never shrinks to nothing: it must hold the sample it gives back.
        const int32_t length = std::max<int32_t>(1, int32_t(int64_t(tuning) * whole / 44100));
        // The old position could lie past the end of a shorter line.
        if (length != line.length) line.position = 0;
        line.length = length;
    };
    for (int i = 0; i < kCombs; ++i)
        tune(combs[i], kCombTunings[i % 8] + (i >= 8 ? kCombSpread : 0));
    for (int i = 0; i < kAllPasses; ++i)
        tune(allPasses[i], kAllPassTunings[i]);
    for (Line& comb : combs)
        comb.memory = 0.0f;
    clearLines();
}

void ReverbMS::clearLines()
{
    if (!linesZero) Qx::ZeroPages::clear(storage.data(), storage.size() * sizeof(float));
    linesZero = true;
}

void ReverbMS::follow(const ReverbMS& other)
{
    // Current and target values are both copied, so glides under way carry on from the same point.
    std::memcpy(parameters, other.parameters, sizeof(parameters));
    gain = other.gain;
    rate = other.rate;
    damping = other.damping;
    feedback = other.feedback;
    dry = other.dry;
    wet1 = other.wet1;
    wet2 = other.wet2;
    // Over silent lines the positions make no difference; they start where a new line does.
    auto restart = [](const Line& from, Line& to) { to = Line{from.length, 0, 0.0f}; };
    for (int i = 0; i < kCombs; ++i)
        restart(other.combs[i], combs[i]);
    for (int i = 0; i < kAllPasses; ++i)
        restart(other.allPasses[i], allPasses[i]);
    clearLines();
}

// The line's oldest sample is returned, smoothed by the damping memory, scaled by the feedback and
// written back with the input. With damping 0, feedback 1 and no input it rewrites the same value,
// which is how freeze holds a tail.
float ReverbMS::comb(int k, float x)
{
    Line& c = combs[k];
    float* data = line(k);
    const float out = data[c.position];
    // Flushed, the tail ends in zeros rather than in subnormal numbers.
    c.memory = Qx::Silence::flush((c.memory - out) * damping.current + out);
    data[c.position] = Qx::Silence::flush(x + c.memory * feedback.current);
    if (++c.position >= c.length) c.position = 0;
    return out;
}

// A single 1 comes out as -1 at once, as 1 after the line's length, then as 0.5 after another
// length, halving each time round.
float ReverbMS::allPass(int k, float s)
{
    Line& a = allPasses[k];
    float* data = line(kCombs + k);
    const float b = data[a.position];
    data[a.position] = Qx::Silence::flush(s + 0.5f * b);
    if (++a.position >= a.length) a.position = 0;
    return b - s;
}

void ReverbMS::processStereo(float* left, float* right, int count)
{
    if (!left || !right || count <= 0) return;
    // Set before anything is written, so the next clearLines() really clears.
    linesZero = false;
    for (int n = 0; n < count; ++n) {
        damping.step();
        feedback.step();
        const float inLeft = finiteOrZero(left[n]), inRight = finiteOrZero(right[n]);
        // Both sides get the same mono sum; the stereo spread comes from the different line
        // lengths.
        const float x = (inLeft + inRight) * gain;
        float l = 0, r = 0;
        for (int i = 0; i < 8; ++i) {
            l += comb(i, x);
            r += comb(8 + i, x);
        }
        for (int i = 0; i < 4; ++i) {
            l = allPass(i, l);
            r = allPass(4 + i, r);
        }
        dry.step();
        wet1.step();
        wet2.step();
        // wet2 crosses the sides over: at width 1 it is 0 and they stay apart, at width 0 it
        // equals wet1 and both carry the same tail.
        left[n] = inLeft * dry.current + l * wet1.current + r * wet2.current;
        right[n] = inRight * dry.current + r * wet1.current + l * wet2.current;
    }
}

// Runs only the left combs and all-passes. The right lines and the wet2 glide stand still
// meanwhile.
void ReverbMS::processMono(float* samples, int count)
{
    if (!samples || count <= 0) return;
    linesZero = false;
    for (int n = 0; n < count; ++n) {
        damping.step();
        feedback.step();
        const float in = finiteOrZero(samples[n]);
        const float x = gain * in;
        float y = 0;
        for (int i = 0; i < 8; ++i)
            y += comb(i, x);
        for (int i = 0; i < 4; ++i)
            y = allPass(i, y);
        dry.step();
        wet1.step();
        samples[n] = dry.current * in + wet1.current * y;
    }
}

namespace Qx {

void ReverbUnit::follow(const ReverbUnit& other)
{
    parameters = other.parameters;
    fdn.follow(other.fdn);
    ms.follow(other.ms);
}

// An off row also goes to the comb reverb, where its zeros send the dry and wet targets to 0.
// Neither the rate nor the lines are touched, so a running tail continues under the new settings.
void ReverbUnit::load(const Reverb::Preset& row)
{
    parameters = row;
    if (row.type == 1)
        fdn.setControls(row.parameters);
    else
        ms.setParameters(row.parameters);
}

} // namespace Qx
