// bench/wilder_rsi.cpp: a plain Wilder RSI loop over a buffer, the floor that bench_rsi.py compares
// against. Built by bench_rsi.py into a shared object and called through ctypes on the same values.
#include <cmath>
#include <cstddef>

/// out[i] for i >= length: the first averages are the means of the first `length` changes, later ones
/// (avg * (length - 1) + x) / length; out[i] for i < length is NaN.
extern "C" __attribute__((visibility("default"))) void wilder_rsi(const double* src, double* out, size_t n,
                                                                  int length) {
    const double len = length;
    double up = 0.0, down = 0.0;
    for (size_t i = 0; i < n && i <= static_cast<size_t>(length); ++i) out[i] = NAN;
    for (size_t i = 1; i < n; ++i) {
        const double change = src[i] - src[i - 1];
        const double gain = change > 0 ? change : 0.0, loss = change < 0 ? -change : 0.0;
        if (i <= static_cast<size_t>(length)) {
            up += gain;
            down += loss;
            if (i < static_cast<size_t>(length)) continue;
            up /= len;
            down /= len;
        } else {
            up = (up * (len - 1) + gain) / len;
            down = (down * (len - 1) + loss) / len;
        }
        out[i] = 100.0 - 100.0 / (1.0 + up / down);
    }
}
