// Audio and video output: sync by silence, sample dropping, drift compensation, frame duplication and
// dropping; resampling and sample-format conversion; crop, scale and pad; encoding; bit-stream filters
// and muxing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "FFmpeg.h"
#include "FFmpegEngineUtils.h"

namespace tessera {

using engine::Format;

namespace {

constexpr AVRational TimeBaseQ = {1, AV_TIME_BASE};
// The longest gap that video sync fills with copies of a picture. Variable-rate recordings pause for
// seconds at most (a still screen, a phone's slow-motion section); a longer gap is a damaged time stamp.
constexpr double MaxDuplicationSeconds = 60.0;

// Plane pointers moved to (Top, Left) of a picture in format Fmt.
bool OffsetPlanes(uint8_t* Data[4], const int Linesize[4], AVPixelFormat Fmt, int Top, int Left) {
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(Fmt);
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL))) return false;
    int steps[4] = {};
    ff::av_image_fill_max_pixsteps(steps, nullptr, desc);
    for (int p = 0; p < 4 && Data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int sh = chroma ? desc->log2_chroma_h : 0, sw = chroma ? desc->log2_chroma_w : 0;
        Data[p] += (Top >> sh) * Linesize[p] + (Left >> sw) * steps[p];
    }
    return true;
}

// Fills the pad bands of a picture of W x H (pads included) with the pad colour.
void FillPadBands(AVFrame* F, const int Color[3], int Top, int Bottom, int Left, int Right) {
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AVPixelFormat(F->format));
    if (!desc) return;
    const bool planarYuv = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
    int steps[4] = {};
    ff::av_image_fill_max_pixsteps(steps, nullptr, desc);
    for (int p = 0; p < 4 && F->data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int sh = chroma ? desc->log2_chroma_h : 0, sw = chroma ? desc->log2_chroma_w : 0;
        const int h = -((-F->height) >> sh), w = -((-F->width) >> sw);
        const int top = Top >> sh, bottom = Bottom >> sh, left = (Left >> sw) * steps[p], right = (Right >> sw) * steps[p];
        const int rowBytes = w * steps[p];
        const uint8_t value = uint8_t(planarYuv && p < 3 ? Color[p] : 0);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = F->data[p] + size_t(y) * F->linesize[p];
            if (y < top || y >= h - bottom) {
                std::memset(row, value, size_t(rowBytes));
            } else {
                if (left) std::memset(row, value, size_t(left));
                if (right) std::memset(row + rowBytes - right, value, size_t(right));
            }
        }
    }
}

}  // namespace

AVFrame* TCustomFFmpeg::PoolPicture(TOutputStream& Ost, int Width, int Height, AVPixelFormat Fmt) {
    const int size = ff::av_image_get_buffer_size(Fmt, Width, Height, 32);
    if (size <= 0) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    if (!Ost.PicturePool || Ost.PicturePoolSize != size) {
        Ost.PicturePool.reset(ff::av_buffer_pool_init(size_t(size), nullptr));
        Ost.PicturePoolSize = size;
        if (!Ost.PicturePool) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    }
    AVFrame* f = Ost.TempPicture.get();
    ff::av_frame_unref(f);
    f->buf[0] = ff::av_buffer_pool_get(Ost.PicturePool.get());
    if (!f->buf[0]) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    ff::av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, Fmt, Width, Height, 32);
    f->format = Fmt;
    f->width = Width;
    f->height = Height;
    return f;
}

void TCustomFFmpeg::ReadQualityStats(TOutputStream& Ost, const AVPacket* Packet) {
    size_t size = 0;
    const uint8_t* sd = ff::av_packet_get_side_data(Packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (!sd || size < 5) return;
    Ost.LastQuality = int(uint32_t(sd[0]) | uint32_t(sd[1]) << 8 | uint32_t(sd[2]) << 16 | uint32_t(sd[3]) << 24);
    Ost.LastPictType = sd[4];
    const int errors = size >= 6 ? sd[5] : 0;
    Ost.HasError = false;
    for (int i = 0; i < errors && i < 4 && size >= size_t(8 + 8 * (i + 1)); ++i) {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b) v |= uint64_t(sd[8 + 8 * i + b]) << (8 * b);
        Ost.LastError[i] = v;
        Ost.HasError = true;
    }
}

// ---- Audio ----

namespace {

// Samples of 48 kHz audio that DV frame Index of Output carries: 1920 a frame at 25 fps (576 lines);
// at 29.97 fps (480 lines) 8008 samples every five frames, as 1600 then four times 1602. 0 when
// Output is no DV file or its audio has another rate.
int DvFrameSamples(const AVFormatContext* Output, int SampleRate, int64_t Index) {
    if (SampleRate != 48000 || std::strcmp(Output->oformat->name, "dv") != 0) return 0;
    for (unsigned i = 0; i < Output->nb_streams; ++i) {
        const AVCodecParameters* par = Output->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (par->height == 576) return 1920;
        if (par->height == 480) return Index % 5 == 0 ? 1600 : 1602;
    }
    return 0;
}

}  // namespace

