#pragma once
// Amplitude of one frequency in a block of samples (Goertzel).
#include <cmath>
#include <cstdint>
#include <numbers>

inline double toneAmplitude(const int16_t* x, int n, double hz, double rate) {
    double c = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / n;
}
