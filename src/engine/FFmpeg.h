#pragma once
// The transcoding engine of one conversion task: input and output file set-up, transcode set-up, the
// transcode loop and the audio/video output. The option state and the option dispatcher live in the
// base class TFFmpegOptions; this class owns every library object of the task.
//
// Threading: one task's engine is used by one thread at a time (set-up on the caller's thread, the
// loop on the task's worker thread). Only Stopped may be written from another thread. Codec opening
// and closing and the stream-information read run inside CodecLock().
//
// Ownership: the engine owns its input contexts, output contexts (one per distinct output file; join
// mode repeats an entry in the output table), decoder and encoder contexts, scalers, resamplers,
// filter graphs, bit-stream filters and pass logs, each held by its owner (LibraryObjects.h), so an
// early return or exception frees what was made. ReleaseAll lets them go in order (working set, open
// codecs closed, outputs with their files, inputs); the destructor calls it. Failures: the set-up
// calls report by result with the reason in LastErrMsg; everything that runs the task raises
// FFmpegException.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EntryPoints.h"
#include "FFmpegException.h"
#include "FFmpegLoader.h"
#include "FFmpegOptions.h"
#include "LibraryObjects.h"
#include "PictureRotation.h"
#include "SubtitleRoute.h"

namespace tessera {

namespace engine {
struct TStdioClose {
    void operator()(FILE* F) const { std::fclose(F); }
};
using TStdioFilePtr = std::unique_ptr<FILE, TStdioClose>;
}  // namespace engine

enum THookAction { haContinue, haIgnore, haStop };

// The progress event of a task (values of the report line, see PrintReport).
using TProgressCallback = std::function<void(int FrameNumber, int FPS, int CurrentDuration, float Quality,
                                             float BitRate, int64_t CurrentSize, int TotalOutputDuration)>;

// One input file of the working set.
struct TInputFileState {
    int IstIndex = 0;  // index of its first input stream record
    int NbStreams = 0;
    bool EofReached = false;
};

// One stream of every input file, in file order then stream order.
struct TInputStream {
    int FileIndex = 0;
    int Index = 0;
    AVStream* Stream = nullptr;
    AVCodecContext* Dec = nullptr;  // owned by the input codec table (made at input set-up)
    bool Discard = true;
    bool DecodingNeeded = false;
    int64_t Start = 0;    // wall clock at set-up (rate emulation)
    int64_t NextPts = AV_NOPTS_VALUE;
    int64_t Pts = 0;
    bool IsStart = true;
    bool Flushed = false;
    float Quality = 0;    // quality of the last decoded picture (same quality)
    // Decoded data, reused for every packet.
    TFramePtr Frame;
    // Clockwise turn that shows the stream upright (display matrix), 0 none; with the size and format
    // of the decoded pictures after the turn (what crop, scale, pad and the filters see).
    int Rotation = 0;
    int UprightWidth = 0, UprightHeight = 0;
    AVPixelFormat UprightPixFmt = AV_PIX_FMT_NONE;
    std::unique_ptr<engine::TPictureRotator> Rotator;
    TFramePtr UprightFrame;
    // A hook's own planes copied into pooled buffers (made on first use).
    TFramePtr HookCopy;
    TBufferPoolPtr HookPool;
    int HookPoolSize = 0;
    // Decoded audio as packed samples at the decoder's rate and channel count: float when the decoder
    // gives float (16-bit rounding would cost quality and make encoders work harder), else 16-bit.
    AVSampleFormat PackedFormat = AV_SAMPLE_FMT_S16;
    TResamplerPtr ToPacked;
    int ToPackedFrom = -1;
    int PackedChannels = 0;
    int PackedRate = 0;
};

// A stream made by OpenOutputFile, with what the library stream no longer carries.
struct TOutputStreamSetup {
    AVStream* Stream = nullptr;
    // A second pass's log (the encoder's stats_in points into it): freed after the encoder.
    TLibraryBufferPtr PassLog;
    TCodecContextPtr Enc;  // encoding: the encoder context, made when the encoder is known
    const AVCodec* Encoder = nullptr;
    bool Copy = false;
    int CoverFile = -1, CoverStream = -1;  // a cover picture of that input, copied as it is
    float Quality = 0;
    std::vector<TBitstreamFilterPtr> Bsfs;  // bit-stream filter chain, initialised at transcode set-up
    // Two per filter: what it gives out, and a reference to the packet it was given last (a packet the
    // filter fails on goes on unchanged).
    std::vector<TPacketPtr> BsfPackets;
    std::vector<std::string> BsfNames;
    // Shared by the join groups that write into this stream.
    TAudioFifoPtr Fifo;                // samples in the encoder's format waiting for a whole frame
    int64_t NextAudioPts = 0;          // encoder time base
    int64_t MuxedEnd = AV_NOPTS_VALUE; // end of the last muxed packet, stream time base
    int64_t LastDts = AV_NOPTS_VALUE;  // last muxed decoding time stamp, stream time base
};

// One stream of every output file, in file order then stream order.
struct TOutputStream {
    int FileIndex = 0;
    int Index = 0;
    int SourceIndex = -1;
    AVStream* Stream = nullptr;
    AVCodecContext* Enc = nullptr;  // owned by the output stream set-up (join groups share it)
    const AVCodec* Encoder = nullptr;
    TInputStream* SyncStream = nullptr;
    bool EncodingNeeded = false;
    bool Copy = false;
    bool KeepFields = false;    // an interlaced source coded interlaced: scaled field by field
    bool Deinterlaced = false;  // an interlaced source made progressive by the filter graph
    // This output's video filters and the graph made of them: outputs of one source filter apart. The
    // field filter (the deinterlacer, "" none) sees the pictures before they are scaled; the chain (the
    // task's filters, or tone mapping, "" none) after.
    std::string FieldFilter;
    std::string FilterChain;
    TFilterGraphPtr Graph;
    bool GraphDrained = false;                // the end was sent into the graph and its last pictures taken
    AVFilterContext* FilterSource = nullptr;  // owned by the graph
    AVFilterContext* FilterSink = nullptr;
    TFramePtr FilteredPicture;
    int FrameNumber = 0;
    int64_t SyncOpts = 0;
    TFramePtr LastPicture;  // the last picture encoded, which fills the slots of a gap before the next
    bool FillingGaps = false;  // a gap was filled and the pictures since came no sooner than a slot apart
    // Pictures.
    bool VideoResample = false, VideoCrop = false, VideoPad = false;
    int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
    int InitialTopBand = 0, InitialBottomBand = 0, InitialLeftBand = 0, InitialRightBand = 0;
    int InitialWidth = 0, InitialHeight = 0;
    int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;
    int ResampleWidth = 0, ResampleHeight = 0, ResamplePixFmt = -1;
    TScalerPtr Scaler;
    TBufferPoolPtr PicturePool;  // buffers of TempPicture (the encoder may keep references)
    int PicturePoolSize = 0;
    TFramePtr TempPicture;
    TFramePtr EncFrame;  // the frame handed to the encoder
    // Audio.
    bool AudioResample = false;
    TResamplerPtr Resampler;  // resampling, remixing and sample-format conversion
    int ReformatPair = -6;
    AVAudioFifo* Fifo = nullptr;      // the setup's FIFO (not owned)
    TSampleBufferPtr ConvBuf;         // output of the resampler
    int ConvBufSamples = 0;
    int64_t DvAudioBlocks = 0;        // blocks handed to a DV muxer, one per DV frame
    TOutputStreamSetup* Setup = nullptr;
    // Two-pass log being written (pass 1).
    engine::TStdioFilePtr LogFile;
    std::string LogFileName;
    // Facts of the last encoded packet (report and vstats).
    int LastQuality = 0;
    int LastPictType = 0;
    uint64_t LastError[4] = {0, 0, 0, 0};
    bool HasError = false;
    TPacketPtr Packet;  // reused for every encoded packet
};

struct TOutputFileSetup {
    TOutputContextPtr Ctx;
    std::string FileName;
    std::vector<std::unique_ptr<TOutputStreamSetup>> Streams;
    int64_t Preload = 0;
    int LoopOutput = -1;
    bool FileOpened = false;
    // Audio and video packets muxed: an output without any holds nothing a player can use, so the
    // task fails ("Nothing was written") unless the output was asked for subtitles alone.
    int64_t MediaPackets = 0;
    bool SubtitlesOnly = false;
};

// The engine keeps its libraries in use for its lifetime (its option contexts, files and codecs are
// theirs), so an unload asked for while a task exists waits for the task to go.
class TCustomFFmpeg : private TLibraryUse, public TFFmpegOptions {
public:
    TCustomFFmpeg();
    ~TCustomFFmpeg() override;
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // ---- Input and output file set-up ----
    bool OpenInputFile(const std::string& FileName) override;
    int OpenOutputFile(const std::string& FileName, bool Join) override;
    void NewVideoStream(AVFormatContext* Output) override;
    void NewAudioStream(AVFormatContext* Output) override;
    void NewSubtitleStream(AVFormatContext* Output) override;
    void CheckInputKinds(bool FirstOnly, bool& HasVideo, bool& HasAudio, bool& HasSubtitle);
    bool FindCodec(const std::string& Name, AVMediaType MediaType, bool Encoder, AVCodecID& CodecId);

