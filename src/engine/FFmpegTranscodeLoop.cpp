// The transcode loop: input choice, packet reading, timestamp correction, decoding, stream copy,
// draining, trailers and the progress report.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "FFmpeg.h"
#include "FFmpegEngineUtils.h"
#include "FloatSamples.h"

namespace tessera {

using engine::Format;

namespace {

constexpr AVRational TimeBaseQ = {1, AV_TIME_BASE};

int MediaIndex(AVMediaType Type) {
    switch (Type) {
        case AVMEDIA_TYPE_VIDEO: return 0;
        case AVMEDIA_TYPE_AUDIO: return 1;
        case AVMEDIA_TYPE_DATA: return 2;
        case AVMEDIA_TYPE_SUBTITLE: return 3;
        default: return 2;
    }
}

// Output time of a stream in seconds: frames written for encoded video, else the muxed position.
double OutputTime(const TOutputStream& Ost) {
    if (Ost.EncodingNeeded && Ost.Enc && Ost.Enc->codec_type == AVMEDIA_TYPE_VIDEO)
        return double(Ost.SyncOpts) * av_q2d(Ost.Enc->time_base);
    if (Ost.Setup->MuxedEnd == AV_NOPTS_VALUE) return 0;
    return double(Ost.Setup->MuxedEnd) * av_q2d(Ost.Stream->time_base);
}

}  // namespace

void TCustomFFmpeg::DrainFilterGraph(TOutputStream& Ost, TInputStream& Ist) {
    // Pictures go in on microseconds; a filter may change the time base (the deinterlacer halves it).
    // The output is timed by its filtered pictures; the source's other outputs keep the decoded time.
    const AVRational timeBase = ff::av_buffersink_get_time_base(Ost.FilterSink);
    const int64_t decodedPts = Ist.Pts;
    AVFrame* picture = Ost.FilteredPicture.get();
    while (ff::av_buffersink_get_frame(Ost.FilterSink, picture) >= 0) {
        if (picture->pts != AV_NOPTS_VALUE)
            Ist.Pts = ff::av_rescale_q(picture->pts, timeBase, AVRational{1, AV_TIME_BASE});
        int written = 0;
        DoVideoOut(OutputFiles[Ost.FileIndex]->Ctx.get(), Ost, Ist, picture, written);
        if (!VStatsFileName.empty() && written) DoVideoStats(OutputFiles[Ost.FileIndex]->Ctx.get(), Ost, written);
        ff::av_frame_unref(picture);
    }
    Ist.Pts = decodedPts;
}

bool TCustomFFmpeg::PastRecordingTime(int64_t Pts) const {
    return RecordingTime != INT64_MAX && Pts - StartTime >= RecordingTime;
}

int64_t TCustomFFmpeg::OutputSize() const {
    if (OutputFiles.empty()) return 0;
    AVIOContext* pb = OutputFiles[0]->Ctx->pb;
    if (!pb) return 0;
    // What reached the file, or the write position when more is still in the write buffer (early in
    // a run nothing may have been flushed yet).
    const int64_t size = std::max(ff::avio_size(pb), ff::avio_seek(pb, 0, SEEK_CUR));
    return size < 0 ? 0 : size;
}

void TCustomFFmpeg::TranscodeLoop() {
    Finished = false;
    PrepareTranscode();
    ReadPacket = MakePacket();
    CopyPacket = MakePacket();
    if (!ReadPacket || !CopyPacket) throw FFmpegException("av_mallocz fail");
    TimerStart = LastReportTime = ff::av_gettime();
    ReportedTime = 0;
    NoPacket.assign(InputFiles.size(), false);
    NoPacketCount = 0;
    CurrentInput = 0;

    while (!Stopped) {
        PauseSafePoint();
        if (Stopped) break;
        // 1. The input whose output is furthest behind.
        int fileIndex = -1;
        double iptsMin = 1e100, optsMin = 1e100;
        for (auto& o : OutputStreams) {
            const TOutputStream& ost = *o;
            if (Join && ost.FileIndex != CurrentInput) continue;
            const TInputStream& ist = *InputStreams[ost.SourceIndex];
            const int f = ist.FileIndex;
            if (NoPacket[f]) continue;
            if (ost.Setup->CoverStream >= 0) continue;  // its one picture comes first and never falls behind
            if (PastRecordingTime(ist.Pts)) continue;  // this stream has all it needs
            const double opts = OutputTime(ost);
            const double ipts = double(ist.Pts);
            if (!FileStates[f].EofReached) {
                if (ipts < iptsMin) {
                    iptsMin = ipts;
                    if (InputSync) fileIndex = f;
                }
                if (opts < optsMin) {
                    optsMin = opts;
                    if (!InputSync) fileIndex = f;
                }
            }
            if (ost.FrameNumber >= MaxFrames[MediaIndex(ost.Stream->codecpar->codec_type)]) {
                fileIndex = -1;
                break;
            }
        }
        if (Join && fileIndex >= 0) fileIndex = CurrentInput;
        // 2. Nothing to choose.
        if (fileIndex < 0) {
            if (Join || NoPacketCount == 0) break;
            NoPacket.assign(InputFiles.size(), false);
            NoPacketCount = 0;
            ff::av_usleep(10000);
            continue;
        }
        // 3. Recording time; 4. file size limit.
        if (RecordingTime != INT64_MAX && double(RecordingTime) / 1000000.0 <= optsMin) break;
        if (LimitFileSize && OutputSize() >= LimitFileSize) break;

        // 5. One packet.
        AVFormatContext* ic = InputFiles[fileIndex].get();
        AVPacket* pkt = ReadPacket.get();
        int ret = ff::av_read_frame(ic, pkt);
        if (ret == AVERROR(EAGAIN)) {
            NoPacket[fileIndex] = true;
            ++NoPacketCount;
            continue;
        }
        if (ret < 0) {
            FileStates[fileIndex].EofReached = true;
            if (!Join) {
                if (OptShortest) break;
                continue;
            }
            // Join: drain this input's decoders, shift the next input behind it.
            for (int k = 0; k < FileStates[fileIndex].NbStreams; ++k) {
                const int j = FileStates[fileIndex].IstIndex + k;
                TInputStream& ist = *InputStreams[j];
                if (!ist.DecodingNeeded) continue;
                OutputPacket(ist, j, nullptr);
                ff::avcodec_flush_buffers(ist.Dec);
                ist.Flushed = true;
            }
            ReopenEncoders();
            const int group = fileIndex;
            for (auto& o : OutputStreams) {
                if (o->FileIndex <= group) continue;
                const TOutputStream& prev = *OutputStreams[size_t(o->FileIndex - 1) * StreamsPerFile + o->Index];
                o->SyncOpts = prev.SyncOpts;
                o->FrameNumber = prev.FrameNumber;
            }
            double endTime = 0;
            for (auto& o : OutputStreams)
                if (o->FileIndex == group) endTime = std::max(endTime, OutputTime(*o));
            if (fileIndex + 1 >= int(InputFiles.size())) break;
            InputTsOffset[fileIndex + 1] += std::llround(endTime * 1000000.0);
            CurrentInput = fileIndex + 1;
            continue;
        }
        NoPacket.assign(InputFiles.size(), false);
        NoPacketCount = 0;

        // 6. Packet dump.
        if (DoPktDump && pkt->stream_index < int(ic->nb_streams))
            ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, DoHexDump, ic->streams[pkt->stream_index]);

        // 7. Unknown or discarded streams are skipped.
        if (pkt->stream_index < FileStates[fileIndex].NbStreams) {
            const int istIndex = FileStates[fileIndex].IstIndex + pkt->stream_index;
            TInputStream& ist = *InputStreams[istIndex];
            if (!ist.Discard) {
                AVStream* st = ist.Stream;
                // 8. Timestamp offset and scale.
                const int64_t offset = ff::av_rescale_q(InputTsOffset[fileIndex], TimeBaseQ, st->time_base);
                if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
                if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
                const double scale =
                    fileIndex < MaxFiles && pkt->stream_index < MaxStreams ? InputTSScale[fileIndex][pkt->stream_index] : 0;
                if (scale != 0) {
                    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::llrint(double(pkt->pts) * scale);
                    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = std::llrint(double(pkt->dts) * scale);
                }
                // 9. Timestamp discontinuity of formats that allow them.
                if (pkt->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE && (ic->iformat->flags & AVFMT_TS_DISCONT)) {
                    const int64_t pktDts = ff::av_rescale_q(pkt->dts, st->time_base, TimeBaseQ);
                    const int64_t delta = pktDts - ist.NextPts;
                    if ((std::llabs(delta) > int64_t(DTSDeltaThreshold * 1000000.0) || pktDts + 1 < ist.Pts) && !CopyTS) {
                        InputTsOffset[fileIndex] -= delta;
                        if (Verbose > 2)
                            Log(AV_LOG_VERBOSE, Format("timestamp discontinuity %lld, new offset= %lld", (long long)delta,
                                                       (long long)InputTsOffset[fileIndex]));
                        const int64_t d = ff::av_rescale_q(delta, TimeBaseQ, st->time_base);
                        pkt->dts -= d;
                        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
                    }
                }
                // 10. Decode and output.
                if (OutputPacket(ist, istIndex, pkt) < 0) {
                    std::string message = Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.Index,
                                                 engine::TypeName(st->codecpar->codec_type));
                    if (ExitOnError) {
                        ff::av_packet_unref(pkt);
                        throw FFmpegException(message);
                    }
                    if (Verbose >= 0) Log(AV_LOG_VERBOSE, message);
                    ff::av_packet_unref(pkt);
                    continue;
                }
            }
        }
        // 11. Progress.
        ff::av_packet_unref(pkt);
        const int64_t now = ff::av_gettime();
        if (now - LastReportTime > ProgressInterval) {
            LastReportTime = now;
            PrintReport(false);
        }
    }

    // End phase: drain, trailers, last report, codecs closed.
    for (size_t j = 0; j < InputStreams.size(); ++j) {
        TInputStream& ist = *InputStreams[j];
        if (ist.DecodingNeeded && !ist.Flushed) OutputPacket(ist, int(j), nullptr);
    }
    for (auto& o : OutputStreams)
        if (!Join || o->FileIndex == 0) FlushBitstreamFilters(OutputFiles[o->FileIndex]->Ctx.get(), *o);
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        if (Join && i > 0) break;
        ff::av_write_trailer(OutputFiles[i]->Ctx.get());
        CheckOutputWritten(*OutputFiles[i]);
        // A header and a trailer around no picture and no sound is no file: never a finished one.
        // (A stopped task keeps what it has; the run decides about it.)
        if (!Stopped && OutputFiles[i]->MediaPackets == 0 && !OutputFiles[i]->SubtitlesOnly)
            throw FFmpegException("Nothing was written: no audio or video packet reached the output");
    }
    PrintReport(true);
    FinishTranscode();
    Finished = !Stopped;
}

