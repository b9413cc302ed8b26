#pragma once
// Guards for decoded float audio on its way to the encoders: some encoders abort the process on
// samples that are not finite or lie far outside full scale (damaged or hostile files give both).
#include <cstddef>

namespace tessera::engine {

// True when a sample is not finite or lies outside [-1, 1].
bool FloatSamplesNeedSanitizing(const float* Samples, size_t Count);
// Replaces non-finite samples with 0 and clamps the rest to [-1, 1]; returns how many it changed.
size_t SanitizeFloatSamples(float* Samples, size_t Count);

}  // namespace tessera::engine
