// Player core: the reader thread, the packet queues' feeding, the video decoder thread and audio
// decoding in SDL's audio callback.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <cstring>

#include "CodecLock.h"
#include "EntryPoints.h"
#include "FFUtils.h"
#include "FFmpegLogger.h"
#include "MainThread.h"
#include "Player.h"
#include "PlayerEvents.h"
#include "UnicodeProtocol.h"

namespace tessera {
namespace {

double WallClockSeconds() { return double(ff::av_gettime_relative()) / 1000000.0; }

int InterruptCallback(void* Data) { return static_cast<TPlaybackState*>(Data)->AbortRequest.load() == 1; }

}  // namespace

bool TCustomPlayer::StreamOpen(const std::string& FileName) {
    auto* state = new (std::nothrow) TPlaybackState;
    if (!state) {
        Fail("av_mallocz() failed.");
        return false;
    }
    state->LibraryUse = std::make_unique<TLibraryUse>(PlayerLibraries);
    state->Player = this;
    state->FileName = FileName;
    state->DisplayLeft = state->DisplayTop = 0;
    state->PictureMutex = ff::SDL_CreateMutex();
    state->PictureCond = ff::SDL_CreateCond();
    ScheduleRefresh(*state, 40);
    {
        std::lock_guard lock(StateLock_);
        OpeningState_ = state;
    }
    state->ReaderThread = ff::SDL_CreateThread(ReaderThreadEntry, "player reader", state);
    if (!state->ReaderThread) {
        Fail("SDL_CreateThread() failed.");
        {
            std::lock_guard lock(StateLock_);
            OpeningState_ = nullptr;
        }
        ff::SDL_DestroyMutex(state->PictureMutex);
        ff::SDL_DestroyCond(state->PictureCond);
        delete state;
        return false;
    }
    const bool onMain = IsMainThread();
    while (state->OpenStatus == 0) {
        if (onMain) ProcessMainThreadCalls();
        ff::SDL_Delay(10);
    }
    {
        std::lock_guard lock(StateLock_);
        OpeningState_ = nullptr;
        if (state->OpenStatus == 1) {
            CurrentState_ = state;
            return true;
        }
    }
    // Opening failed: the reader cleans up and ends.
    ff::SDL_WaitThread(state->ReaderThread, nullptr);
    ff::SDL_DestroyMutex(state->PictureMutex);
    ff::SDL_DestroyCond(state->PictureCond);
    delete state;
    PerFileReset();
    return false;
}

void TCustomPlayer::StreamClose(TPlaybackState* State) {
    State->AbortRequest = 1;
    ff::SDL_WaitThread(State->ReaderThread, nullptr);
    State->ReaderThread = nullptr;
    State->Picture.Overlay.clear();
    ff::SDL_DestroyMutex(State->PictureMutex);
    ff::SDL_DestroyCond(State->PictureCond);
    State->PictureMutex = nullptr;
    State->PictureCond = nullptr;
    State->Scaler.reset();
}

int TCustomPlayer::ReaderThreadEntry(void* Data) {
    auto* state = static_cast<TPlaybackState*>(Data);
    state->Player->ReaderThread(*state);
    return 0;
}

void TCustomPlayer::ReaderThread(TPlaybackState& S) {
    bool failed = true;
    bool eof = false;
    const TPacketPtr packetOwner = MakePacket();
    AVPacket* const packet = packetOwner.get();
    S.AudioStreamIndex = S.VideoStreamIndex = S.SubtitleStreamIndex = -1;

    S.FormatContext.reset(ff::avformat_alloc_context());
    if (!packet || !S.FormatContext) {
        Fail(OpenErrorText(S.FileName, AVERROR(ENOMEM)));
        goto cleanup;
    }
    // The library's blocking calls give up once the state is aborted.
    S.FormatContext->interrupt_callback.callback = InterruptCallback;
    S.FormatContext->interrupt_callback.opaque = &S;
    {
        TDictionaryPtr options;
        if (FrameWidth > 0 && FrameHeight > 0)
            ff::av_dict_set(TLibraryOut(options), "video_size",
                            (std::to_string(FrameWidth) + "x" + std::to_string(FrameHeight)).c_str(), 0);
        ff::av_dict_set(TLibraryOut(options), "framerate", "25", 0);
        const std::string libraryName = ToLibraryFileName(S.FileName);
        const int result =
            ff::avformat_open_input(TLibraryOut(S.FormatContext), libraryName.c_str(), nullptr, TLibraryOut(options));
        if (result < 0) {
            // The open call has freed the context (and left the owner empty).
            Fail(OpenErrorText(S.FileName, ClassifyOpenError(libraryName, result)));
            goto cleanup;
        }
    }
    if (ff::avformat_find_stream_info(S.FormatContext.get(), nullptr) < 0) {
        Fail(S.FileName + ": could not find codec parameters");
        goto cleanup;
    }
    if (S.FormatContext->pb) S.FormatContext->pb->eof_reached = 0;
    {
        const std::string format = S.FormatContext->iformat ? S.FormatContext->iformat->name : "";
        S.IsImageSequence = format == "image2";
        S.IsCaptureDevice = format == "vfwcap" || format == "video4linux2,v4l2";
    }

    {
        int audioIndex = -1, videoIndex = -1;
        for (unsigned i = 0; i < S.FormatContext->nb_streams; ++i) {
            AVStream* stream = S.FormatContext->streams[i];
            stream->discard = AVDISCARD_ALL;
            switch (stream->codecpar->codec_type) {
                case AVMEDIA_TYPE_AUDIO:
                    if (AudioCounter_ >= 0 && !DisableAudio) {
                        if (AudioCounter_ == 0) audioIndex = int(i);
                        --AudioCounter_;
                    }
                    break;
                case AVMEDIA_TYPE_VIDEO:
                    if (VideoCounter_ >= 0 && !DisableVideo) {
                        if (VideoCounter_ == 0) videoIndex = int(i);
                        --VideoCounter_;
                    }
                    break;
                case AVMEDIA_TYPE_SUBTITLE:
                    // Subtitles are not shown; the counter starts below 0, so none is chosen.
                    if (SubtitleCounter_ >= 0 && !DisableVideo) --SubtitleCounter_;
                    break;
                default: break;
            }
        }
        if (audioIndex >= 0) StreamComponentOpen(S, audioIndex);
        if (videoIndex >= 0) StreamComponentOpen(S, videoIndex);
        if (S.VideoStreamIndex < 0 && !DisableDisplay) S.ShowWaveform = true;
    }
    if (S.VideoStreamIndex < 0 && S.AudioStreamIndex < 0) {
        Fail(S.FileName + ": could not open codecs, no stream to play.");
        goto cleanup;
    }

    failed = false;
    S.OpenStatus = 1;
    while (!S.AbortRequest) {
        if (S.Paused != S.LastPaused) {
            S.LastPaused = S.Paused;
            if (S.LastPaused)
                ff::av_read_pause(S.FormatContext.get());
            else
                ff::av_read_play(S.FormatContext.get());
        }
        if (S.SeekRequest) {
            const int64_t target = S.SeekPos;
            const int64_t lower = S.SeekRel > 0 ? target - S.SeekRel + 2 : INT64_MIN;
            const int64_t upper = S.SeekRel < 0 ? target - S.SeekRel - 2 : INT64_MAX;
            if (ff::avformat_seek_file(S.FormatContext.get(), -1, lower, target, upper, S.SeekFlags) < 0) {
                Report(S.FileName + ": error while seeking");
            } else {
                if (S.AudioStreamIndex >= 0) {
                    S.AudioQueue.Flush();
                    S.AudioQueue.PutFlush();
                }
                if (S.VideoStreamIndex >= 0) {
                    S.VideoQueue.Flush();
                    S.VideoQueue.PutFlush();
                }
            }
            S.EndReported = false;
            S.SeekRequest = 0;
            eof = false;
        }
        if (S.AudioQueue.ByteSize > AudioQueueLimit || S.VideoQueue.ByteSize > VideoQueueLimit) {
            ff::SDL_Delay(10);
            continue;
        }
        // (The end is taken from the read call only: the I/O layer reaches its end while the demuxer
        // still holds packets.)
        if (eof) {
            if (S.VideoStreamIndex >= 0) {
                // An empty packet makes the decoder release the pictures it still holds.
                ff::av_packet_unref(packet);
                packet->stream_index = S.VideoStreamIndex;
                S.VideoQueue.Put(packet);
            }
            ff::SDL_Delay(10);
            continue;
        }
        S.InRead = 1;
        const int result = ff::av_read_frame(S.FormatContext.get(), packet);
        S.InRead = 0;
        if (result < 0) {
            if (!S.IsImageSequence && !S.EndReported) {
                S.EndReported = true;
                Report(S.FileName + ": error or end of file");
            }
            if (result == AVERROR_EOF) eof = true;
            if (S.FormatContext->pb && S.FormatContext->pb->error && result != AVERROR_EOF &&
                result != AVERROR_EXIT)
                break;
            if (result != AVERROR_EOF) ff::SDL_Delay(100);
            continue;
        }
        if (packet->stream_index == S.AudioStreamIndex)
            S.AudioQueue.Put(packet);
        else if (packet->stream_index == S.VideoStreamIndex)
            S.VideoQueue.Put(packet);
        else
            ff::av_packet_unref(packet);
    }
    while (!S.AbortRequest) ff::SDL_Delay(100);

cleanup:
    if (S.OpenStatus != 1) S.OpenStatus = -1;
    if (S.AudioStreamIndex >= 0) StreamComponentClose(S, S.AudioStreamIndex);
    if (S.VideoStreamIndex >= 0) StreamComponentClose(S, S.VideoStreamIndex);
    S.FormatContext.reset();
    if (failed) PostEvent(QuitEventOffset, &S);
    if (S.OpenStatus == -1) S.OpenStatus = -2;
}

int TCustomPlayer::StreamComponentOpen(TPlaybackState& S, int Index) {
    if (Index < 0 || Index >= int(S.FormatContext->nb_streams)) return -1;
    AVStream* stream = S.FormatContext->streams[Index];
    const AVCodecParameters* par = stream->codecpar;
    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    TCodecContextPtr owner(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
    AVCodecContext* const context = owner.get();
    bool opened = false;
    if (context && ff::avcodec_parameters_to_context(context, par) >= 0) {
        context->pkt_timebase = stream->time_base;
        // The decoder settings: bug work-arounds, careful error recognition and full concealment are
        // today's defaults; one decoding thread keeps the picture queue's pacing.
        context->workaround_bugs = FF_BUG_AUTODETECT;
        context->error_concealment = 3;
        context->lowres = 0;
        context->thread_count = 1;
        TCodecLockGuard lock(CodecLock());
        opened = ff::avcodec_open2(context, codec, nullptr) >= 0;
    }
    if (!opened) {
        Report("avcodec_open() failed.");
        return -1;
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        const int channels = par->ch_layout.nb_channels == 1 || par->ch_layout.nb_channels == 2
                                 ? par->ch_layout.nb_channels : 2;
        SDL_AudioSpec wanted{}, obtained{};
        wanted.freq = par->sample_rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = Uint8(channels);
        wanted.silence = 0;
        wanted.samples = SdlAudioBufferSamples;
        wanted.callback = AudioCallback;
        wanted.userdata = &S;
        S.AudioDevice = ff::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (S.AudioDevice == 0) {
            Report(std::string("SDL_OpenAudio() failed: ") + ff::SDL_GetError());
            return -1;
        }
        S.AudioHwBufferSize = int(obtained.size);
        S.AudioRate = obtained.freq;
        S.AudioChannels = obtained.channels;
        S.AudioSourceFormat = AV_SAMPLE_FMT_S16;
    }
    stream->discard = AVDISCARD_DEFAULT;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        S.VideoStreamIndex = Index;
        S.VideoStream = stream;
        S.VideoCodec = owner.release();  // closed by StreamComponentClose
        S.FrameTimer = WallClockSeconds();
        S.FrameLastDelay = InitialFrameDelay;
        S.VideoCurrentPtsTime = ff::av_gettime_relative();
        S.VideoQueue.Init();
        S.VideoThread = ff::SDL_CreateThread(VideoThreadEntry, "player video", &S);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        S.AudioStreamIndex = Index;
        S.AudioStream = stream;
        S.AudioCodec = owner.release();  // closed by StreamComponentClose
        S.AudioDurationUs = stream->duration == AV_NOPTS_VALUE
                                ? -1 : ff::av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
        S.AudioDecodeBuffer.assign(AudioDecodeBufferSize, 0);
        S.SampleArray.assign(SampleArraySize, 0);
        S.AudioFrame = MakeFrame();
        S.AudioDataSize = S.AudioDataIndex = 0;
        S.AudioPacketSent = false;
        S.AudioQueue.Init();
        ff::SDL_PauseAudioDevice(S.AudioDevice, 0);
    } else {
        return -1;
    }
    return 0;
}

void TCustomPlayer::StreamComponentClose(TPlaybackState& S, int Index) {
    if (Index < 0 || Index >= int(S.FormatContext->nb_streams)) return;
    AVStream* stream = S.FormatContext->streams[Index];
    AVCodecContext* context = nullptr;
    if (Index == S.VideoStreamIndex) {
        S.VideoQueue.Abort();
        // Wake a video thread that waits for the picture slot.
        ff::SDL_LockMutex(S.PictureMutex);
        ff::SDL_CondSignal(S.PictureCond);
        ff::SDL_UnlockMutex(S.PictureMutex);
        if (S.VideoThread) ff::SDL_WaitThread(S.VideoThread, nullptr);
        S.VideoThread = nullptr;
        S.VideoQueue.End();
        context = S.VideoCodec;
        S.VideoCodec = nullptr;
        S.VideoStreamIndex = -1;
        S.VideoStream = nullptr;
    } else if (Index == S.AudioStreamIndex) {
        S.AudioQueue.Abort();
        ff::SDL_CloseAudioDevice(S.AudioDevice);  // returns once the callback has finished
        S.AudioDevice = 0;
        S.AudioQueue.End();
        S.AudioConverter.reset();
        ff::av_channel_layout_uninit(&S.AudioSourceLayout);
        S.AudioFrame.reset();
        context = S.AudioCodec;
        S.AudioCodec = nullptr;
        S.AudioStreamIndex = -1;
        S.AudioStream = nullptr;
        S.AudioDurationUs = -1;
    }
    stream->discard = AVDISCARD_ALL;
    if (context) {
        TCodecLockGuard lock(CodecLock());
        ff::avcodec_free_context(&context);
    }
}

// ---- video thread -----------------------------------------------------------------------------

int TCustomPlayer::VideoThreadEntry(void* Data) {
    auto* state = static_cast<TPlaybackState*>(Data);
    state->Player->VideoThread(*state);
    return 0;
}

void TCustomPlayer::VideoThread(TPlaybackState& S) {
    const TFramePtr frameOwner = MakeFrame();
    const TPacketPtr packetOwner = MakePacket();
    AVFrame* const frame = frameOwner.get();
    AVPacket* const packet = packetOwner.get();
    bool drained = false;
    const double timeBase = av_q2d(S.VideoStream->time_base);
    while (frame && packet) {
        while (S.Paused && !S.VideoQueue.AbortRequest) ff::SDL_Delay(10);
        bool isFlush = false;
        if (S.VideoQueue.Get(packet, true, isFlush) < 0) break;
        if (isFlush) {
            ff::avcodec_flush_buffers(S.VideoCodec);
            drained = false;
            continue;
        }
        int sent;
        if (!packet->data && packet->size == 0) {
            // End of file: drain once; further empty packets have nothing left to release.
            if (drained) continue;
            drained = true;
            sent = ff::avcodec_send_packet(S.VideoCodec, nullptr);
        } else {
            sent = ff::avcodec_send_packet(S.VideoCodec, packet);
        }
        ff::av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR_EOF) continue;  // a damaged packet: go on with the next
        bool stop = false;
        while (ff::avcodec_receive_frame(S.VideoCodec, frame) == 0) {
            const int64_t ts = frame->best_effort_timestamp;
            const double pts = ts == AV_NOPTS_VALUE ? 0.0 : double(ts) * timeBase;
            const int result = OutputPicture(S, frame, pts);
            ff::av_frame_unref(frame);
            if (result < 0) {
                stop = true;
                break;
            }
        }
        if (stop) break;
    }
}

