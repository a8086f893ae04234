#pragma once
// The vector routines that the buffer code calls by their vendor names; plain loops here, which
// the compiler vectorises.

// out[i*strideOut] = a[i*strideA] + b[i*strideB] for i < count; strides in elements.
void ippsAdd_32f(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut,
                 int count);
// out[i*strideOut] = float(in[i*strideIn]) for i < count.
void vDSP_vdpsp(const double* in, int strideIn, float* out, int strideOut, int count);
