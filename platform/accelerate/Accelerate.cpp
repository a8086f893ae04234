#include "platform/accelerate/Accelerate.h"

void ippsAdd_32f(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut,
                 int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = a[i * strideA] + b[i * strideB];
}

void vDSP_vdpsp(const double* in, int strideIn, float* out, int strideOut, int count)
{
    for (int i = 0; i < count; ++i)
        out[i * strideOut] = float(in[i * strideIn]);
}
