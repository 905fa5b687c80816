#include "engine/similarity.h"

namespace {

bool RootWithin(double limit, float sum) {
    return limit >= static_cast<double>(__builtin_sqrtf(sum));
}

// The neighbours of a float in [0, infinity].
float NextUp(float value) {
    A_u_long bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    ++bits;
    __builtin_memcpy(&value, &bits, sizeof bits);
    return value;
}

float NextDown(float value) {
    A_u_long bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    --bits;
    __builtin_memcpy(&value, &bits, sizeof bits);
    return value;
}

float LargestSumWithin(double limit) {
    constexpr float kInfinity = __builtin_huge_valf();
    if (!RootWithin(limit, 0.0f)) return -1.0f;  // a negative or NaN limit
    if (RootWithin(limit, kInfinity)) return kInfinity;
    // The sums within form a range from 0, whose end lies a few steps from
    // the limit squared.
    constexpr double kLargestFloat = 3.4028234663852886e38;
    const double square = limit * limit;
    float sum =
        square < kLargestFloat ? static_cast<float>(square) : static_cast<float>(kLargestFloat);
    while (!RootWithin(limit, sum)) sum = NextDown(sum);
    while (RootWithin(limit, NextUp(sum))) sum = NextUp(sum);
    return sum;
}

}  // namespace

SimilarityLimits DeriveSimilarityLimits(PF_Fixed threshold, A_long mode, const PF_InData* in_data) {
    SimilarityLimits limits;
    limits.rgb_sum_limit = -1.0f;
    limits.similarity_limit_fixed = threshold;
    limits.similarity_limit = (static_cast<double>(threshold) / 65536.0) * 0.01;
    if (mode == CompareHue) {
        // 100 percent is half the colour circle, the farthest two hues can be.
        limits.similarity_limit = limits.similarity_limit * 180.0;
    } else {
        limits.similarity_limit_fixed = limits.similarity_limit_fixed / 100;
    }
    if (mode == CompareRgb) {
        // The diagonal of the unit RGB cube.
        limits.similarity_limit = limits.similarity_limit * in_data->utils->ansi.sqrt(3.0);
        limits.rgb_sum_limit = LargestSumWithin(limits.similarity_limit);
    }
    return limits;
}