void TCustomFFmpeg::DoAudioOut(AVFormatContext* S, TOutputStream& Ost, TInputStream& Ist, uint8_t* Buf, int Size) {
    AVCodecContext* enc = Ost.Enc;
    AVCodecContext* dec = Ist.Dec;
    const int decChannels = Ist.PackedChannels > 0 ? Ist.PackedChannels : dec->ch_layout.nb_channels;
    const int decRate = Ist.PackedRate > 0 ? Ist.PackedRate : dec->sample_rate;
    const int encChannels = enc->ch_layout.nb_channels, encRate = enc->sample_rate;
    if (decChannels <= 0 || decRate <= 0 || Size <= 0) return;
    if (decChannels != encChannels) Ost.AudioResample = true;

    // The converter: packed samples of the decoder into the encoder's rate, layout and format.
    const AVSampleFormat packed = Ist.PackedFormat;
    const int pair = int(enc->sample_fmt) + 16 * int(packed) + 256 * decChannels + 4096 * decRate;
    const bool needConverter = Ost.AudioResample || enc->sample_fmt != packed;
    if (needConverter && (!Ost.Resampler || Ost.ReformatPair != pair)) {
        Ost.Resampler.reset();
        if (Ost.AudioResample && packed == AV_SAMPLE_FMT_S16 && dec->sample_fmt != AV_SAMPLE_FMT_S16 && Verbose > 0)
            Log(AV_LOG_VERBOSE, "Warning, using s16 intermediate sample format for resampling");
        AVChannelLayout inLayout{};
        if (dec->ch_layout.nb_channels == decChannels && dec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
            ff::av_channel_layout_copy(&inLayout, &dec->ch_layout);
        else
            ff::av_channel_layout_default(&inLayout, decChannels);
        int ret = ff::swr_alloc_set_opts2(TLibraryOut(Ost.Resampler), &enc->ch_layout, enc->sample_fmt, encRate,
                                          &inLayout, packed, decRate, 0, nullptr);
        ff::av_channel_layout_uninit(&inLayout);
        if (ret >= 0 && Ost.AudioResample) {
            ff::av_opt_set_int(Ost.Resampler.get(), "filter_size", 16, 0);
            ff::av_opt_set_int(Ost.Resampler.get(), "phase_shift", 10, 0);
            ff::av_opt_set_int(Ost.Resampler.get(), "linear_interp", 0, 0);
            ff::av_opt_set_double(Ost.Resampler.get(), "cutoff", 0.8, 0);
        }
        if (ret < 0 || ff::swr_init(Ost.Resampler.get()) < 0) {
            Ost.Resampler.reset();
            if (Ost.AudioResample)
                throw FFmpegException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", decChannels,
                                             decRate, encChannels, encRate));
            throw FFmpegException(Format("Cannot convert %s sample format to %s sample format",
                                         ff::av_get_sample_fmt_name(packed),
                                         ff::av_get_sample_fmt_name(enc->sample_fmt)));
        }
        Ost.ReformatPair = pair;
    }

    // Sync.
    const int frameBytes = (packed == AV_SAMPLE_FMT_FLT ? 4 : 2) * decChannels;
    const double ipts = double(Ost.SyncStream->Pts - StartTime) / 1000000.0;
    // Samples still to reach the encoder ahead of this block: the FIFO's and those the resampler
    // holds back. Left out, every block would start later than the last one ended, and a muxer that
    // pairs audio with video by count (DV) would run out of audio.
    const int64_t heldSamples = (Ost.Fifo ? ff::av_audio_fifo_size(Ost.Fifo) : 0) +
                                (Ost.Resampler ? ff::swr_get_delay(Ost.Resampler.get(), encRate) : 0);
    if (AudioSyncMethod) {
        const double delta = ipts * encRate - double(Ost.SyncOpts) - double(heldSamples);
        const double idelta = delta * decRate / encRate;
        int byteDelta = int(idelta) * frameBytes;
        if (std::fabs(delta) > 50) {
            if (Ist.IsStart || std::fabs(delta) > AudioDriftThreshold * encRate) {
                if (byteDelta < 0) {
                    const int drop = std::min(-byteDelta, Size);
                    Buf += drop;
                    Size -= drop;
                    if (Verbose > 2) Log(AV_LOG_VERBOSE, Format("discarding %d audio samples", int(-delta)));
                    if (Size <= 0) return;
                    Ist.IsStart = false;
                } else {
                    if (Size + byteDelta > 131072) {
                        byteDelta = std::max(0, 131072 - Size) / frameBytes * frameBytes;
                    } else {
                        Ist.IsStart = false;
                    }
                    if (byteDelta > 0) {
                        if (SilenceBuf.size() < size_t(Size + byteDelta)) SilenceBuf.resize(size_t(Size + byteDelta));
                        std::memset(SilenceBuf.data(), 0, size_t(byteDelta));
                        std::memcpy(SilenceBuf.data() + byteDelta, Buf, size_t(Size));
                        Buf = SilenceBuf.data();
                        Size += byteDelta;
                    }
                    if (Verbose > 2) Log(AV_LOG_VERBOSE, Format("adding %d audio samples of silence", int(delta)));
                }
            } else if (AudioSyncMethod > 1 && Ost.Resampler) {
                int comp = std::clamp(int(delta), -AudioSyncMethod, AudioSyncMethod);
                if (Verbose > 2)
                    Log(AV_LOG_VERBOSE, Format("compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp, encRate));
                ff::swr_set_compensation(Ost.Resampler.get(), comp, encRate);
            }
        }
    } else {
        Ost.SyncOpts = std::llrint(ipts * encRate) - heldSamples;
    }

    // Conversion into the FIFO.
    const int inSamples = Size / frameBytes;
    if (inSamples <= 0) return;
    if (Ost.Resampler) {
        const int capacity = ff::swr_get_out_samples(Ost.Resampler.get(), inSamples) + 16;
        if (!Ost.ConvBuf || Ost.ConvBufSamples < capacity) {
            Ost.ConvBuf.reset(
                static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * size_t(std::max(encChannels, 8)))));
            const int want = std::max(capacity, 8192);
            if (!Ost.ConvBuf ||
                ff::av_samples_alloc(Ost.ConvBuf.get(), nullptr, encChannels, want, enc->sample_fmt, 0) < 0)
                throw FFmpegException("av_malloc failed");
            Ost.ConvBufSamples = want;
        }
        const uint8_t* in[1] = {Buf};
        int n = ff::swr_convert(Ost.Resampler.get(), Ost.ConvBuf.get(), Ost.ConvBufSamples, in, inSamples);
        if (n < 0) {
            if (ExitOnError) throw FFmpegException("av_audio_convert() failed");
            Log(AV_LOG_ERROR, "av_audio_convert() failed");
            return;
        }
        if (n > 0 && ff::av_audio_fifo_write(Ost.Fifo, reinterpret_cast<void**>(Ost.ConvBuf.get()), n) < n)
            throw FFmpegException("av_fifo_realloc2() failed");
    } else {
        void* planes[1] = {Buf};
        if (ff::av_audio_fifo_write(Ost.Fifo, planes, inSamples) < inSamples) throw FFmpegException("av_fifo_realloc2() failed");
    }
    EncodeAudioFrames(S, Ost, false);
}

