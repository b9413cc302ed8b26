// Frame hooks and preview: pre-processing of decoded video frames (deinterlacing, frame hook
// modules, the application's custom hook) and the preview of encoded frames.
#include "FFmpegHooks.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>

#include "EntryPoints.h"
#include "MainThread.h"

namespace tessera {
namespace {

std::mutex FactoryMutex;
TPreviewerFactory Factory;

std::string Trim(const std::string& S) {
    const auto first = S.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = S.find_last_not_of(" \t\r\n");
    return S.substr(first, last - first + 1);
}

// Milliseconds as text to microseconds; text that is not a number reads as -1 ms.
int64_t RangeTime(const std::string& Text) {
    const std::string t = Trim(Text);
    int64_t ms = -1;
    const char* first = t.data();
    if (!t.empty() && t[0] == '+') ++first;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), ms);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) ms = -1;
    if (ms > INT64_MAX / 1000 || ms < INT64_MIN / 1000) ms = -1;
    return ms * 1000;
}

bool IsDeinterlaceable(AVPixelFormat Format) {
    switch (Format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUV411P:
        case AV_PIX_FMT_YUV410P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_GRAY8:
            return true;
        default:
            return false;
    }
}

// Vertical [1 2 1] / 4 low-pass over one plane; the first and last rows are copied.
void DeinterlacePlane(uint8_t* Dst, int DstStride, const uint8_t* Src, int SrcStride, int Width, int Height) {
    std::memcpy(Dst, Src, size_t(Width));
    for (int y = 1; y < Height - 1; ++y) {
        const uint8_t* above = Src + ptrdiff_t(y - 1) * SrcStride;
        const uint8_t* row = above + SrcStride;
        const uint8_t* below = row + SrcStride;
        uint8_t* out = Dst + ptrdiff_t(y) * DstStride;
        for (int x = 0; x < Width; ++x) out[x] = uint8_t((above[x] + 2 * row[x] + below[x] + 2) >> 2);
    }
    std::memcpy(Dst + ptrdiff_t(Height - 1) * DstStride, Src + ptrdiff_t(Height - 1) * SrcStride, size_t(Width));
}

TFramePicture PictureOf(uint8_t* const Data[4], const int Linesize[4]) {
    TFramePicture picture{};
    for (int i = 0; i < 4; ++i) {
        picture.data[i] = Data[i];
        picture.linesize[i] = Linesize[i];
    }
    return picture;
}

}  // namespace

void SetPreviewerFactory(TPreviewerFactory NewFactory) {
    std::lock_guard lock(FactoryMutex);
    Factory = std::move(NewFactory);
}

std::string PreviewTimeText(int64_t Pts) {
    if (Pts == AV_NOPTS_VALUE) return "N/A";
    const long long seconds = Pts / 1000000;
    const long long ms = (Pts % 1000000) * 1000 / 1000000;
    char text[64];
    std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld.%.3lld", seconds / 3600, (seconds / 60) % 60,
                  seconds % 60, ms);
    return text;
}

std::mutex& PreviewLock() {
    static std::mutex lock;
    return lock;
}

void TFrameHookState::Reset() {
    ResetConverter(CustomConverter);
    ResetConverter(PreviewConverter);
    FreePreviewer();
}

void TFrameHookState::FreePreviewer() {
    if (!Previewer) return;
    std::unique_ptr<IPreviewer> previewer = std::move(Previewer);
    CallInMainThread([&] { previewer.reset(); });
}

TFrameHookState& HookStateOf(TCustomFFmpeg& Engine) {
    if (!Engine.HookState) Engine.HookState = std::make_shared<TFrameHookState>();
    return *Engine.HookState;
}

std::vector<std::pair<int64_t, int64_t>> ParseHookRanges(const std::string& Text) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    const std::string text = Trim(Text);
    if (text.empty()) return ranges;
    size_t pos = 0;
    for (;;) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = Trim(text.substr(pos, comma - pos));
        const size_t dash = piece.find('-');
        const int64_t start = RangeTime(piece.substr(0, dash));
        const int64_t end = dash == std::string::npos ? RangeTime("") : RangeTime(piece.substr(dash + 1));
        if (end >= start && end >= 0) ranges.emplace_back(start, end);
        if (comma >= text.size()) break;
        pos = comma + 1;
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return ranges;
}

