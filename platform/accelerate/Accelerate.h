#pragma once
// Vector routines of the render code: plain loops the compiler vectorises. Strides count
// elements; a count of 0 (or less) touches nothing.
// render thread: no allocation, no waiting.

// The two routines the buffer code calls by their vendor names.
// out[i*strideOut] = a[i*strideA] + b[i*strideB] for i < count.
void ippsAdd_32f(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut,
                 int count);
// out[i*strideOut] = float(in[i*strideIn]) for i < count.
void vDSP_vdpsp(const double* in, int strideIn, float* out, int strideOut, int count);

namespace Platform::Vector {

// out[i] = 0
void clear(float* out, int count);
void clear(float* out, int strideOut, int count);

// out[i] = in[i] * scalar
void multiply(const float* in, float scalar, float* out, int count);
void multiply(const float* in, int strideIn, float scalar, float* out, int strideOut, int count);

// data[i] *= scalar in place, each element loaded and stored as a relaxed atomic: for a buffer
// that another thread reads or clears meanwhile.
void multiplyShared(float* data, float scalar, int count);

// out[i] = a[i] + b[i]
void add(const float* a, const float* b, float* out, int count);
void add(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut, int count);

// out[i] = in[i] + scalar; a copy is an add of 0.
void addScalar(const float* in, float scalar, float* out, int count);
void addScalar(const float* in, int strideIn, float scalar, float* out, int strideOut, int count);

// out[i] = in[i] * scalar + add[i]; out may be add.
void multiplyAdd(const float* in, float scalar, const float* add, float* out, int count);

// The largest |in[i]|; 0 for no elements.
float maxMagnitude(const float* in, int count);
float maxMagnitude(const float* in, int strideIn, int count);

// out[i] = in[i] * scalar, giving the largest |out[i]| as maxMagnitude would, in one pass.
float multiplyMagnitude(const float* in, float scalar, float* out, int count);

// outA[i] = in[i] * a and outB[i] = (in[i] + 0) * b, the second a scaled copy as addScalar
// with 0 makes it; peaks[0] and peaks[1] receive their largest magnitudes as maxMagnitude would.
// outA may be in.
void multiplyPair(const float* in, float a, float b, float* outA, float* outB, int count, float peaks[2]);

// Sets the elements that are not finite to 0 and gives the largest magnitude of the others;
// with `copy`, also copies the result there as addScalar with 0 would, in the same pass.
float clearNonFinite(float* data, float* copy, int count);

} // namespace Platform::Vector
