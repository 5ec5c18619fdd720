#pragma once

#include <vector>

namespace tonvel
{

// Difference-function kernels: for lags firstLag .. firstLag + size - 1, out[l] is
//     sum over j = 0 .. window - 1 of (x[j] - x[j + firstLag + l])^2
// with x = newest (newest sample first). Every difference is taken in float, and
// every lag keeps its own double sum in ascending j, so each lane is bit for bit
// the plain scalar loop; only the number of lags computed side by side changes.
using DifferenceGroupFn = void (*) (const float* newest, int window, int firstLag, double* out) noexcept;

struct DifferenceKernel
{
    DifferenceGroupFn group = nullptr;
    int size = 1; // lags per call
};

// Every kernel this processor runs, widest first; the last is the portable one
// (one lag per call). Not for the audio thread (allocates).
std::vector<DifferenceKernel> differenceKernels();

} // namespace tonvel