THookAction MatchHookRanges(const std::vector<std::pair<int64_t, int64_t>>& Ranges, int& Current, int64_t Pts) {
    const int count = static_cast<int>(Ranges.size());
    for (int i = std::max(Current, 0); i < count; ++i) {
        if (Ranges[i].first <= Pts && Pts <= Ranges[i].second) {
            Current = i;
            return haContinue;
        }
        if (i == count - 1 && Ranges[i].second < Pts) return haStop;
    }
    return haIgnore;
}

int DeinterlacePicture(uint8_t* const DstData[4], const int DstLinesize[4], const uint8_t* const SrcData[4],
                       const int SrcLinesize[4], AVPixelFormat Format, int Width, int Height) {
    if (!IsDeinterlaceable(Format) || Width <= 0 || Height < 3) return -1;
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(Format);
    if (!desc) return -1;
    const int planes = Format == AV_PIX_FMT_GRAY8 ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
        const int w = p == 0 ? Width : AV_CEIL_RSHIFT(Width, desc->log2_chroma_w);
        const int h = p == 0 ? Height : AV_CEIL_RSHIFT(Height, desc->log2_chroma_h);
        if (h < 3) return -1;
        DeinterlacePlane(DstData[p], DstLinesize[p], SrcData[p], SrcLinesize[p], w, h);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

void TCustomFFmpeg::PreProcessVideoFrame(TInputStream& Ist, AVFrame* Picture) {
    const int64_t pts = Ist.Pts;
    TFrameHookState& state = HookStateOf(*this);
    ++HookFrameCounter;

    if (!CustomHookWired && UsingFrameHooks) {
        if (BeforeHookWired && state.BeforeHook) {
            THookAction action = HookAction;
            try {
                state.BeforeHook(pts, action);
            } catch (const std::exception& e) {
                Log(AV_LOG_ERROR, std::string("Error occurs OnBeforeHook: ") + e.what());
                action = haStop;
            } catch (...) {
                Log(AV_LOG_ERROR, "Error occurs OnBeforeHook: ");
                action = haStop;
            }
            HookAction = action;
            if (HookAction == haStop) UsingFrameHooks = false;
        } else if (!HookRanges.empty()) {
            HookAction = MatchHookRanges(HookRanges, CurrentRange, pts);
            if (HookAction == haStop) UsingFrameHooks = false;
        }
    }

    const bool runHooks = UsingFrameHooks && HookAction == haContinue;
    if (!DoDeinterlace && !CustomHookWired && !runHooks) return;

    // The hooks work on a copy: the frame's own planes may still be referenced by the decoder.
    const auto format = static_cast<AVPixelFormat>(Picture->format);
    const int width = Picture->width, height = Picture->height;
    const int size = ff::av_image_get_buffer_size(format, width, height, 32);
    if (size <= 0) {
        Log(AV_LOG_ERROR, "hook buf malloc error.");
        return;
    }
    if (!state.HookBuffer || state.HookBufferSize < size) {
        state.HookBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(size)));
        state.HookBufferSize = state.HookBuffer ? size : 0;
        if (!state.HookBuffer) {
            Log(AV_LOG_ERROR, "hook buf malloc error.");
            return;
        }
    }
    uint8_t* data[4] = {};
    int linesize[4] = {};
    ff::av_image_fill_arrays(data, linesize, state.HookBuffer.get(), format, width, height, 32);

    bool useCopy = true;
    if (DoDeinterlace) {
        if (DeinterlacePicture(data, linesize, Picture->data, Picture->linesize, format, width, height) < 0) {
            Log(AV_LOG_ERROR, "Deinterlacing failed.");
            useCopy = false;
        }
    } else {
        ff::av_image_copy(data, linesize, const_cast<const uint8_t**>(Picture->data), Picture->linesize, format,
                          width, height);
    }
    if (useCopy) {
        for (int i = 0; i < 4; ++i) {
            Picture->data[i] = data[i];
            Picture->linesize[i] = linesize[i];
        }
    } else if (!CustomHookWired && !runHooks) {
        return;
    } else {
        // Deinterlacing failed: the hooks get the decoded picture, copied so it can be changed.
        ff::av_image_copy(data, linesize, const_cast<const uint8_t**>(Picture->data), Picture->linesize, format,
                          width, height);
        for (int i = 0; i < 4; ++i) {
            Picture->data[i] = data[i];
            Picture->linesize[i] = linesize[i];
        }
    }

    if (CustomHookWired) {
        CustomHookFrame(Picture, Ist.Dec, pts);
    } else if (runHooks) {
        TFramePicture hookPicture = PictureOf(Picture->data, Picture->linesize);
        ProcessFrameHooks(FrameHooks, &hookPicture, format, width, height, pts);
    }
}