void TCustomFFmpeg::SendAudioFrame(AVFormatContext* S, TOutputStream& Ost, AVFrame* Frame) {
    AVCodecContext* enc = Ost.Enc;
    if (Frame) {
        // Timestamps stay monotonic whatever the sync arithmetic says.
        int64_t pts = std::max(Ost.SyncOpts, Ost.Setup->NextAudioPts);
        Frame->pts = pts;
        Ost.Setup->NextAudioPts = pts + Frame->nb_samples;
    }
    int ret = ff::avcodec_send_frame(enc, Frame);
    if (ret < 0 && ret != AVERROR_EOF) throw FFmpegException("Audio encoding failed");
    AVPacket* pkt = Ost.Packet.get();
    for (;;) {
        ret = ff::avcodec_receive_packet(enc, pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) throw FFmpegException("Audio encoding failed");
        AudioSize += pkt->size;
        pkt->stream_index = Ost.Index;
        ff::av_packet_rescale_ts(pkt, enc->time_base, Ost.Stream->time_base);
        pkt->flags |= AV_PKT_FLAG_KEY;
        WriteFrame(S, pkt, Ost);
        ff::av_packet_unref(pkt);
    }
}

void TCustomFFmpeg::EncodeAudioFrames(AVFormatContext* S, TOutputStream& Ost, bool Flush) {
    AVCodecContext* enc = Ost.Enc;
    if (!Ost.Fifo) return;
    if (Flush && Ost.Resampler && Ost.AudioResample && Ost.ConvBuf) {
        int n = ff::swr_convert(Ost.Resampler.get(), Ost.ConvBuf.get(), Ost.ConvBufSamples, nullptr, 0);
        if (n > 0) ff::av_audio_fifo_write(Ost.Fifo, reinterpret_cast<void**>(Ost.ConvBuf.get()), n);
    }
    const bool fixed = enc->frame_size > 1 && !(enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    if (!Ost.EncFrame) Ost.EncFrame = MakeFrame();
    AVFrame* frame = Ost.EncFrame.get();
    if (!frame) throw FFmpegException("av_malloc failed");
    auto prepare = [&](int Samples) {
        if (frame->nb_samples != Samples || !frame->buf[0]) {
            ff::av_frame_unref(frame);
            frame->format = enc->sample_fmt;
            ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            frame->sample_rate = enc->sample_rate;
            frame->nb_samples = Samples;
            if (ff::av_frame_get_buffer(frame, 0) < 0) throw FFmpegException("av_malloc failed");
        } else if (ff::av_frame_make_writable(frame) < 0) {
            throw FFmpegException("av_malloc failed");
        }
    };
    if (fixed) {
        const int frameSize = enc->frame_size;
        while (ff::av_audio_fifo_size(Ost.Fifo) >= frameSize) {
            prepare(frameSize);
            ff::av_audio_fifo_read(Ost.Fifo, reinterpret_cast<void**>(frame->extended_data), frameSize);
            SendAudioFrame(S, Ost, frame);
            Ost.SyncOpts += frameSize;
        }
        const int rest = ff::av_audio_fifo_size(Ost.Fifo);
        if (Flush && rest > 0) {
            if (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
                prepare(rest);
            } else {
                prepare(frameSize);
                ff::av_samples_set_silence(frame->extended_data, 0, frameSize, enc->ch_layout.nb_channels, enc->sample_fmt);
            }
            ff::av_audio_fifo_read(Ost.Fifo, reinterpret_cast<void**>(frame->extended_data), rest);
            SendAudioFrame(S, Ost, frame);
            Ost.SyncOpts += rest;
        }
    } else if (DvFrameSamples(S, enc->sample_rate, Ost.DvAudioBlocks) > 0) {
        // A DV muxer takes each frame's samples from a FIFO of its own and miscounts when a block
        // ends inside a frame (the library then aborts the process), so each block is one frame's.
        for (;;) {
            const int want = DvFrameSamples(S, enc->sample_rate, Ost.DvAudioBlocks);
            const int n = std::min(ff::av_audio_fifo_size(Ost.Fifo), want);
            if (n <= 0 || (n < want && !Flush)) break;
            prepare(n);
            ff::av_audio_fifo_read(Ost.Fifo, reinterpret_cast<void**>(frame->extended_data), n);
            SendAudioFrame(S, Ost, frame);
            Ost.SyncOpts += n;
            ++Ost.DvAudioBlocks;
        }
    } else {
        // Encoders without a frame size take every block whole.
        const int n = ff::av_audio_fifo_size(Ost.Fifo);
        if (n > 0) {
            prepare(n);
            ff::av_audio_fifo_read(Ost.Fifo, reinterpret_cast<void**>(frame->extended_data), n);
            SendAudioFrame(S, Ost, frame);
            Ost.SyncOpts += n;
        }
    }
    if (Flush && (enc->codec->capabilities & AV_CODEC_CAP_DELAY)) SendAudioFrame(S, Ost, nullptr);
}

// ---- Video ----

void TCustomFFmpeg::ReceiveVideoPackets(AVFormatContext* S, TOutputStream& Ost, AVFrame* Picture, int& FrameSize) {
    AVCodecContext* enc = Ost.Enc;
    int ret = ff::avcodec_send_frame(enc, Picture);
    if (ret < 0 && ret != AVERROR_EOF) throw FFmpegException("Video encoding failed");
    AVPacket* pkt = Ost.Packet.get();
    for (;;) {
        ret = ff::avcodec_receive_packet(enc, pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) throw FFmpegException("Video encoding failed");
        ReadQualityStats(Ost, pkt);
        if ((PreviewFlags & 3) && Picture) {
            const int64_t pts =
                pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, enc->time_base, TimeBaseQ) : AV_NOPTS_VALUE;
            PreviewEncodedFrame(Picture, enc, pts);
        }
        FrameSize = pkt->size;
        VideoSize += pkt->size;
        pkt->stream_index = Ost.Index;
        if (pkt->duration <= 0) pkt->duration = 1;  // one frame of the encoder's time base
        ff::av_packet_rescale_ts(pkt, enc->time_base, Ost.Stream->time_base);
        if (Ost.LogFile && enc->stats_out) std::fputs(enc->stats_out, Ost.LogFile.get());
        WriteFrame(S, pkt, Ost);
        ff::av_packet_unref(pkt);
    }
    if (!Picture && Ost.LogFile && enc->stats_out) std::fputs(enc->stats_out, Ost.LogFile.get());
}