void TCustomFFmpeg::CheckOutputWritten(TOutputFileSetup& File) {
    // The last buffered bytes reach the file only now: a full disk or a lost device must end the task
    // as a failure with the system's reason, never as a finished file.
    AVFormatContext* oc = File.Ctx.get();
    if (!oc || !oc->pb || (oc->oformat->flags & AVFMT_NOFILE)) return;
    ff::avio_flush(oc->pb);
    if (oc->pb->error < 0)
        throw FFmpegException(Format("Could not write '%s': %s", File.FileName.c_str(),
                                     engine::LibraryErrorText(oc->pb->error).c_str()));
}

void TCustomFFmpeg::FlushEncoders(TInputStream& Ist, int IstIndex) {
    // In join mode the encoders go on into the next input: only the last input ends them.
    if (Join && Ist.FileIndex + 1 < int(InputFiles.size())) return;
    for (auto& o : OutputStreams) {
        TOutputStream& ost = *o;
        if (ost.SourceIndex != IstIndex || !ost.EncodingNeeded) continue;
        AVFormatContext* s = OutputFiles[ost.FileIndex]->Ctx.get();
        AVCodecContext* enc = ost.Enc;
        if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            EncodeAudioFrames(s, ost, true);
        } else if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            int size = 0;
            ReceiveVideoPackets(s, ost, nullptr, size);
        }
    }
}

