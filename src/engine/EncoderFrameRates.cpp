#include "EncoderFrameRates.h"

#include "EntryPoints.h"

namespace tessera {

namespace {

// MPEG-1 video's frame_rate_code 1 to 8, the only rates its standard knows.
constexpr AVRational Mpeg1StandardRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                             {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};

}  // namespace

std::vector<AVRational> AcceptedFrameRates(const AVCodec* Encoder, int Strictness) {
    std::vector<AVRational> rates;
    if (!Encoder) return rates;
    if (Encoder->id == AV_CODEC_ID_MPEG1VIDEO && Strictness > FF_COMPLIANCE_UNOFFICIAL)
        return {std::begin(Mpeg1StandardRates), std::end(Mpeg1StandardRates)};
    for (const AVRational* r = Encoder->supported_framerates; r && (r->num || r->den); ++r) rates.push_back(*r);
    return rates;
}

AVRational NearestAcceptedFrameRate(const AVCodec* Encoder, int Strictness, AVRational Rate) {
    std::vector<AVRational> rates = AcceptedFrameRates(Encoder, Strictness);
    if (rates.empty()) return Rate;
    rates.push_back(AVRational{0, 0});  // the library's end mark
    return rates[size_t(ff::av_find_nearest_q_idx(Rate, rates.data()))];
}

}  // namespace tessera