int TCustomPlayer::OutputPicture(TPlaybackState& S, AVFrame* Frame, double Pts) {
    if (Pts != 0)
        S.VideoClock = Pts;
    else
        Pts = S.VideoClock;
    AVRational rate = S.VideoStream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = S.VideoStream->r_frame_rate;
    double frameDelay = rate.num > 0 && rate.den > 0 ? double(rate.den) / rate.num : InitialFrameDelay;
    frameDelay += Frame->repeat_pict * (frameDelay * 0.5);
    S.VideoClock += frameDelay;
    return QueuePicture(S, Frame, Pts);
}

int TCustomPlayer::QueuePicture(TPlaybackState& S, AVFrame* Frame, double Pts) {
    TVideoPicture& vp = S.Picture;
    ff::SDL_LockMutex(S.PictureMutex);
    while (S.PictureCount >= 1 && !S.VideoQueue.AbortRequest) ff::SDL_CondWait(S.PictureCond, S.PictureMutex);
    ff::SDL_UnlockMutex(S.PictureMutex);
    if (S.VideoQueue.AbortRequest) return -1;

    if (vp.Overlay.empty() || vp.Width != Frame->width || vp.Height != Frame->height) {
        // The overlay is made on the play thread, which is the only one that draws.
        ff::SDL_LockMutex(S.PictureMutex);
        vp.Allocated = 0;
        vp.WantedWidth = Frame->width;
        vp.WantedHeight = Frame->height;
        ff::SDL_UnlockMutex(S.PictureMutex);
        PostEvent(AllocEventOffset, &S);
        ff::SDL_LockMutex(S.PictureMutex);
        while (!vp.Allocated && !S.VideoQueue.AbortRequest) ff::SDL_CondWait(S.PictureCond, S.PictureMutex);
        ff::SDL_UnlockMutex(S.PictureMutex);
        if (S.VideoQueue.AbortRequest || vp.Overlay.empty()) return -1;
    }

    if (!HookPicture(S, Frame, Pts)) {
        // The cached-context call frees the context it is given when it makes a new one.
        S.Scaler.reset(ff::sws_getCachedContext(S.Scaler.release(), Frame->width, Frame->height,
                                                AVPixelFormat(Frame->format), vp.Width, vp.Height, AV_PIX_FMT_BGRA,
                                                SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!S.Scaler) {
            Report("Cannot initialize the conversion context.");
            return -1;
        }
        uint8_t* dst[4] = {vp.Overlay.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {vp.Stride, 0, 0, 0};
        ff::sws_scale(S.Scaler.get(), Frame->data, Frame->linesize, 0, Frame->height, dst, dstStride);
    }
    vp.Pts = Pts;
    S.PictureWriteIndex = 0;  // the queue holds one picture
    ff::SDL_LockMutex(S.PictureMutex);
    ++S.PictureCount;
    ff::SDL_UnlockMutex(S.PictureMutex);
    return 0;
}

bool TCustomPlayer::HookPicture(TPlaybackState& S, AVFrame* Frame, double Pts) {
    if (!Hook || !OnHook) return false;
    TVideoPicture& vp = S.Picture;
    if (!FrameToBitmap(HookConverter_, Frame, AVPixelFormat(Frame->format), Frame->height, Frame->width)) {
        Report("Cannot initialize the toRGB conversion context");
        return false;
    }
    TBitmap24& bitmap = *HookConverter_.Bitmap;
    try {
        OnHook(this, bitmap, int64_t(llround(Pts * 1000000.0)) - S.StartTimeUs);
    } catch (const std::exception& e) {
        Report(std::string("Error occurs OnHook: ") + e.what());
        return false;
    }
    // What the handler drew is what gets shown.
    FromHookScaler_.reset(ff::sws_getCachedContext(FromHookScaler_.release(), bitmap.Width(), bitmap.Height(),
                                                   AV_PIX_FMT_BGR24, vp.Width, vp.Height, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                                   nullptr, nullptr, nullptr));
    if (!FromHookScaler_) {
        Report("Cannot initialize the fromRGB conversion context");
        return false;
    }
    const uint8_t* src[4] = {bitmap.ScanLine(0), nullptr, nullptr, nullptr};
    int srcStride[4] = {bitmap.Stride(), 0, 0, 0};
    uint8_t* dst[4] = {vp.Overlay.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {vp.Stride, 0, 0, 0};
    ff::sws_scale(FromHookScaler_.get(), src, srcStride, 0, bitmap.Height(), dst, dstStride);
    return true;
}

// ---- audio ----------------------------------------------------------------------------------

int TCustomPlayer::DecodeAudioChunk(TPlaybackState& S) {
    TPacketPtr packetOwner;  // made when the first packet is needed
    int result = -1;
    for (;;) {
        if (S.AudioPacketSent) {
            const int received = ff::avcodec_receive_frame(S.AudioCodec, S.AudioFrame.get());
            if (received == 0) {
                AVFrame* frame = S.AudioFrame.get();
                if (frame->format != S.AudioSourceFormat || frame->sample_rate != S.AudioSourceRate ||
                    ff::av_channel_layout_compare(&frame->ch_layout, &S.AudioSourceLayout) != 0 ||
                    !S.AudioConverter) {
                    S.AudioConverter.reset();
                    AVChannelLayout outLayout{};
                    ff::av_channel_layout_default(&outLayout, S.AudioChannels);
                    TResamplerPtr converter;
                    const int made = ff::swr_alloc_set_opts2(
                        TLibraryOut(converter), &outLayout, AV_SAMPLE_FMT_S16, S.AudioRate, &frame->ch_layout,
                        AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                    if (made < 0 || ff::swr_init(converter.get()) < 0) {
                        const char* from = ff::av_get_sample_fmt_name(AVSampleFormat(frame->format));
                        Report(std::string("Cannot convert ") + (from ? from : "?") + " sample format to " +
                               ff::av_get_sample_fmt_name(AV_SAMPLE_FMT_S16) + " sample format");
                        ff::av_frame_unref(frame);
                        S.AudioSourceRate = 0;  // try again with the next frame
                        continue;
                    }
                    S.AudioConverter = std::move(converter);
                    S.AudioSourceFormat = frame->format;
                    S.AudioSourceRate = frame->sample_rate;
                    ff::av_channel_layout_uninit(&S.AudioSourceLayout);
                    ff::av_channel_layout_copy(&S.AudioSourceLayout, &frame->ch_layout);
                }
                uint8_t* out[1] = {S.AudioDecodeBuffer.data()};
                const int capacity = AudioDecodeBufferSize / (2 * S.AudioChannels);
                const int samples =
                    ff::swr_convert(S.AudioConverter.get(), out, capacity,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                const int64_t pts = frame->best_effort_timestamp;
                ff::av_frame_unref(frame);
                if (samples < 0) {
                    Report("av_audio_convert() failed");
                    continue;
                }
                if (samples == 0) continue;
                if (pts != AV_NOPTS_VALUE) S.AudioClock = double(pts) * av_q2d(S.AudioStream->time_base);
                const int size = samples * 2 * S.AudioChannels;
                S.AudioClock += double(size) / (2.0 * S.AudioChannels * S.AudioRate);
                S.AudioData = S.AudioDecodeBuffer.data();
                result = size;
                break;
            }
            if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
                LogMessage(this, llInfo, "avcodec_decode_audio2() failed");
            S.AudioPacketSent = false;
        }
        if (S.Paused || S.AudioQueue.AbortRequest) break;
        if (!packetOwner) packetOwner = MakePacket();
        AVPacket* const packet = packetOwner.get();
        bool isFlush = false;
        if (!packet || S.AudioQueue.Get(packet, false, isFlush) <= 0) break;
        if (isFlush) {
            ff::avcodec_flush_buffers(S.AudioCodec);
            continue;
        }
        const int sent = ff::avcodec_send_packet(S.AudioCodec, packet);
        ff::av_packet_unref(packet);
        if (sent < 0)
            LogMessage(this, llInfo, "avcodec_decode_audio2() failed");  // the packet is dropped
        else
            S.AudioPacketSent = true;
    }
    return result;
}

void TCustomPlayer::AudioCallback(void* Data, uint8_t* Stream, int Len) {
    auto& S = *static_cast<TPlaybackState*>(Data);
    TCustomPlayer& player = *S.Player;
    static const uint8_t silence[1024] = {};
    player.LastAudioCallbackTime_ = ff::av_gettime_relative();
    // SDL does not hand over a cleared buffer.
    std::memset(Stream, 0, size_t(Len));
    while (Len > 0) {
        if (S.AudioDataIndex >= S.AudioDataSize) {
            if (S.AudioQueue.AbortRequest) break;
            const int size = player.DecodeAudioChunk(S);
            if (size < 0) {
                S.AudioData = silence;
                S.AudioDataSize = int(sizeof silence);
            } else {
                if (S.ShowWaveform) {
                    const auto* samples = reinterpret_cast<const int16_t*>(S.AudioData);
                    int index = S.SampleArrayIndex;
                    for (int i = 0; i < size / 2; ++i) {
                        S.SampleArray[size_t(index)] = samples[i];
                        if (++index >= SampleArraySize) index = 0;
                    }
                    S.SampleArrayIndex = index;
                }
                S.AudioDataSize = size;
            }
            S.AudioDataIndex = 0;
        }
        const int n = std::min(S.AudioDataSize - S.AudioDataIndex, Len);
        if (!player.Mute_)
            ff::SDL_MixAudioFormat(Stream, S.AudioData + S.AudioDataIndex, AUDIO_S16SYS, Uint32(n),
                                   player.AudioVolume_);
        Stream += n;
        Len -= n;
        S.AudioDataIndex += n;
    }
}

// ---- pause and seek ---------------------------------------------------------------------------

void TCustomPlayer::StreamPause(TPlaybackState& S) {
    if (!S.Paused) WaitForPendingSeek(S);
    // The video clock stands still while paused: it is taken at the pause, and on resuming the frame
    // timer moves on by the time spent paused, so pictures continue without a jump.
    const int64_t now = ff::av_gettime_relative();
    if (!S.Paused) {
        S.VideoCurrentPts = GetVideoClock(S);
        S.VideoCurrentPtsTime = now;
        S.Paused = 1;
    } else {
        S.FrameTimer += double(now - S.VideoCurrentPtsTime) / 1000000.0;
        S.VideoCurrentPtsTime = now;
        S.Paused = 0;
    }
}

void TCustomPlayer::StreamSeek(TPlaybackState& S, int64_t Pos, int64_t Rel) {
    if (S.SeekRequest) return;
    S.SeekPos = Pos;
    S.SeekRel = Rel;
    S.SeekFlags = SeekFlags;
    S.SeekRequest = 1;
}

}  // namespace tessera