    int InputFileCount() const override { return int(InputFiles.size()); }
    int OutputFileCount() const override { return int(OutputFiles.size()); }
    AVFormatContext* InputFile(int Index) const override { return InputFiles[Index].get(); }
    AVFormatContext* OutputFile(int Index) const override { return OutputFiles[Index]->Ctx.get(); }
    bool JoinMode() const { return Join; }
    // The length the output will have, in microseconds, -1 unknown: the inputs' known durations (their
    // sum when joined, else the longest) less each input's seek and the output start time, capped by
    // the recording time. The progress event reports it.
    int64_t ExpectedDuration() const;
    // Resets the hook and preview state too.
    void ResetOptions() override;

    // ---- Running the task ----
    void PrepareTranscode();
    void PrintStreamMapping();
    void TranscodeLoop();  // PrepareTranscode, the loop, the end phase
    void FinishTranscode();
    // Closes every codec still open (inside CodecLock), whatever state the task is in.
    void CloseCodecs();
    // Frees every library object of the task; deletes outputs that received no bytes unless
    // RemoveEmptyOutputs is false (a waiting task closes outputs it will write later).
    void ReleaseAll(bool RemoveEmptyOutputs = true);

    // Set while a task opens its files a second time: the input dump is left out.
    bool QuietSetUp = false;

