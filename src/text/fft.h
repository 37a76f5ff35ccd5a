// Discrete Fourier transforms of power-of-two length, for sums over many
// alignments of two long sequences at once (correlations). The results carry
// rounding errors of about the machine epsilon times the logarithm of the
// length times the sizes of the inputs: callers that need exact values use
// them as estimates with a margin.
#pragma once

#include <complex>
#include <vector>

namespace tavrell::text {

// Transforms a in place: X[f] = sum over t of a[t] e^(-2 pi i f t / N), or the
// inverse, divided by N. a.size() must be a power of two (or 0).
void fourier_transform(std::vector<std::complex<double>>& a, bool inverse);

}  // namespace tavrell::text