int TCustomFFmpeg::OutputPacket(TInputStream& Ist, int IstIndex, const AVPacket* Packet) {
    AVStream* st = Ist.Stream;
    const AVCodecParameters* par = st->codecpar;
    if (Ist.NextPts == AV_NOPTS_VALUE) Ist.NextPts = Ist.Pts;
    if (Packet && Packet->dts != AV_NOPTS_VALUE) Ist.NextPts = Ist.Pts = ff::av_rescale_q(Packet->dts, st->time_base, TimeBaseQ);

    if (Ist.DecodingNeeded) {
        AVCodecContext* dec = Ist.Dec;
        if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            if (!Packet) return 0;
            TDecodedSubtitle sub;
            int got = 0;
            int ret = ff::avcodec_decode_subtitle2(dec, &sub.Sub, &got, const_cast<AVPacket*>(Packet));
            if (ret < 0) return -1;
            Ist.Pts = Ist.NextPts;
            if (got && (StartTime == 0 || Ist.Pts >= StartTime)) {
                for (auto& o : OutputStreams)
                    if (o->SourceIndex == IstIndex && o->EncodingNeeded)
                        DoSubtitleOut(OutputFiles[o->FileIndex]->Ctx.get(), *o, Ist, &sub.Sub, Packet->pts);
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO || par->codec_type == AVMEDIA_TYPE_VIDEO) {
            int ret = ff::avcodec_send_packet(dec, Packet);
            if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) return -1;
            int frames = 0;
            for (;;) {
                ret = ff::avcodec_receive_frame(dec, Ist.Frame.get());
                if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
                if (ret < 0) return -1;
                ++frames;
                AVFrame* frame = Ist.Frame.get();
                const int64_t ts = frame->best_effort_timestamp;
                Ist.Pts = ts != AV_NOPTS_VALUE ? ff::av_rescale_q(ts, st->time_base, TimeBaseQ) : Ist.NextPts;
                if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                    const int rate = frame->sample_rate > 0 ? frame->sample_rate : dec->sample_rate;
                    Ist.NextPts = Ist.Pts + (rate > 0 ? int64_t(frame->nb_samples) * AV_TIME_BASE / rate : 0);
                    // Decoded audio as packed samples at the decoder's rate and channel count.
                    const int channels = frame->ch_layout.nb_channels;
                    const AVSampleFormat decFormat = AVSampleFormat(frame->format);
                    const AVSampleFormat packed =
                        decFormat == AV_SAMPLE_FMT_FLT || decFormat == AV_SAMPLE_FMT_FLTP ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
                    const int sampleBytes = packed == AV_SAMPLE_FMT_FLT ? 4 : 2;
                    Ist.PackedFormat = packed;
                    uint8_t* data;
                    int size = frame->nb_samples * channels * sampleBytes;
                    if (decFormat == packed && AudioVolume == 256) {
                        data = frame->data[0];
                    } else {
                        if (int(SampleBuf.size()) < size) SampleBuf.resize(size_t(std::max(size, 192000)));
                        data = SampleBuf.data();
                        if (decFormat == packed) {
                            std::memcpy(data, frame->data[0], size_t(size));
                        } else {
                            if (!Ist.ToPacked || Ist.ToPackedFrom != frame->format || Ist.PackedChannels != channels ||
                                Ist.PackedRate != rate) {
                                Ist.ToPacked.reset();
                                const int made =
                                    ff::swr_alloc_set_opts2(TLibraryOut(Ist.ToPacked), &frame->ch_layout, packed, rate,
                                                            &frame->ch_layout, decFormat, rate, 0, nullptr);
                                if (made < 0 || ff::swr_init(Ist.ToPacked.get()) < 0) {
                                    Ist.ToPacked.reset();
                                    return -1;
                                }
                                Ist.ToPackedFrom = frame->format;
                                Ist.PackedChannels = channels;
                                Ist.PackedRate = rate;
                            }
                            uint8_t* out[1] = {data};
                            if (ff::swr_convert(Ist.ToPacked.get(), out, frame->nb_samples,
                                                (const uint8_t**)frame->extended_data, frame->nb_samples) < 0)
                                return -1;
                        }
                        if (AudioVolume != 256 && packed == AV_SAMPLE_FMT_S16) {
                            auto* samples = reinterpret_cast<int16_t*>(data);
                            for (int i = 0; i < size / 2; ++i) {
                                int v = (samples[i] * AudioVolume + 128) >> 8;
                                samples[i] = int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
                            }
                        } else if (AudioVolume != 256) {
                            // Clipped to full scale, as the 16-bit samples are.
                            auto* samples = reinterpret_cast<float*>(data);
                            const float gain = float(AudioVolume) / 256.0f;
                            for (int i = 0; i < size / 4; ++i) samples[i] = std::clamp(samples[i] * gain, -1.0f, 1.0f);
                        }
                    }
                    if (packed == AV_SAMPLE_FMT_FLT) {
                        // Not-a-number, infinite or far too loud samples of a damaged file make some
                        // encoders abort the process: silence the first, clip the rest to full scale.
                        const size_t count = size_t(size) / sizeof(float);
                        if (engine::FloatSamplesNeedSanitizing(reinterpret_cast<const float*>(data), count)) {
                            if (data != SampleBuf.data()) {
                                if (int(SampleBuf.size()) < size) SampleBuf.resize(size_t(std::max(size, 192000)));
                                std::memcpy(SampleBuf.data(), data, size_t(size));
                                data = SampleBuf.data();
                            }
                            engine::SanitizeFloatSamples(reinterpret_cast<float*>(data), count);
                        }
                    }
                    const int64_t seekPoint = InputSeekPoints[size_t(Ist.FileIndex)];
                    if (Ist.Pts < seekPoint && rate > 0) {
                        // Pre-roll before an input seek point: keep only what lies after it, so that
                        // audio starts together with the video.
                        const int64_t skip = (seekPoint - Ist.Pts) * rate / AV_TIME_BASE;
                        const int64_t skipBytes = skip * channels * sampleBytes;
                        if (skipBytes >= size) {
                            ff::av_frame_unref(Ist.Frame.get());
                            continue;
                        }
                        data += skipBytes;
                        size -= int(skipBytes);
                        Ist.Pts = seekPoint;
                    }
                    if (RateEmu) {
                        const int64_t ahead = Ist.Pts - (ff::av_gettime() - Ist.Start);
                        if (ahead > 1000) ff::av_usleep(unsigned(ahead / 1000 * 1000));
                    }
                    int usable = size;
                    if (RecordingTime != INT64_MAX && rate > 0) {
                        // The block ends at the recording time.
                        const int64_t left = RecordingTime - (Ist.Pts - StartTime);
                        usable = left <= 0 ? 0 : int(std::min<int64_t>(size, left * rate / AV_TIME_BASE * channels * sampleBytes));
                    }
                    if ((StartTime == 0 || Ist.Pts >= StartTime) && usable > 0) {
                        for (auto& o : OutputStreams)
                            if (o->SourceIndex == IstIndex && o->EncodingNeeded)
                                DoAudioOut(OutputFiles[o->FileIndex]->Ctx.get(), *o, Ist, data, usable);
                    }
                } else {
                    if (frames == 2 && Packet && !(dec->codec->capabilities & AV_CODEC_CAP_SUBFRAMES) && Verbose > 0)
                        Log(AV_LOG_ERROR, Format("Multiple frames in a packet from stream %d", Ist.Index));
                    AVRational rate = st->r_frame_rate.num ? st->r_frame_rate : st->avg_frame_rate;
                    if (rate.num > 0 && rate.den > 0)
                        Ist.NextPts = Ist.Pts + int64_t(AV_TIME_BASE) * rate.den * (2 + frame->repeat_pict) / (2 * rate.num);
                    else
                        Ist.NextPts = Ist.Pts;
                    Ist.Quality = float(frame->quality);
                    if (Ist.Rotation) {
                        // Upright before the hooks, crop, scale and pad.
                        if (!Ist.Rotator) Ist.Rotator = std::make_unique<engine::TPictureRotator>();
                        if (!Ist.UprightFrame) Ist.UprightFrame = MakeFrame();
                        if (!Ist.UprightFrame || !Ist.Rotator->Rotate(frame, Ist.Rotation, Ist.UprightFrame.get())) {
                            ff::av_frame_unref(frame);
                            return -1;
                        }
                        ff::av_frame_unref(frame);
                        ff::av_frame_move_ref(frame, Ist.UprightFrame.get());
                    }
                    uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
                    PreProcessVideoFrame(Ist, frame);
                    if (std::memcmp(planes, frame->data, sizeof planes) != 0) {
                        // A hook gave the frame planes of its own: hand on a copy that owns its buffers,
                        // taken from a pool kept for the stream.
                        const AVPixelFormat fmt = AVPixelFormat(frame->format);
                        const int bytes = ff::av_image_get_buffer_size(fmt, frame->width, frame->height, 32);
                        if (bytes > 0 && (!Ist.HookPool || Ist.HookPoolSize != bytes)) {
                            Ist.HookPool.reset(ff::av_buffer_pool_init(size_t(bytes), nullptr));
                            Ist.HookPoolSize = bytes;
                        }
                        if (!Ist.HookCopy) Ist.HookCopy = MakeFrame();
                        AVFrame* copy = Ist.HookCopy.get();
                        if (bytes > 0 && copy && Ist.HookPool &&
                            (copy->buf[0] = ff::av_buffer_pool_get(Ist.HookPool.get()))) {
                            ff::av_image_fill_arrays(copy->data, copy->linesize, copy->buf[0]->data, fmt, frame->width,
                                                     frame->height, 32);
                            ff::av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(frame->data),
                                              frame->linesize, fmt, frame->width, frame->height);
                            copy->format = frame->format;
                            copy->width = frame->width;
                            copy->height = frame->height;
                            ff::av_frame_copy_props(copy, frame);
                            ff::av_frame_unref(frame);
                            ff::av_frame_move_ref(frame, copy);
                        }
                    }
                    if (RateEmu) {
                        const int64_t ahead = Ist.Pts - (ff::av_gettime() - Ist.Start);
                        if (ahead > 1000) ff::av_usleep(unsigned(ahead / 1000 * 1000));
                    }
                    const bool preRoll = Ist.Pts < InputSeekPoints[size_t(Ist.FileIndex)];  // before an input seek
                    if ((StartTime == 0 || Ist.Pts >= StartTime) && !PastRecordingTime(Ist.Pts) && !preRoll) {
                        frame->pts = Ist.Pts;
                        for (auto& o : OutputStreams) {
                            if (o->SourceIndex != IstIndex || !o->EncodingNeeded) continue;
                            if (o->Graph) {
                                if (ff::av_buffersrc_add_frame_flags(o->FilterSource, frame,
                                                                     AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
                                    ff::av_frame_unref(frame);
                                    return -1;
                                }
                                DrainFilterGraph(*o, Ist);
                                continue;
                            }
                            int written = 0;
                            DoVideoOut(OutputFiles[o->FileIndex]->Ctx.get(), *o, Ist, frame, written);
                            if (!VStatsFileName.empty() && written)
                                DoVideoStats(OutputFiles[o->FileIndex]->Ctx.get(), *o, written);
                        }
                    }
                }
                ff::av_frame_unref(Ist.Frame.get());
                if (Stopped && Packet) break;
            }
        } else {
            return -1;
        }
        if (!Packet) {
            // Filters that look ahead (the deinterlacer) still hold the last pictures.
            for (auto& o : OutputStreams) {
                if (o->SourceIndex != IstIndex || !o->Graph || o->GraphDrained) continue;
                o->GraphDrained = true;
                if (ff::av_buffersrc_add_frame_flags(o->FilterSource, nullptr, 0) >= 0) DrainFilterGraph(*o, Ist);
            }
        }
        if (!Packet) FlushEncoders(Ist, IstIndex);
    } else if (Packet) {
        Ist.Pts = Ist.NextPts;
        if (Packet->duration > 0) {
            Ist.NextPts += ff::av_rescale_q(Packet->duration, st->time_base, TimeBaseQ);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (par->sample_rate > 0) Ist.NextPts += int64_t(AV_TIME_BASE) * par->frame_size / par->sample_rate;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            AVRational rate = st->r_frame_rate.num ? st->r_frame_rate : st->avg_frame_rate;
            if (rate.num > 0 && rate.den > 0) Ist.NextPts += int64_t(AV_TIME_BASE) * rate.den / rate.num;
        }
    }

    // Stream copy, once per packet.
    if (Packet && (StartTime == 0 || Ist.Pts >= StartTime) && !PastRecordingTime(Ist.Pts)) {
        for (auto& o : OutputStreams) {
            TOutputStream& ost = *o;
            if (ost.SourceIndex != IstIndex || ost.EncodingNeeded) continue;
            if (ost.FrameNumber == 0 && !(Packet->flags & AV_PKT_FLAG_KEY) && !CopyInitialNonKeyFrames) continue;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                AudioSize += Packet->size;
            } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                VideoSize += Packet->size;
                ost.SyncOpts++;
            }
            AVPacket* opkt = CopyPacket.get();
            if (ff::av_packet_ref(opkt, Packet) < 0) throw FFmpegException("av_mallocz fail");
            opkt->stream_index = ost.Index;
            const AVRational otb = ost.Stream->time_base;
            const int64_t startOffset = ff::av_rescale_q(StartTime, TimeBaseQ, otb);
            opkt->pts = Packet->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(Packet->pts, st->time_base, otb) - startOffset
                                                      : AV_NOPTS_VALUE;
            opkt->dts = (Packet->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(Ist.Pts, TimeBaseQ, otb)
                                                       : ff::av_rescale_q(Packet->dts, st->time_base, otb)) -
                        startOffset;
            opkt->duration = ff::av_rescale_q(Packet->duration, st->time_base, otb);
            opkt->flags = Packet->flags;
            WriteFrame(OutputFiles[ost.FileIndex]->Ctx.get(), opkt, ost);
            ff::av_packet_unref(opkt);
            ost.FrameNumber++;
        }
    }
    return 0;
}

