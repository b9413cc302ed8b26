#include "AudioTrackChoice.h"

#include <strings.h>

#include <algorithm>

namespace tessera::engine {

long AudioTrackScore(const AVStream* Stream, const std::string& Language) {
    if (!Stream || Stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return -1;
    long score = std::min(Stream->codecpar->ch_layout.nb_channels, 255);
    if (Stream->disposition & AV_DISPOSITION_DEFAULT) score += 1L << 8;
    if (!Language.empty()) {
        const AVDictionaryEntry* tag = ff::av_dict_get(Stream->metadata, "language", nullptr, 0);
        if (tag && strcasecmp(tag->value, Language.c_str()) == 0) score += 1L << 9;
    }
    return score;
}

}  // namespace tessera::engine
