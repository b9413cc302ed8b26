#pragma once
// The preview player component: plays one media file into a display surface with sound through SDL.
//
// Threads: every operation is called on the main thread. Opening starts the reader thread (demuxes),
// the video thread (decodes pictures), SDL's audio callback (decodes and mixes audio) and the play
// thread, which runs the event loop: it allocates picture buffers, draws, paces pictures against the
// audio clock and raises OnPosition and OnState on the main thread (handed over with
// CallInMainThread; the play thread waits for the handler). Whenever the main thread waits for one of
// the player's threads it keeps serving such hand-overs, so handlers never block a stop.
//
// Failures are reported by result with the text in LastErrMsg() and logged at error level with the
// player as sender.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AVProbe.h"
#include "DisplaySurface.h"
#include "FrameBitmap.h"
#include "PlaybackState.h"

namespace tessera {

enum class TPlayState : int { psPlay, psPause, psResume, psStep, psStop, psEnd };
using enum TPlayState;

using TAudioVolume = int;  // 0 .. 128

using TFileOpenEvent = std::function<void(TCustomPlayer* Sender, int64_t ADuration, int AFrameWidth,
                                          int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
using THookEvent = std::function<void(TCustomPlayer* Sender, TBitmap24& ABitmap, int64_t APTS)>;
using TPositionEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;

// The letter-boxed rectangle of a picture in a display area. AspectRatio: > 0 forced display aspect,
// < 0 fill the area, 0 from the sample aspect ratio (stream's when its numerator is not 0, else the
// codec's) and the coded size.
TDisplayRect FitPicture(double AspectRatio, int DisplayWidth, int DisplayHeight, AVRational StreamSar,
                        AVRational CodecSar, int CodedWidth, int CodedHeight);

// Delay (seconds) before the picture after the one with time Pts is due; updates the frame timing
// fields of State. MasterClock is the audio clock (NaN when the file has no audio), Now the wall clock
// in seconds.
double ComputeTargetDelay(TPlaybackState& State, double Pts, double MasterClock, double Now);

class TCustomPlayer {
public:
    TCustomPlayer();
    virtual ~TCustomPlayer();
    TCustomPlayer(const TCustomPlayer&) = delete;
    TCustomPlayer& operator=(const TCustomPlayer&) = delete;

    bool LoadAVLib(const std::string& LibraryPath);
    // Starts playback of FileName drawn on Surface (none: sound only). Stops a playing file first.
    bool Open(const std::string& FileName, IDisplaySurface* Surface);
    // Ends playback; with Wait returns once it has ended (or the stop thread gave up after ~1 s).
    void Stop(bool Wait);
    void Pause();
    void Resume();
    void TogglePause();
    // Position in microseconds from the file's start.
    void Seek(int64_t Position);
    // The surface's owner tells that its size changed: the drawing area follows on the play thread.
    void SurfaceResized(int Width, int Height);

    bool Playing() const { return PlayThreadActive_; }
    bool Paused() const;
    const std::string& LastErrMsg() const { return LastErrMsg_; }
    const std::string& FileName() const { return FileName_; }
    int64_t CurrentPosition() const { return CurrentPosition_; }
    TAVProbe& Probe() { return *Probe_; }
    // Wall-clock time (microseconds, the libraries' relative clock) of the last audio callback; 0: none.
    int64_t LastAudioCallbackTime() const { return LastAudioCallbackTime_; }

    // Properties.
    float AspectRatio() const { return AspectRatio_; }
    void SetAspectRatio(float Value);
    TAudioVolume AudioVolume() const { return AudioVolume_; }
    void SetAudioVolume(TAudioVolume Value) { AudioVolume_ = Value < 0 ? 0 : Value > 128 ? 128 : Value; }
    bool Mute() const { return Mute_; }
    void SetMute(bool Value) { Mute_ = Value; }
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;
    int FrameWidth = 0, FrameHeight = 0;
    bool Hook = false;
    int ScreenWidth = 0, ScreenHeight = 0;
    int SeekFlags = AVSEEK_FLAG_ANY;
    bool SeekBackware() const { return SeekFlags & AVSEEK_FLAG_BACKWARD; }
    void SetSeekBackware(bool V) { SetSeekBit(AVSEEK_FLAG_BACKWARD, V); }
    bool SeekByByte() const { return SeekFlags & AVSEEK_FLAG_BYTE; }
    void SetSeekByByte(bool V) { SetSeekBit(AVSEEK_FLAG_BYTE, V); }
    bool SeekToAny() const { return SeekFlags & AVSEEK_FLAG_ANY; }
    void SetSeekToAny(bool V) { SetSeekBit(AVSEEK_FLAG_ANY, V); }
    bool SeekByFrame() const { return SeekFlags & AVSEEK_FLAG_FRAME; }
    void SetSeekByFrame(bool V) { SetSeekBit(AVSEEK_FLAG_FRAME, V); }
    static std::string Version() { return "1.3"; }

    TFileOpenEvent OnFileOpen;
    THookEvent OnHook;
    TPositionEvent OnPosition;
    TPlayStateEvent OnState;

    // The core's clocks (seconds).
    static double GetAudioClock(const TPlaybackState& State);
    static double GetVideoClock(const TPlaybackState& State);
    static double GetMasterClock(const TPlaybackState& State);

private:
    friend struct TPlayerCoreAccess;
    void SetSeekBit(int Bit, bool V) { SeekFlags = V ? (SeekFlags | Bit) : (SeekFlags & ~Bit); }
    void Fail(const std::string& Text);  // LastErrMsg + log
    void Report(const std::string& Text, int Level = 16);  // log only (library level numbers)
    void PerFileReset();
    bool InitSDL();
    void FileOpenStep(TPlaybackState& State);
    void PlayThreadRun();
    void StopThreadRun();
    void ClosePlayback();
    void PostEvent(int Offset, TPlaybackState* State, int Code = 0, void* Data2 = nullptr);
    void WaitForPendingSeek(TPlaybackState& State);
    void JoinFinishedThreads();
    void RaiseState(TPlayState State);

    // Core: reading and decoding.
    bool StreamOpen(const std::string& FileName);
    void StreamClose(TPlaybackState* State);
    void StreamPause(TPlaybackState& State);
    void StreamSeek(TPlaybackState& State, int64_t Pos, int64_t Rel);
    static int ReaderThreadEntry(void* Data);
    static int VideoThreadEntry(void* Data);
    static void AudioCallback(void* Data, uint8_t* Stream, int Len);
    void ReaderThread(TPlaybackState& State);
    void VideoThread(TPlaybackState& State);
    int StreamComponentOpen(TPlaybackState& State, int Index);
    void StreamComponentClose(TPlaybackState& State, int Index);
    int DecodeAudioChunk(TPlaybackState& State);
    int OutputPicture(TPlaybackState& State, AVFrame* Frame, double Pts);
    int QueuePicture(TPlaybackState& State, AVFrame* Frame, double Pts);
    bool HookPicture(TPlaybackState& State, AVFrame* Frame, double Pts);

    // Display and synchronisation (play thread).
    void EventLoop();
    int VideoOpen(TPlaybackState& State);
    void AllocPicture(TPlaybackState& State);
    bool VideoRefresh(TPlaybackState& State);
    void VideoDisplay(TPlaybackState& State);
    void DrawWaveform(TPlaybackState& State);
    void ScheduleRefresh(TPlaybackState& State, int DelayMs);
    // The position and end step after a refresh; runs with no lock held.
    void PositionStep();

    std::string LastErrMsg_;
    std::string FileName_;
    IDisplaySurface* Surface_ = nullptr;
    bool SurfaceOpen_ = false;
    std::unique_ptr<TAVProbe> Probe_;
    float AspectRatio_ = 0;
    std::atomic<int> AudioVolume_{128};
    std::atomic<bool> Mute_{false};

    // CurrentState_ is taken and cleared under StateLock_; the play thread holds the lock while it
    // handles an event, the main thread while it pauses or seeks. Never held across a hand-over.
    mutable std::recursive_mutex StateLock_;
    TPlaybackState* CurrentState_ = nullptr;
    TPlaybackState* OpeningState_ = nullptr;  // while StreamOpen waits: a stop aborts it
    std::atomic<int64_t> CurrentPosition_{-1};
    int64_t LastReportedPosition_ = AV_NOPTS_VALUE;
    std::atomic<int64_t> LastAudioCallbackTime_{0};
    int AudioCounter_ = 0, VideoCounter_ = 0, SubtitleCounter_ = -1;
    TFrameBitmapConverter HookConverter_;
    TScalerPtr FromHookScaler_;

    std::thread PlayThread_;
    std::atomic<bool> PlayThreadActive_{false};    // "PlayThread exists": cleared before psStop
    std::atomic<bool> PlayThreadFinished_{true};   // set when the play thread has returned
    int DeliveringFromPlayThread_ = 0;             // main thread: inside a handler the play thread waits for
};

// The component the main window places: TCustomPlayer with its properties published.
class ZODAdevav : public TCustomPlayer {
public:
    std::string About;
};

}  // namespace tessera
