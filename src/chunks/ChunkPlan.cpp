#include "ChunkPlan.h"

#include <algorithm>
#include <cstdlib>

#include "EntryPoints.h"
#include "FFUtils.h"
#include "LibraryObjects.h"

namespace tessera {

bool ReadKeyFrames(const std::filesystem::path& FileName, TKeyFrames& KeyFrames, std::string& Error) {
    KeyFrames = {};
    TInputPtr input;
    if (int r = ff::avformat_open_input(TLibraryOut(input), FileName.c_str(), nullptr, nullptr); r < 0) {
        Error = FileName.string() + ": " + LibraryErrorText(r);
        return false;
    }
    AVFormatContext* ic = input.get();
    if (int r = ff::avformat_find_stream_info(ic, nullptr); r < 0) {
        Error = FileName.string() + ": " + LibraryErrorText(r);
        return false;
    }
    int video = -1;
    for (unsigned i = 0; i < ic->nb_streams && video < 0; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(ic->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = int(i);
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        KeyFrames.HasAudio = KeyFrames.HasAudio || ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (video < 0) {
        Error = FileName.string() + ": no video stream";
        return false;
    }
    const AVRational tb = ic->streams[video]->time_base;
    const AVRational us{1, AV_TIME_BASE};
    const int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    int64_t endUS = 0;
    TPacketPtr packet = MakePacket();
    while (ff::av_read_frame(ic, packet.get()) >= 0) {
        if (packet->stream_index == video) {
            KeyFrames.FrameCount++;
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                const int64_t at = ff::av_rescale_q(ts, tb, us) - start;
                endUS = std::max(endUS, at + ff::av_rescale_q(packet->duration, tb, us));
                if (packet->flags & AV_PKT_FLAG_KEY) KeyFrames.TimesUS.push_back(at);
            }
        }
        ff::av_packet_unref(packet.get());
    }
    std::sort(KeyFrames.TimesUS.begin(), KeyFrames.TimesUS.end());
    KeyFrames.TimesUS.erase(std::unique(KeyFrames.TimesUS.begin(), KeyFrames.TimesUS.end()), KeyFrames.TimesUS.end());
    KeyFrames.DurationUS = ic->duration > 0 ? ic->duration : endUS;
    if (KeyFrames.TimesUS.empty()) {
        Error = FileName.string() + ": the video stream has no key frame";
        return false;
    }
    return true;
}

std::vector<TChunk> PlanChunks(const TKeyFrames& KeyFrames, int Wanted, std::string* Note) {
    std::vector<TChunk> chunks;
    // The first chunk starts with the source, wherever its first key frame is (audio may start first).
    const int64_t start = 0;
    chunks.push_back({0, start, -1});
    const int64_t span = KeyFrames.DurationUS - start;
    if (Wanted <= 1 || span <= 0) return chunks;
    // Cut i goes to the key frame nearest to i/Wanted of the way, after the cut before it.
    for (int i = 1; i < Wanted; ++i) {
        const int64_t ideal = start + span * i / Wanted;
        int64_t best = -1;
        for (int64_t t : KeyFrames.TimesUS) {
            // Not the first key frame: the first chunk runs from the start to past it.
            if (t <= chunks.back().StartUS || t <= KeyFrames.TimesUS.front() || t >= KeyFrames.DurationUS) continue;
            if (best < 0 || std::llabs(t - ideal) < std::llabs(best - ideal)) best = t;
        }
        if (best < 0) break;
        // A later cut that would land on this key frame too is left out rather than made empty.
        chunks.back().EndUS = best;
        chunks.push_back({int(chunks.size()), best, -1});
    }
    if (int(chunks.size()) < Wanted && Note)
        *Note = "The source has key frames for " + std::to_string(chunks.size()) + " chunk" +
                (chunks.size() == 1 ? "" : "s") + " only (" + std::to_string(Wanted) + " wanted)";
    return chunks;
}

}  // namespace tessera