void TCustomFFmpeg::CustomHookFrame(AVFrame* Picture, AVCodecContext* /*Codec*/, int64_t Pts) {
    TFrameHookState& state = HookStateOf(*this);
    const auto format = static_cast<AVPixelFormat>(Picture->format);
    const int width = Picture->width, height = Picture->height;
    TFrameBitmapConverter& conv = state.CustomConverter;
    bool stopHook = false;

    if (!FrameToBitmap(conv, Picture, format, height, width)) {
        Log(AV_LOG_ERROR, "Cannot initialize the toRGB conversion context");
        stopHook = true;
    } else {
        bool update = true;
        if (state.CustomHook) {
            try {
                state.CustomHook(*conv.Bitmap, HookFrameCounter, Pts, update, stopHook);
            } catch (const std::exception& e) {
                Log(AV_LOG_ERROR, std::string("Error occurs OnCustomHook: ") + e.what());
                update = false;
            } catch (...) {
                Log(AV_LOG_ERROR, "Error occurs OnCustomHook: ");
                update = false;
            }
        }
        if (update) {
            // Back into the picture the bitmap came from: the RGB picture, or the frame itself.
            uint8_t* source = const_cast<uint8_t*>(conv.SourceData);
            for (int row = 0; row < height; ++row)
                std::memcpy(source + ptrdiff_t(row) * conv.SourceLinesize, conv.Bitmap->ScanLine(row),
                            size_t(width) * 3);
            if (format != AV_PIX_FMT_BGR24) {
                conv.FromRGBScaler.reset(ff::sws_getCachedContext(conv.FromRGBScaler.release(), width, height,
                                                                  AV_PIX_FMT_BGR24, width, height, format, SWS_BICUBIC,
                                                                  nullptr, nullptr, nullptr));
                if (!conv.FromRGBScaler) {
                    Log(AV_LOG_ERROR, "Cannot initialize the fromRGB conversion context");
                    stopHook = true;
                } else {
                    ff::sws_scale(conv.FromRGBScaler.get(), conv.PictureData, conv.PictureLinesize, 0, height,
                                  Picture->data, Picture->linesize);
                }
            }
        }
    }
    if (stopHook) {
        CustomHookWired = false;
        HookAction = haStop;
        UsingFrameHooks = false;
    }
}

void TCustomFFmpeg::PreviewEncodedFrame(AVFrame* Picture, AVCodecContext* Encoder, int64_t Pts) {
    std::lock_guard lock(PreviewLock());
    const uint8_t oldFlags = PreviewFlags;
    if (!(oldFlags & (pfPreview | pfPreviewBitmap)) || !Picture) return;
    TFrameHookState& state = HookStateOf(*this);
    uint8_t flags = oldFlags;

    const auto format = static_cast<AVPixelFormat>(Picture->format >= 0 ? Picture->format : Encoder->pix_fmt);
    const int width = Picture->width > 0 ? Picture->width : Encoder->width;
    const int height = Picture->height > 0 ? Picture->height : Encoder->height;
    const int64_t now = ff::av_gettime_relative();
    const bool due = now - LastPreviewTime > PreviewInterval;

    if ((flags & pfPreviewBitmap) && state.PreviewBitmap) {
        if (due) {
            if (FrameToBitmap(state.PreviewConverter, Picture, format, height, width)) {
                state.PreviewBitmap(*state.PreviewConverter.Bitmap, HookFrameCounter, Pts);
            } else {
                Log(AV_LOG_ERROR, "Cannot initialize the toRGB conversion context");
                flags &= ~pfPreviewBitmap;
            }
            LastPreviewTime = now;
        }
    } else if ((flags & pfPreview) && due) {
        bool shown = false;
        if (FrameToBitmap(state.PreviewConverter, Picture, format, height, width)) {
            const TBitmap24& bitmap = *state.PreviewConverter.Bitmap;
            const int frame = HookFrameCounter;
            CallInMainThread([&] {
                if (!state.Previewer) {
                    TPreviewerFactory make;
                    {
                        std::lock_guard factoryLock(FactoryMutex);
                        make = Factory;
                    }
                    if (make) state.Previewer = make();
                }
                shown = state.Previewer && state.Previewer->PreviewFrame(bitmap, frame, Pts);
            });
        } else {
            Log(AV_LOG_ERROR, "Cannot initialize the toRGB conversion context");
        }
        if (!shown) flags &= ~pfPreview;
        LastPreviewTime = now;
    }

    PreviewFlags = flags;
    if ((oldFlags & pfPreview) && !(flags & pfPreview)) state.FreePreviewer();
}

}  // namespace tessera