void TCustomFFmpeg::PrintReport(bool IsLast) {
    if (OutputStreams.empty()) return;
    const int64_t total = OutputSize();
    std::string text;
    int frameNumber = -1, fps = -1;
    float q = -1.0f;
    double ti = 10000000000.0;
    bool videoSeen = false;
    for (auto& o : OutputStreams) {
        const TOutputStream& ost = *o;
        if (Join && ost.FileIndex > 0) continue;
        const AVCodecParameters* par = ost.Stream->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            float quality = ost.EncodingNeeded ? float(ost.LastQuality) / FF_QP2LAMBDA : -1.0f;
            if (!videoSeen) {
                videoSeen = true;
                int frames = ost.FrameNumber;
                if (Join)
                    for (auto& g : OutputStreams)
                        if (g->Index == ost.Index) frames = std::max(frames, g->FrameNumber);
                if (frames < 1) return;
                const double elapsed = double(ff::av_gettime() - TimerStart) / 1000000.0;
                frameNumber = frames;
                fps = elapsed > 1 ? int(frames / elapsed + 0.5) : 0;
                q = quality;
                text += Format("frame=%5d fps=%3d q=%3.1f ", frames, fps, double(quality));
                if (IsLast) text += "L";
                if (QPHist) {
                    int qp = int(std::lrint(quality));
                    if (qp >= 0 && qp < 52) QPHistogram[qp]++;
                    for (int j = 0; j < 32; ++j) text += Format("%X", int(std::lrint(std::log2(QPHistogram[j] + 1))));
                }
                if (DoPSNR && ost.EncodingNeeded && ost.HasError) {
                    const AVCodecContext* enc = ost.Enc;
                    double errorSum = 0, scaleSum = 0;
                    text += "PSNR=";
                    static const char Planes[3] = {'Y', 'U', 'V'};
                    for (int j = 0; j < 3; ++j) {
                        double error, scale;
                        if (IsLast) {
                            error = double(enc->error[j]);
                            scale = double(enc->width) * enc->height * 255.0 * 255.0 * frames;
                        } else {
                            error = double(ost.LastError[j]);
                            scale = double(enc->width) * enc->height * 255.0 * 255.0;
                        }
                        if (j) scale /= 4;
                        errorSum += error;
                        scaleSum += scale;
                        text += Format("%c:%2.2f ", Planes[j], -10.0 * std::log10(error / scale));
                    }
                    text += Format("*:%2.2f ", -10.0 * std::log10(errorSum / scaleSum));
                }
            } else {
                text += Format("q=%2.1f ", double(quality));
            }
        }
        if (ost.Setup->MuxedEnd != AV_NOPTS_VALUE) {
            const double t = double(ost.Setup->MuxedEnd) * av_q2d(ost.Stream->time_base);
            if (t > 0 && t < ti) ti = t;
        }
    }
    if (ti == 10000000000.0) ti = 0;  // nothing muxed yet
    // The slowest stream sets the time; one that starts late (audio after the first pictures)
    // would take it back.
    ti = std::max(ti, ReportedTime);
    ReportedTime = ti;
    if (ti < 0.01) ti = 0.01;
    if (OnProgress || Verbose > 0 || IsLast) {
        const double bitrate = double(total) * 8 / ti / 1000.0;
        text += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(total) / 1024, ti, bitrate);
        if (Verbose > 1) text += Format(" dup=%d drop=%d", DupFrames, DropFrames);
        LastReport = text;
        if (OnProgress) {
            const int64_t expected = ExpectedDuration();
            OnProgress(frameNumber, fps, int(ti * 1000), q, float(bitrate), total,
                       expected < 0 ? -1 : int(std::min<int64_t>(expected / 1000, INT32_MAX)));
        }
        else if (Verbose >= 0)
            Log(AV_LOG_VERBOSE, text);
    }
    if (IsLast && Verbose >= 0) {
        const double raw = double(VideoSize + AudioSize + ExtraSize);
        Log(AV_LOG_VERBOSE, Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                                   double(VideoSize) / 1024.0, double(AudioSize) / 1024.0, double(ExtraSize) / 1024.0,
                                   raw > 0 ? 100.0 * (double(total) - raw) / raw : 0.0));
    }
}

}  // namespace tessera