void TCustomFFmpeg::DoVideoOut(AVFormatContext* S, TOutputStream& Ost, TInputStream& Ist, AVFrame* Picture, int& FrameSize) {
    AVCodecContext* enc = Ost.Enc;
    FrameSize = 0;
    const double tb = av_q2d(enc->time_base);
    const double ipts = double(Ost.SyncStream->Pts - StartTime) / 1000000.0;

    // 1. Sync.
    int nb = 1;
    int fill = 0;  // slots before this picture's own, which show the picture before it
    if (VideoSyncMethod > 0 || (VideoSyncMethod && tb > 0.001)) {
        const double vdelta = ipts / tb - double(Ost.SyncOpts);
        if (vdelta < -1.1) {
            nb = 0;
        } else if (VideoSyncMethod == 2 || (VideoSyncMethod < 0 && (S->oformat->flags & AVFMT_VARIABLE_FPS))) {
            if (vdelta <= -0.6)
                nb = 0;
            else if (vdelta > 0.6)
                Ost.SyncOpts = std::llrint(ipts / tb);
        } else if (vdelta > 1.1 || (Ost.FillingGaps && vdelta >= 0.5)) {
            if (vdelta * tb > MaxDuplicationSeconds) {
                // A damaged time stamp, not a pause of variable-rate material: filling the gap would
                // make the task run for ages. The output follows the input time from here on.
                Log(AV_LOG_WARNING, "frame duplication too large, skipping");
                Ost.SyncOpts = std::llrint(ipts / tb);
            } else {
                // A gap (a lower rate from here on, a pause): the picture goes into the slot nearest its
                // time and the slots before it show the picture before, as a player would. Filled with
                // this picture instead, it would come early by the gap, and stay early. A picture up to
                // a slot late keeps the next slot (time stamps guessed from decoding order are often one
                // slot off) unless the source runs slower than the output since the last gap.
                fill = int(std::lrint(vdelta));
                nb = fill + 1;
                Ost.FillingGaps = true;
            }
        }
        if (vdelta < 0.5) Ost.FillingGaps = false;
        if (nb == 0) {
            ++DropFrames;
            if (Verbose > 2) Log(AV_LOG_VERBOSE, "*** drop!");
        } else if (nb > 1) {
            DupFrames += nb - 1;
            if (Verbose > 2) Log(AV_LOG_VERBOSE, Format("*** %d dup!", nb - 1));
        }
    } else {
        Ost.SyncOpts = std::llrint(ipts / tb);
    }
    // 2. Frame limit.
    nb = int(std::min<int64_t>(nb, int64_t(MaxFrames[0]) - Ost.FrameNumber));
    if (nb <= 0) return;

    // 3. Crop (without filters) by moving the plane pointers.
    uint8_t* src[4] = {Picture->data[0], Picture->data[1], Picture->data[2], Picture->data[3]};
    int srcLinesize[4] = {Picture->linesize[0], Picture->linesize[1], Picture->linesize[2], Picture->linesize[3]};
    const AVPixelFormat inFmt = AVPixelFormat(Picture->format);
    const bool filtered = Ost.Graph != nullptr;
    if (!filtered) {
        const int outW = enc->width - Ost.PadLeft - Ost.PadRight, outH = enc->height - Ost.PadTop - Ost.PadBottom;
        int cw = Picture->width - Ost.LeftBand - Ost.RightBand, ch = Picture->height - Ost.TopBand - Ost.BottomBand;
        // 5 (first half). A decoded size or format other than the one set up: the bands follow the
        // new size in proportion, and a picture that no longer fits the encoder needs the scaler.
        if (cw != Ost.ResampleWidth || ch != Ost.ResampleHeight || inFmt != Ost.ResamplePixFmt) {
            if (Ost.ResamplePixFmt != AV_PIX_FMT_NONE) {
                Log(AV_LOG_QUIET, Format("Input Stream #%d.%d frame size changed to %dx%d, %s", Ist.FileIndex, Ist.Index,
                                         Picture->width, Picture->height, ff::av_get_pix_fmt_name(inFmt)));
                if (Ost.InitialWidth > 0 && Ost.InitialHeight > 0) {
                    Ost.TopBand = (Ost.InitialTopBand * Picture->height / Ost.InitialHeight) & ~1;
                    Ost.BottomBand = (Ost.InitialBottomBand * Picture->height / Ost.InitialHeight) & ~1;
                    Ost.LeftBand = (Ost.InitialLeftBand * Picture->width / Ost.InitialWidth) & ~1;
                    Ost.RightBand = (Ost.InitialRightBand * Picture->width / Ost.InitialWidth) & ~1;
                }
                cw = Picture->width - Ost.LeftBand - Ost.RightBand;
                ch = Picture->height - Ost.TopBand - Ost.BottomBand;
            }
            Ost.ResampleWidth = cw;
            Ost.ResampleHeight = ch;
            Ost.ResamplePixFmt = inFmt;
            Ost.Scaler.reset();
            if (cw != outW || ch != outH || inFmt != enc->pix_fmt) Ost.VideoResample = true;
        }
        if (Ost.VideoResample && !Ost.Scaler) {
            int64_t flags = SwsFlags;
            if (OptionContexts.ScalerContext)
                ff::av_opt_get_int(OptionContexts.ScalerContext.get(), "sws_flags", 0, &flags);
            if (cw > 0 && ch > 0)
                Ost.Scaler.reset(
                    ff::sws_getContext(cw, ch, inFmt, outW, outH, enc->pix_fmt, int(flags), nullptr, nullptr, nullptr));
            if (!Ost.Scaler) throw FFmpegException("Cannot get resampling context");
        }
        if (Ost.VideoCrop && !OffsetPlanes(src, srcLinesize, inFmt, Ost.TopBand, Ost.LeftBand)) {
            if (ExitOnError) throw FFmpegException("error cropping picture");
            Log(AV_LOG_ERROR, "error cropping picture");
            return;
        }
    }

    // 4-6. Scale and pad into a picture of the encoder's size.
    AVFrame* source = Picture;
    bool cropOnly = false;
    if ((Ost.VideoResample && !filtered) || Ost.VideoPad) {
        AVFrame* target = PoolPicture(Ost, enc->width, enc->height, enc->pix_fmt);
        uint8_t* dst[4] = {target->data[0], target->data[1], target->data[2], target->data[3]};
        if (Ost.VideoPad && !OffsetPlanes(dst, target->linesize, enc->pix_fmt, Ost.PadTop, Ost.PadLeft)) {
            if (ExitOnError) throw FFmpegException("error padding picture");
            Log(AV_LOG_ERROR, "error padding picture");
            return;
        }
        if (Ost.VideoResample && !filtered) {
            ff::sws_scale(Ost.Scaler.get(), src, srcLinesize, 0, Ost.ResampleHeight, dst, target->linesize);
        } else {
            const int w = enc->width - Ost.PadLeft - Ost.PadRight, h = enc->height - Ost.PadTop - Ost.PadBottom;
            ff::av_image_copy(dst, target->linesize, const_cast<const uint8_t**>(src), srcLinesize, enc->pix_fmt,
                              std::min(w, Picture->width), std::min(h, Picture->height));
        }
        if (Ost.VideoPad) FillPadBands(target, PadColor, Ost.PadTop, Ost.PadBottom, Ost.PadLeft, Ost.PadRight);
        source = target;
    } else if (Ost.VideoCrop && !filtered) {
        cropOnly = true;
    }

    // 7. Encode nb copies: the picture before this one in the fill slots (the first picture fills
    // them itself), then this one.
    const bool earlierKept = Ost.LastPicture && Ost.LastPicture->buf[0];
    for (int i = 0; i < nb && !Stopped; ++i) {
        if (i > 0) PauseSafePoint();
        AVFrame* f = Ost.EncFrame.get();
        ff::av_frame_unref(f);
        if (i < fill && earlierKept) {
            if (ff::av_frame_ref(f, Ost.LastPicture.get()) < 0) throw FFmpegException("Video encoding failed");
        } else {
            if (ff::av_frame_ref(f, source) < 0) throw FFmpegException("Video encoding failed");
            if (cropOnly) {
                for (int p = 0; p < 4; ++p) f->data[p] = src[p];
                f->width = enc->width;
                f->height = enc->height;
            }
            if (i == nb - 1) {
                if (!Ost.LastPicture) Ost.LastPicture = MakeFrame();
                if (!Ost.LastPicture) throw FFmpegException("Video encoding failed");
                ff::av_frame_unref(Ost.LastPicture.get());
                if (ff::av_frame_ref(Ost.LastPicture.get(), f) < 0) throw FFmpegException("Video encoding failed");
            }
        }
        f->interlaced_frame = Ost.Deinterlaced ? 0 : Picture->interlaced_frame;
        if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
            f->top_field_first = TopFieldFirst == -1 ? Picture->top_field_first : TopFieldFirst;
        f->quality = int(std::lrint(SameQuality ? Ist.Quality : Ost.Setup->Quality));
        if (!METhreshold) f->pict_type = AV_PICTURE_TYPE_NONE;
        f->pts = Ost.SyncOpts;
        f->sample_aspect_ratio = enc->sample_aspect_ratio;
        ReceiveVideoPackets(S, Ost, f, FrameSize);
        ff::av_frame_unref(f);
        Ost.SyncOpts++;
        Ost.FrameNumber++;
    }
}

