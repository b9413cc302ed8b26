#include "FloatSamples.h"

#include <cmath>

namespace tessera::engine {

bool FloatSamplesNeedSanitizing(const float* Samples, size_t Count) {
    // Branch-free over blocks so the check vectorises; "!(|x| <= 1)" is also true for NaN.
    constexpr size_t Block = 64;
    size_t i = 0;
    for (; i + Block <= Count; i += Block) {
        int bad = 0;
        for (size_t k = 0; k < Block; ++k) bad |= !(std::fabs(Samples[i + k]) <= 1.0f);
        if (bad) return true;
    }
    for (; i < Count; ++i)
        if (!(std::fabs(Samples[i]) <= 1.0f)) return true;
    return false;
}

size_t SanitizeFloatSamples(float* Samples, size_t Count) {
    size_t changed = 0;
    for (size_t i = 0; i < Count; ++i) {
        const float v = Samples[i];
        if (std::fabs(v) <= 1.0f) continue;
        Samples[i] = std::isnan(v) ? 0.0f : v > 0 ? 1.0f : -1.0f;
        if (std::isinf(v)) Samples[i] = 0.0f;
        ++changed;
    }
    return changed;
}

}  // namespace tessera::engine