    // Set from another thread to end the loop at its next turn.
    std::atomic<bool> Stopped{false};
    bool Finished = false;
    int64_t ProgressInterval = 500000;  // microseconds
    TProgressCallback OnProgress;       // the component's progress callback (may be empty)

    // Counters of the last run (report).
    int64_t VideoSize = 0, AudioSize = 0, ExtraSize = 0;
    int DupFrames = 0, DropFrames = 0;
    // The last report line built by PrintReport.
    std::string LastReport;

    // ---- Frame hooks and preview (implemented in FFmpegHooks.cpp) ----
    void PreProcessVideoFrame(TInputStream& Ist, AVFrame* Picture);
    void CustomHookFrame(AVFrame* Picture, AVCodecContext* Codec, int64_t Pts);
    void PreviewEncodedFrame(AVFrame* Picture, AVCodecContext* Encoder, int64_t Pts);
    bool CustomHookWired = false;   // OnCustomHook wired for this task
    bool BeforeHookWired = false;   // OnBeforeHook wired for this task
    THookAction HookAction = haContinue;
    std::vector<std::pair<int64_t, int64_t>> HookRanges;
    int CurrentRange = 0;
    int HookFrameCounter = 0;
    // bit 0 Preview, bit 1 PreviewBitmap; written under the preview lock, read by the loop without it.
    std::atomic<uint8_t> PreviewFlags{0};
    int64_t PreviewInterval = 100000;
    int64_t LastPreviewTime = 0;
    std::shared_ptr<struct TFrameHookState> HookState;  // callbacks, converters, buffers (FFmpegHooks.h)

protected:
    // A safe point of the loop (between packets and between frames): a paused task waits here.
    virtual void PauseSafePoint() {}

    // ---- Transcode set-up ----
    int ConfigureFilters(TInputStream& Ist, TOutputStream& Ost);
    void OpenPassLog(int OutputStreamIndex, TOutputStream& Ost);
    void ReopenEncoders();

    // ---- Loop ----
    int OutputPacket(TInputStream& Ist, int IstIndex, const AVPacket* Packet);
    void PrintReport(bool IsLast);

    // ---- Audio and video output ----
    void DoAudioOut(AVFormatContext* S, TOutputStream& Ost, TInputStream& Ist, uint8_t* Buf, int Size);
    void DoVideoOut(AVFormatContext* S, TOutputStream& Ost, TInputStream& Ist, AVFrame* Picture,
                    int& FrameSize);
    void DoSubtitleOut(AVFormatContext* S, TOutputStream& Ost, TInputStream& Ist, AVSubtitle* Sub, int64_t Pts);
    void DoVideoStats(AVFormatContext* S, TOutputStream& Ost, int FrameSize);
    void WriteFrame(AVFormatContext* S, AVPacket* Packet, TOutputStream& Ost);
    // Drains the stream's bit-stream filters at its end.
    void FlushBitstreamFilters(AVFormatContext* S, TOutputStream& Ost);

