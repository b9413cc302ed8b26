// The player component: library loading, open, stop, pause, seek, the play and stop threads and the
// events raised on the main thread.
#include "Player.h"

#include <cmath>
#include <mutex>

#include "EntryPoints.h"
#include "FFmpegLoader.h"
#include "FFmpegLogger.h"
#include "MainThread.h"
#include "PlayerEvents.h"

namespace tessera {

uint32_t PlayerEventBase() {
    static const uint32_t base = ff::SDL_RegisterEvents(PlayerEventCount);
    return base;
}

TCustomPlayer::TCustomPlayer() : Probe_(std::make_unique<TAVProbe>()) { PerFileReset(); }

TCustomPlayer::~TCustomPlayer() {
    OnPosition = nullptr;
    OnState = nullptr;
    OnHook = nullptr;
    Stop(true);
    if (PlayThread_.joinable()) PlayThread_.join();
    FromHookScaler_.reset();
    if (ff::sws_freeContext) ResetConverter(HookConverter_);
}

bool TCustomPlayer::LoadAVLib(const std::string& LibraryPath) {
    auto& loader = FFLoader();
    loader.SetLibraryPath(LibraryPath);
    if (loader.Load(PlayerLibraries)) return true;
    LastErrMsg_ = loader.GetLastErrMsg();
    return false;
}

void TCustomPlayer::Fail(const std::string& Text) {
    LastErrMsg_ = Text;
    Report(Text);
}

void TCustomPlayer::Report(const std::string& Text, int) { LogMessage(this, llError, Text); }

void TCustomPlayer::PerFileReset() {
    SurfaceOpen_ = false;
    CurrentPosition_ = -1;
    LastReportedPosition_ = AV_NOPTS_VALUE;
    AudioCounter_ = 0;
    VideoCounter_ = 0;
    SubtitleCounter_ = -1;
}

bool TCustomPlayer::Paused() const {
    std::lock_guard lock(StateLock_);
    return CurrentState_ && CurrentState_->Paused;
}

bool TCustomPlayer::InitSDL() {
    // Pictures go to the display surface, not to an SDL window, so SDL's video part stays off.
    if (ff::SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        Fail(std::string("Could not initialize SDL: ") + ff::SDL_GetError());
        return false;
    }
    // Without a sound device the file still plays its pictures: opening the audio stream then fails
    // and is logged, and the video clock paces the pictures.
    ff::SDL_InitSubSystem(SDL_INIT_AUDIO);
    PlayerEventBase();
    return true;
}

void TCustomPlayer::PostEvent(int Offset, TPlaybackState* State, int Code, void* Data2) {
    SDL_Event event{};
    event.type = PlayerEventBase() + uint32_t(Offset);
    event.user.code = Code;
    event.user.data1 = State;
    event.user.data2 = Data2;
    ff::SDL_PushEvent(&event);
}

bool TCustomPlayer::Open(const std::string& FileName, IDisplaySurface* Surface) {
    if (!FFLoader().AllLoaded(PlayerLibraries)) {
        Fail("libav or libsdl not loaded.");
        return false;
    }
    Stop(true);
    JoinFinishedThreads();
    const TLibraryUse opening(PlayerLibraries);  // up to the playback's own use, or the clean-up of a failure
    if (!InitSDL()) return false;
    if (DisableDisplay) DisableVideo = true;
    Surface_ = DisableDisplay ? nullptr : Surface;
    ff::SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    ff::SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    if (!StreamOpen(FileName)) {
        ff::SDL_Quit();
        return false;
    }
    FileName_ = FileName;
    TPlaybackState* state;
    {
        std::lock_guard lock(StateLock_);
        state = CurrentState_;
    }
    Probe_->AttachContext(state->FormatContext.get());
    FileOpenStep(*state);
    PlayThreadActive_ = true;
    PlayThreadFinished_ = false;
    PlayThread_ = std::thread([this] { PlayThreadRun(); });
    return true;
}

void TCustomPlayer::FileOpenStep(TPlaybackState& S) {
    ResetConverter(HookConverter_);
    const AVFormatContext* context = S.FormatContext.get();
    S.StartTimeUs = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
    S.DurationUs = context->duration == AV_NOPTS_VALUE ? -1 : context->duration;
    const int64_t duration = S.IsImageSequence ? 0 : S.DurationUs;
    const int frameWidth = S.VideoStream ? S.VideoStream->codecpar->width : -1;
    const int frameHeight = S.VideoStream ? S.VideoStream->codecpar->height : -1;
    if (OnFileOpen) OnFileOpen(this, duration, frameWidth, frameHeight, ScreenWidth, ScreenHeight);
    if (Surface_ && (ScreenWidth == 0 || ScreenHeight == 0)) Surface_->ClientSize(ScreenWidth, ScreenHeight);
}

void TCustomPlayer::RaiseState(TPlayState State) {
    if (IsMainThread()) {
        if (OnState) OnState(this, State);
        return;
    }
    try {
        CallInMainThread([&] {
            ++DeliveringFromPlayThread_;
            try {
                if (OnState) OnState(this, State);
            } catch (...) {
                --DeliveringFromPlayThread_;
                throw;
            }
            --DeliveringFromPlayThread_;
        });
    } catch (const std::exception& e) {
        Report(std::string("OnState: ") + e.what());
    }
}

void TCustomPlayer::PlayThreadRun() {
    RaiseState(psPlay);
    EventLoop();
    PlayThreadActive_ = false;
    RaiseState(psStop);
    PlayThreadFinished_ = true;
    WakeMainThread();
}

void TCustomPlayer::ClosePlayback() {
    TPlaybackState* state;
    {
        std::lock_guard lock(StateLock_);
        state = CurrentState_;
        CurrentState_ = nullptr;
    }
    if (!state) return;  // the other side closed it
    const auto use = std::move(state->LibraryUse);  // released after SDL is shut down
    Probe_->AttachContext(nullptr);
    StreamClose(state);
    delete state;
    PerFileReset();
    ff::SDL_Quit();
}

void TCustomPlayer::JoinFinishedThreads() {
    if (PlayThread_.joinable() && PlayThreadFinished_) PlayThread_.join();
    // A play thread that cannot finish now (a stop from inside one of its own events) ends on its own.
    if (PlayThread_.joinable()) PlayThread_.detach();
}

void TCustomPlayer::StopThreadRun() {
    auto postQuit = [this] {
        std::lock_guard lock(StateLock_);
        if (CurrentState_) PostEvent(QuitEventOffset, CurrentState_);
    };
    auto inRead = [this] {
        std::lock_guard lock(StateLock_);
        return CurrentState_ && CurrentState_->InRead;
    };
    postQuit();
    for (int polls = 0; PlayThreadActive_;) {
        ff::SDL_Delay(10);
        ++polls;
        if ((polls > 20 && inRead()) || polls >= 100) break;
        if (polls % 20 == 0) postQuit();
    }
    // The play thread did not close playback in time: close it here (exactly one side does).
    ClosePlayback();
}

void TCustomPlayer::Stop(bool Wait) {
    {
        std::lock_guard lock(StateLock_);
        if (OpeningState_) OpeningState_->AbortRequest = 1;
        if (CurrentState_) PostEvent(QuitEventOffset, CurrentState_);
    }
    if (!Wait || !PlayThread_.joinable()) return;
    std::atomic<bool> done{false};
    std::thread stopThread([&] {
        StopThreadRun();
        done = true;
        WakeMainThread();
    });
    if (IsMainThread())
        WaitServingMainThread([&] { return done.load(); });
    stopThread.join();
    if (DeliveringFromPlayThread_ == 0) {
        if (IsMainThread()) WaitServingMainThread([&] { return PlayThreadFinished_.load(); });
        PlayThread_.join();
    }
}

void TCustomPlayer::WaitForPendingSeek(TPlaybackState& S) {
    if (!S.SeekRequest) return;
    std::atomic<bool> done{false};
    std::thread pauseThread([&] {
        for (int polls = 0; polls < 101 && S.SeekRequest;) {
            ff::SDL_Delay(10);
            ++polls;
            if (polls > 20 && S.InRead) break;
        }
        done = true;
        WakeMainThread();
    });
    if (IsMainThread()) WaitServingMainThread([&] { return done.load(); });
    pauseThread.join();
}

void TCustomPlayer::Pause() {
    {
        std::lock_guard lock(StateLock_);
        if (!CurrentState_ || CurrentState_->Paused) return;
        StreamPause(*CurrentState_);
    }
    RaiseState(psPause);
}

void TCustomPlayer::Resume() {
    {
        std::lock_guard lock(StateLock_);
        if (!CurrentState_ || !CurrentState_->Paused) return;
        StreamPause(*CurrentState_);
    }
    RaiseState(psResume);
}

void TCustomPlayer::TogglePause() {
    bool paused;
    {
        std::lock_guard lock(StateLock_);
        if (!CurrentState_) return;
        StreamPause(*CurrentState_);
        paused = CurrentState_->Paused;
    }
    RaiseState(paused ? psPause : psResume);
}

void TCustomPlayer::Seek(int64_t Position) {
    std::lock_guard lock(StateLock_);
    TPlaybackState* s = CurrentState_;
    if (!s) return;
    if (s->DurationUs >= 0 && Position > s->DurationUs) Position = s->DurationUs;
    Position += s->StartTimeUs;
    StreamSeek(*s, Position, 0);
}

void TCustomPlayer::SetAspectRatio(float Value) {
    if (Value == AspectRatio_) return;
    AspectRatio_ = Value;
    std::lock_guard lock(StateLock_);
    if (CurrentState_) PostEvent(RedrawEventOffset, CurrentState_);
}

void TCustomPlayer::SurfaceResized(int Width, int Height) {
    std::lock_guard lock(StateLock_);
    if (CurrentState_)
        PostEvent(ResizeEventOffset, CurrentState_, Width, reinterpret_cast<void*>(intptr_t(Height)));
}

void TCustomPlayer::PositionStep() {
    int64_t pos;
    bool report = false, end = false;
    {
        std::lock_guard lock(StateLock_);
        TPlaybackState* s = CurrentState_;
        if (!s || s->IsImageSequence) return;
        if (s->VideoStream) {
            if (!s->PictureShown) return;  // (the clock would run from the open, then jump back)
            pos = int64_t(std::llround(GetVideoClock(*s) * 1000000.0)) - s->StartTimeUs;
        } else if (s->AudioStream) {
            pos = int64_t(std::llround(GetAudioClock(*s) * 1000000.0)) - s->StartTimeUs;
            // The audio ran out before the container's end.
            if (s->AudioDurationUs > 0 && pos >= s->AudioDurationUs && pos < s->DurationUs) pos = s->DurationUs;
        } else {
            return;
        }
        CurrentPosition_ = pos;
        if (s->DurationUs > 0 && pos >= s->DurationUs) {
            if (LastReportedPosition_ != s->DurationUs) LastReportedPosition_ = 0;  // one last report
            pos = s->DurationUs;
        }
        if (LastReportedPosition_ == AV_NOPTS_VALUE || std::llabs(pos - LastReportedPosition_) > 10000) {
            LastReportedPosition_ = pos;
            report = true;
        }
        end = s->VideoQueue.PacketCount == 0 && s->AudioQueue.PacketCount == 0 && !s->IsCaptureDevice &&
              (!s->InRead || pos == s->DurationUs);
    }
    if (report) {
        try {
            CallInMainThread([&] {
                ++DeliveringFromPlayThread_;
                try {
                    if (OnPosition) OnPosition(this, pos);
                } catch (...) {
                    --DeliveringFromPlayThread_;
                    throw;
                }
                --DeliveringFromPlayThread_;
            });
        } catch (const std::exception& e) {
            Report(std::string("OnPosition: ") + e.what());
        }
    }
    if (end) RaiseState(psEnd);
}

}  // namespace tessera
