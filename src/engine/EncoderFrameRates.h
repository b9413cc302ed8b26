#pragma once
// The frame rates an encoder opens with. The library's list is not always the whole truth: the
// MPEG-1 encoder lists rates beyond its standard's eight (15, 5, 10, 12 fps) that it refuses unless
// asked for unofficial streams, so a list taken at face value picks a rate the encoder then rejects.
#include <vector>

#include "MediaHeaders.h"

namespace tessera {

// The rates Encoder accepts at the given strictness (a codec context's strict_std_compliance);
// empty when it takes any rate. Needs avcodec bound when Encoder is not null.
std::vector<AVRational> AcceptedFrameRates(const AVCodec* Encoder, int Strictness);

// The accepted rate nearest to Rate (Rate itself when the encoder takes any rate).
AVRational NearestAcceptedFrameRate(const AVCodec* Encoder, int Strictness, AVRational Rate);

}  // namespace tessera
