// Life cycle of the engine: construction, option reset and the release of every library object.
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "CodecLock.h"
#include "FFmpeg.h"

namespace tessera {

TCustomFFmpeg::TCustomFFmpeg() : TLibraryUse(EngineLibraries) {}

TCustomFFmpeg::~TCustomFFmpeg() { ReleaseAll(); }

void TCustomFFmpeg::ResetOptions() {
    TFFmpegOptions::ResetOptions();
    HookAction = haContinue;
    HookRanges.clear();
    CurrentRange = 0;
    HookFrameCounter = 0;
    LastPreviewTime = 0;
}

int64_t TCustomFFmpeg::ExpectedDuration() const {
    int64_t total = -1;
    for (size_t i = 0; i < InputFiles.size(); ++i) {
        if (!InputFiles[i] || InputFiles[i]->duration <= 0) continue;
        const int64_t span = std::max<int64_t>(0, InputFiles[i]->duration - std::max<int64_t>(0, InputSeeks[i]));
        total = Join ? std::max<int64_t>(total, 0) + span : std::max(total, span);
    }
    if (total > 0 && StartTime > 0) total = std::max<int64_t>(0, total - StartTime);
    if (RecordingTime > 0 && RecordingTime != INT64_MAX) total = total < 0 ? RecordingTime : std::min(total, RecordingTime);
    return total;
}

void TCustomFFmpeg::CloseInput(int Index) { InputFiles[size_t(Index)].reset(); }

void TCustomFFmpeg::ReleaseAll(bool RemoveEmptyOutputs) {
    // Without the libraries nothing can be released (and nothing was made).
    if (!ff::avformat_free_context || !ff::avcodec_free_context) return;
    FreeWorkingSet();
    CloseCodecs();
    std::set<TOutputFileSetup*> released;
    for (auto& file : OutputFiles) {
        if (!released.insert(file.get()).second) continue;
        // The file is closed before its size is looked at; the streams' encoders and filters go with it.
        file->Streams.clear();
        file->Ctx.reset();
        if (file->FileOpened && RemoveEmptyOutputs) {
            // An output that received no bytes is not left behind.
            std::error_code ec;
            if (std::filesystem::is_regular_file(file->FileName, ec) && std::filesystem::file_size(file->FileName, ec) == 0 && !ec)
                std::filesystem::remove(file->FileName, ec);
        }
    }
    OutputFiles.clear();
    Join = false;
    for (size_t i = 0; i < InputFiles.size(); ++i) CloseInput(int(i));
    InputFiles.clear();
    InputFileNames.clear();
    InputDurations.clear();
    InputSeeks.clear();
    InputSeekPoints.clear();
    InputTsOffset.clear();
    InputCodecs.clear();
    InputDecoders.clear();
    SampleBuf = {};
    SilenceBuf = {};
    SubtitleOut = {};
    std::fill(std::begin(QPHistogram), std::end(QPHistogram), 0);
    ReleaseFrameHooks(FrameHooks);
    UsingFrameHooks = false;
    FreeOptionContexts(OptionContexts);
}

}  // namespace tessera