// ---- Subtitles ----

void TCustomFFmpeg::DoSubtitleOut(AVFormatContext* S, TOutputStream& Ost, TInputStream& Ist, AVSubtitle* Sub, int64_t Pts) {
    if (Pts == AV_NOPTS_VALUE) {
        if (ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
        Log(AV_LOG_ERROR, "Subtitle packets must have a pts");
        return;
    }
    AVCodecContext* enc = Ost.Enc;
    if (SubtitleOut.size() < 1048576) SubtitleOut.resize(1048576);
    const int count = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    const unsigned rects = Sub->num_rects;
    for (int i = 0; i < count; ++i) {
        // Output time: the output's start time is cut off, as for audio and video.
        const int64_t subPts =
            ff::av_rescale_q(Pts, Ist.Stream->time_base, TimeBaseQ) + int64_t(Sub->start_display_time) * 1000 - StartTime;
        Sub->pts = subPts;
        Sub->end_display_time -= Sub->start_display_time;
        Sub->start_display_time = 0;
        if (i == 1) Sub->num_rects = 0;  // the second DVB packet clears the display
        int size = ff::avcodec_encode_subtitle(enc, SubtitleOut.data(), int(SubtitleOut.size()), Sub);
        if (i == 1) Sub->num_rects = rects;
        if (size < 0) throw FFmpegException("Subtitle encoding failed");
        AVPacket* pkt = Ost.Packet.get();
        if (ff::av_new_packet(pkt, size) < 0) throw FFmpegException("Subtitle encoding failed");
        std::memcpy(pkt->data, SubtitleOut.data(), size_t(size));
        pkt->stream_index = Ost.Index;
        const AVRational stb = Ost.Stream->time_base;
        pkt->pts = ff::av_rescale_q(subPts, TimeBaseQ, stb);
        if (count == 2)
            pkt->pts += ff::av_rescale_q(i == 0 ? Sub->start_display_time : Sub->end_display_time, AVRational{1, 1000}, stb);
        pkt->dts = pkt->pts;
        pkt->duration = ff::av_rescale_q(Sub->end_display_time, AVRational{1, 1000}, stb);
        WriteFrame(S, pkt, Ost);
        ff::av_packet_unref(pkt);
    }
}

void TCustomFFmpeg::DoVideoStats(AVFormatContext*, TOutputStream& Ost, int FrameSize) {
    if (!VStatsFile) {
        VStatsFile.reset(std::fopen(VStatsFileName.c_str(), "w"));
        if (!VStatsFile) throw FFmpegException("fopen fail: " + VStatsFileName);
    }
    AVCodecContext* enc = Ost.Enc;
    if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
    std::string line = Format("frame= %5d q= %2.1f ", Ost.FrameNumber, double(Ost.LastQuality) / FF_QP2LAMBDA);
    if (DoPSNR && Ost.HasError)
        line += Format("PSNR= %6.2f ",
                       -10.0 * std::log10(double(Ost.LastError[0]) / (double(enc->width) * enc->height * 255.0 * 255.0)));
    line += Format("f_size= %6d ", FrameSize);
    double ti = double(Ost.SyncOpts) * av_q2d(enc->time_base);
    if (ti < 0.01) ti = 0.01;
    const double bitrate = FrameSize * 8 / av_q2d(enc->time_base) / 1000.0;
    const double avgBitrate = double(VideoSize) * 8 / ti / 1000.0;
    line += Format("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", double(VideoSize) / 1024, ti,
                   bitrate, avgBitrate);
    char type = ff::av_get_picture_type_char(AVPictureType(Ost.LastPictType));
    line += Format("type= %c\n", type);
    std::fputs(line.c_str(), VStatsFile.get());
}

// ---- Muxing ----

void TCustomFFmpeg::WriteFrame(AVFormatContext* S, AVPacket* Packet, TOutputStream& Ost) { FilterPacket(S, Packet, Ost, 0); }

void TCustomFFmpeg::FlushBitstreamFilters(AVFormatContext* S, TOutputStream& Ost) {
    if (!Ost.Setup->Bsfs.empty()) FilterPacket(S, nullptr, Ost, 0);
}

void TCustomFFmpeg::FilterPacket(AVFormatContext* S, AVPacket* Packet, TOutputStream& Ost, size_t Filter) {
    TOutputStreamSetup& setup = *Ost.Setup;
    if (Filter >= setup.Bsfs.size()) {
        if (Packet) MuxPacket(S, Packet, Ost);
        return;
    }
    AVBSFContext* bsf = setup.Bsfs[Filter].get();
    auto failed = [&](int Code) {
        const std::string message =
            Format("%s failed for stream %d, codec %s: %s", bsf->filter->name, Ost.Index,
                   Ost.EncodingNeeded && Ost.Encoder ? Ost.Encoder->name : "copy", engine::LibraryErrorText(Code).c_str());
        if (ExitOnError) throw FFmpegException(message);
        Log(AV_LOG_ERROR, message);
    };
    if (setup.BsfPackets.size() < 2 * setup.Bsfs.size()) setup.BsfPackets.resize(2 * setup.Bsfs.size());
    for (size_t k : {2 * Filter, 2 * Filter + 1})
        if (!setup.BsfPackets[k] && !(setup.BsfPackets[k] = MakePacket())) throw FFmpegException("av_mallocz fail");
    AVPacket* out = setup.BsfPackets[2 * Filter].get();
    AVPacket* given = setup.BsfPackets[2 * Filter + 1].get();
    // Packet == nullptr: the end of the stream, which drains the filter and then the next one.
    // Packets come and go in the stream's time base, which the muxer may have changed after the
    // filters were set up; a filter counts in its own bases.
    const AVRational streamBase = Ost.Stream->time_base;
    if (Packet) {
        if (ff::av_packet_ref(given, Packet) < 0) throw FFmpegException("av_mallocz fail");
        ff::av_packet_rescale_ts(Packet, streamBase, bsf->time_base_in);
    }
    int ret = ff::av_bsf_send_packet(bsf, Packet);
    if (ret < 0) {
        if (Packet) ff::av_packet_rescale_ts(Packet, bsf->time_base_in, streamBase);
        ff::av_packet_unref(given);
        if (Packet) failed(ret);
        FilterPacket(S, Packet, Ost, Filter + 1);  // a packet the filter refused goes on unchanged
        return;
    }
    bool gaveOut = false;
    for (;;) {
        ret = ff::av_bsf_receive_packet(bsf, out);
        if (ret == AVERROR(EAGAIN)) break;  // the filter waits for more data
        if (ret == AVERROR_EOF) {
            FilterPacket(S, nullptr, Ost, Filter + 1);
            break;
        }
        if (ret < 0) {
            failed(ret);
            // The filter failed on the packet it was given: that packet goes on unchanged.
            if (!gaveOut && given->data) FilterPacket(S, given, Ost, Filter + 1);
            break;
        }
        gaveOut = true;
        out->stream_index = Ost.Index;
        ff::av_packet_rescale_ts(out, bsf->time_base_out, streamBase);
        FilterPacket(S, out, Ost, Filter + 1);
        ff::av_packet_unref(out);
    }
    ff::av_packet_unref(given);
}

void TCustomFFmpeg::MuxPacket(AVFormatContext* S, AVPacket* Packet, TOutputStream& Ost) {
    TOutputStreamSetup& setup = *Ost.Setup;
    // Decoding time stamps must grow for the muxer, also from damaged sources.
    if (Packet->dts != AV_NOPTS_VALUE && setup.LastDts != AV_NOPTS_VALUE && !(S->oformat->flags & AVFMT_NOTIMESTAMPS) &&
        Packet->dts <= setup.LastDts) {
        const int64_t fixed = setup.LastDts + 1;
        if (Packet->pts != AV_NOPTS_VALUE && Packet->pts < fixed) Packet->pts = fixed;
        Packet->dts = fixed;
    }
    if (Packet->pts != AV_NOPTS_VALUE && Packet->dts != AV_NOPTS_VALUE && Packet->pts < Packet->dts) Packet->pts = Packet->dts;
    if (Packet->dts != AV_NOPTS_VALUE) setup.LastDts = Packet->dts;
    const int64_t at = Packet->dts != AV_NOPTS_VALUE ? Packet->dts : Packet->pts;
    if (at != AV_NOPTS_VALUE) {
        const int64_t end = at + std::max<int64_t>(Packet->duration, 0);
        if (setup.MuxedEnd == AV_NOPTS_VALUE || end > setup.MuxedEnd) setup.MuxedEnd = end;
    }
    if (Ost.FileIndex >= 0 && size_t(Ost.FileIndex) < OutputFiles.size()) {
        const AVMediaType type = Ost.Stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) ++OutputFiles[size_t(Ost.FileIndex)]->MediaPackets;
    }
    int ret = ff::av_interleaved_write_frame(S, Packet);
    // The library's own text of the write error (a full disk is no open error).
    if (ret < 0) throw FFmpegException("av_interleaved_write_frame(): " + engine::LibraryErrorText(ret));
}

}  // namespace tessera