    // Input tables.
    std::vector<TInputPtr> InputFiles;
    std::vector<std::string> InputFileNames;
    std::vector<int64_t> InputDurations;  // milliseconds, 0 unknown
    std::vector<int64_t> InputSeeks;      // microseconds each input was opened at
    // Where each seeked input's seek point lies in the time the loop sees (after the input's offset);
    // decoded audio and video before it (the demuxer starts at a key frame before it) are dropped.
    // INT64_MIN for inputs that were not seeked.
    std::vector<int64_t> InputSeekPoints;
    std::vector<int64_t> InputTsOffset;
    std::vector<TCodecContextPtr> InputCodecs;    // one per input stream over all inputs
    std::vector<const AVCodec*> InputDecoders;    // decoder chosen by name, or none
    // Output tables (join repeats the same setup).
    std::vector<std::shared_ptr<TOutputFileSetup>> OutputFiles;
    bool Join = false;

    // Working set of a run.
    std::vector<TInputFileState> FileStates;
    std::vector<std::unique_ptr<TInputStream>> InputStreams;
    std::vector<std::unique_ptr<TOutputStream>> OutputStreams;
    int StreamsPerFile = 0;
    int CurrentInput = 0;  // join mode
    std::vector<bool> NoPacket;
    int NoPacketCount = 0;
    int64_t TimerStart = 0;
    double ReportedTime = 0;  // the time the last report gave: reports never go back
    int64_t LastReportTime = 0;
    bool WorkingSet = false;
    std::vector<AVCodecContext*> OpenEncoders;
    std::vector<AVCodecContext*> OpenDecoders;
    // Audio work buffers.
    std::vector<uint8_t> SampleBuf;   // decoded audio as packed 16-bit samples
    std::vector<uint8_t> SilenceBuf;  // silence insertion
    std::vector<uint8_t> SubtitleOut; // 1 MiB encoded subtitle buffer
    TPacketPtr ReadPacket;
    TPacketPtr CopyPacket;
    engine::TStdioFilePtr VStatsFile;
    int QPHistogram[52] = {};

private:
    void FreeWorkingSet();
    void FailMapping(const std::string& Message);
    // Chapters of the input MapChaptersFrom names (the first input with chapters by default) into
    // every output, on the output's time line and within its recording time.
    void CopyChapters();
    // The first input's cover picture as an attached file of every Matroska output (no maps, no join).
    void AttachCovers();
    // The inputs' first subtitle stream is text a decoder reads (SRT, ASS, WebVTT, ...).
    bool FirstSubtitleIsText() const;
    int64_t OutputSize() const;
    bool PastRecordingTime(int64_t Pts) const;
    // Hands every picture the input stream's filter graph has ready to its encoders.
    void DrainFilterGraph(TOutputStream& Ost, TInputStream& Ist);
    void FlushEncoders(TInputStream& Ist, int IstIndex);
    // Throws FFmpegException with the system's reason when the file's bytes did not all reach it.
    void CheckOutputWritten(TOutputFileSetup& File);
    void EncodeAudioFrames(AVFormatContext* S, TOutputStream& Ost, bool Flush);
    void SendAudioFrame(AVFormatContext* S, TOutputStream& Ost, AVFrame* Frame);
    void ReceiveVideoPackets(AVFormatContext* S, TOutputStream& Ost, AVFrame* Picture, int& FrameSize);
    void ReadQualityStats(TOutputStream& Ost, const AVPacket* Packet);
    void FilterPacket(AVFormatContext* S, AVPacket* Packet, TOutputStream& Ost, size_t Filter);
    void MuxPacket(AVFormatContext* S, AVPacket* Packet, TOutputStream& Ost);
    AVFrame* PoolPicture(TOutputStream& Ost, int Width, int Height, AVPixelFormat Format);
    void SetupOutputStream(TOutputStream& Ost, TInputStream& Ist);
    void OpenDecoder(int Index);  // once per input stream that needs decoding
    void InitBitstreamFilters(TOutputStreamSetup& Setup, TOutputStream& Ost);
    void CloseInput(int Index);
    bool CheckOutputIsInput(const std::string& FileName);
    // The input stream record (over all inputs) the next subtitle stream of Output will be paired
    // with at set-up, -1 when there is none or a map, a program or join mode decides only then.
    int NextSubtitleSource(const AVFormatContext* Output) const;
    // Whether input stream record Record can be encoded by Encoder, else copied into Muxer, else left
    // out; a copy, and a leaving out when the caller can leave the stream out, with one log line.
    engine::TSubtitleRoute RouteSubtitle(int Record, AVCodecID Encoder, const AVOutputFormat* Muxer, bool CanLeaveOut);
};

}  // namespace tessera
