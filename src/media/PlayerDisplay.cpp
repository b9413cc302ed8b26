// Player display and synchronisation: the event loop on the play thread, the refresh timer, the
// clocks, audio-master pacing of pictures, letter-boxing and the oscilloscope view.
#include <algorithm>
#include <cmath>
#include <limits>

#include "EntryPoints.h"
#include "Player.h"
#include "PlayerEvents.h"

namespace tessera {
namespace {

constexpr double SyncThreshold = 0.01;
constexpr double NoSyncThreshold = 10.0;
constexpr double LargestFrameDelay = 2.0;
constexpr double ShortestDelay = 0.01;
constexpr int DefaultWindowWidth = 640, DefaultWindowHeight = 480;

int64_t Now() { return ff::av_gettime_relative(); }

Uint32 RefreshTimerCallback(Uint32, void* Data) {
    SDL_Event event{};
    event.type = PlayerEventBase() + RefreshEventOffset;
    event.user.data1 = Data;
    ff::SDL_PushEvent(&event);
    return 0;  // one-shot
}

}  // namespace

TDisplayRect FitPicture(double AspectRatio, int DisplayWidth, int DisplayHeight, AVRational StreamSar,
                        AVRational CodecSar, int CodedWidth, int CodedHeight) {
    double aspect = AspectRatio;
    if (aspect < 0 && DisplayWidth > 0 && DisplayHeight > 0) {
        aspect = double(DisplayWidth) / DisplayHeight;
    } else if (aspect <= 0) {
        const AVRational sar = StreamSar.num != 0 ? StreamSar : CodecSar;
        double ratio = sar.num != 0 && sar.den != 0 ? double(sar.num) / sar.den : 0.0;
        if (ratio <= 0) ratio = 1.0;
        aspect = CodedWidth > 0 && CodedHeight > 0 ? ratio * CodedWidth / CodedHeight : 1.0;
    }
    TDisplayRect rect;
    rect.Height = DisplayHeight;
    rect.Width = int(std::lrint(rect.Height * aspect)) & ~1;
    if (rect.Width > DisplayWidth) {
        rect.Width = DisplayWidth;
        rect.Height = int(std::lrint(rect.Width / aspect)) & ~1;
    }
    rect.Left = (DisplayWidth - rect.Width) / 2;
    rect.Top = (DisplayHeight - rect.Height) / 2;
    return rect;
}

double ComputeTargetDelay(TPlaybackState& S, double Pts, double MasterClock, double NowSeconds) {
    double delay = Pts - S.FrameLastPts;
    if (delay <= 0 || delay >= LargestFrameDelay)
        delay = S.FrameLastDelay;  // an implausible interval: keep the previous one
    else
        S.FrameLastDelay = delay;
    S.FrameLastPts = Pts;
    if (!std::isnan(MasterClock)) {
        const double diff = Pts - MasterClock;
        const double threshold = std::max(SyncThreshold, delay);
        if (std::fabs(diff) < NoSyncThreshold) {
            if (diff <= -threshold)
                delay = 0;
            else if (diff >= threshold)
                delay = 2 * delay;
        }
    }
    S.FrameTimer += delay;
    const double actual = S.FrameTimer - NowSeconds;
    return actual < ShortestDelay ? ShortestDelay : actual;
}

double TCustomPlayer::GetAudioClock(const TPlaybackState& S) {
    double pts = S.AudioClock;
    const int unplayed = S.AudioDataSize - S.AudioDataIndex;
    const int bytesPerSecond = S.AudioRate * 2 * S.AudioChannels;
    if (bytesPerSecond > 0) {
        // What was handed to the device plays out over the device's buffer after the callback: the
        // clock stands at the start of that buffer and runs on with the wall clock until the next
        // callback (otherwise it would stand still for a buffer's time and then jump).
        pts -= double(unplayed + S.AudioHwBufferSize) / bytesPerSecond;
        const int64_t last = S.Player ? S.Player->LastAudioCallbackTime() : 0;
        if (last > 0 && !S.Paused)
            pts += std::clamp(double(Now() - last) / 1000000.0, 0.0, double(S.AudioHwBufferSize) / bytesPerSecond);
    }
    return pts;
}

double TCustomPlayer::GetVideoClock(const TPlaybackState& S) {
    if (S.Paused) return S.VideoCurrentPts;
    return S.VideoCurrentPts + double(Now() - S.VideoCurrentPtsTime) / 1000000.0;
}

double TCustomPlayer::GetMasterClock(const TPlaybackState& S) {
    return S.AudioStream ? GetAudioClock(S) : GetVideoClock(S);
}

void TCustomPlayer::ScheduleRefresh(TPlaybackState& S, int DelayMs) {
    ff::SDL_AddTimer(Uint32(DelayMs <= 0 ? 1 : DelayMs), RefreshTimerCallback, &S);
}

void TCustomPlayer::EventLoop() {
    const uint32_t base = PlayerEventBase();
    for (;;) {
        {
            std::lock_guard lock(StateLock_);
            if (!CurrentState_) return;
        }
        SDL_Event event;
        if (!ff::SDL_WaitEventTimeout(&event, 100)) continue;
        bool positionStep = false;
        {
            std::unique_lock lock(StateLock_);
            TPlaybackState* s = CurrentState_;
            if (!s) return;
            if (event.type == SDL_QUIT) {
                lock.unlock();
                ClosePlayback();
                return;
            }
            if (event.type < base || event.type >= base + PlayerEventCount) continue;
            if (event.user.data1 != s) continue;  // left over from a closed file
            switch (int(event.type - base)) {
                case QuitEventOffset:
                    lock.unlock();
                    ClosePlayback();
                    return;
                case AllocEventOffset:
                    if (!SurfaceOpen_) VideoOpen(*s);
                    AllocPicture(*s);
                    break;
                case RefreshEventOffset: positionStep = VideoRefresh(*s); break;
                case RedrawEventOffset:
                    if (VideoOpen(*s) == 0) VideoDisplay(*s);
                    break;
                case ResizeEventOffset:
                    ScreenWidth = event.user.code;
                    ScreenHeight = int(reinterpret_cast<intptr_t>(event.user.data2));
                    if (VideoOpen(*s) == 0) VideoDisplay(*s);
                    break;
                default: break;
            }
        }
        if (positionStep) PositionStep();
    }
}

int TCustomPlayer::VideoOpen(TPlaybackState& S) {
    if (!Surface_) return -1;  // sound only
    int width = DefaultWindowWidth, height = DefaultWindowHeight;
    if (ScreenWidth > 0) {
        width = ScreenWidth;
        height = ScreenHeight;
    } else if (S.VideoStream && S.VideoStream->codecpar->width > 0) {
        width = S.VideoStream->codecpar->width;
        height = S.VideoStream->codecpar->height;
    }
    if (!Surface_->SetVideoMode(width, height)) {
        SurfaceOpen_ = false;
        Report("SDL: could not set video mode.");
        return -1;
    }
    SurfaceOpen_ = true;
    Surface_->AreaSize(S.DisplayWidth, S.DisplayHeight);
    return 0;
}

void TCustomPlayer::AllocPicture(TPlaybackState& S) {
    TVideoPicture& vp = S.Picture;
    ff::SDL_LockMutex(S.PictureMutex);
    const int width = vp.WantedWidth, height = vp.WantedHeight;
    ff::SDL_UnlockMutex(S.PictureMutex);
    if (width > 0 && height > 0) {
        // The scaler's vector code writes whole blocks of pixels: a row of a width that is no
        // multiple of 16 (a 650x650 cover) ran past its end, and the last one past the buffer.
        vp.Stride = (width * 4 + 63) & ~63;
        vp.Overlay.assign(size_t(vp.Stride) * height, 0);
    } else {
        vp.Overlay.clear();
    }
    vp.Width = width;
    vp.Height = height;
    ff::SDL_LockMutex(S.PictureMutex);
    vp.Allocated = 1;
    ff::SDL_CondSignal(S.PictureCond);
    ff::SDL_UnlockMutex(S.PictureMutex);
}

bool TCustomPlayer::VideoRefresh(TPlaybackState& S) {
    if (S.VideoStream) {
        ff::SDL_LockMutex(S.PictureMutex);
        const int count = S.PictureCount;
        ff::SDL_UnlockMutex(S.PictureMutex);
        if (count == 0) {
            ScheduleRefresh(S, 1);
        } else {
            const TVideoPicture& vp = S.Picture;
            const int64_t now = Now();
            S.VideoCurrentPts = vp.Pts;
            S.VideoCurrentPtsTime = now;
            S.PictureShown = true;
            const double master = S.AudioStream ? GetAudioClock(S) : std::numeric_limits<double>::quiet_NaN();
            const double delay = ComputeTargetDelay(S, vp.Pts, master, double(now) / 1000000.0);
            ScheduleRefresh(S, int(delay * 1000 + 0.5));
            VideoDisplay(S);
            S.PictureReadIndex = 0;
            ff::SDL_LockMutex(S.PictureMutex);
            --S.PictureCount;
            ff::SDL_CondSignal(S.PictureCond);
            ff::SDL_UnlockMutex(S.PictureMutex);
        }
    } else if (S.AudioStream) {
        ScheduleRefresh(S, 40);
        VideoDisplay(S);
    } else {
        ScheduleRefresh(S, 100);
        return false;
    }
    return true;
}

void TCustomPlayer::VideoDisplay(TPlaybackState& S) {
    if (!Surface_) return;
    if (!SurfaceOpen_ && VideoOpen(S) < 0) return;
    if (S.ShowWaveform && S.AudioStream) {
        DrawWaveform(S);
    } else if (S.VideoStream && !S.Picture.Overlay.empty()) {
        const AVCodecParameters* par = S.VideoStream->codecpar;
        TDisplayRect rect = FitPicture(AspectRatio_, S.DisplayWidth, S.DisplayHeight, S.VideoStream->sample_aspect_ratio,
                                       S.VideoCodec->sample_aspect_ratio, par->width, par->height);
        rect.Left += S.DisplayLeft;
        rect.Top += S.DisplayTop;
        Surface_->ShowPicture(S.Picture.Overlay.data(), S.Picture.Stride, S.Picture.Width, S.Picture.Height, rect);
        Surface_->Present();
    }
}

void TCustomPlayer::DrawWaveform(TPlaybackState& S) {
    const int channels = S.AudioChannels > 0 ? S.AudioChannels : 1;
    const int width = S.DisplayWidth, height = S.DisplayHeight;
    auto ring = [](int64_t Index) { return int(((Index % SampleArraySize) + SampleArraySize) % SampleArraySize); };
    const int16_t* samples = S.SampleArray.data();
    int start = S.LastWaveStart;
    if (!S.Paused) {
        int64_t delay = (S.AudioDataSize - S.AudioDataIndex) / (2 * channels);
        const int64_t last = LastAudioCallbackTime_;
        if (last) delay += (Now() - last) * S.AudioRate / 1000000;
        delay -= width / 2;
        if (delay < width) delay = width;
        start = ring(S.SampleArrayIndex - delay * channels);
        // Trigger on a falling zero crossing so that a steady tone stands still.
        int best = start;
        int bestScore = std::numeric_limits<int>::min();
        for (int i = 0; i < 1000; i += channels) {
            const int idx = ring(int64_t(start) - i);
            const int a = samples[ring(idx + 4 * channels)], b = samples[ring(idx + 5 * channels)];
            if (!((a < 0 && b > 0) || (a > 0 && b < 0))) continue;
            const int score = samples[idx] - samples[ring(idx + 9 * channels)];
            if (score > bestScore) {
                bestScore = score;
                best = idx;
            }
        }
        start = best;
        S.LastWaveStart = start;
    }
    const int left = S.DisplayLeft, top = S.DisplayTop;
    Surface_->FillRect({left, top, width, height}, 0x000000);
    const int h = height / channels;
    const int h2 = h * 9 / 20;
    for (int ch = 0; ch < channels; ++ch) {
        int i = ring(int64_t(start) + ch);
        const int centre = top + ch * h + h / 2;
        for (int x = 0; x < width; ++x) {
            const int v = (samples[i] * h2) >> 15;
            if (v < 0)
                Surface_->FillRect({left + x, centre + v, 1, -v}, 0xffffff);
            else
                Surface_->FillRect({left + x, centre, 1, v}, 0xffffff);
            i = ring(int64_t(i) + channels);
        }
    }
    for (int ch = 1; ch < channels; ++ch) Surface_->FillRect({left, top + ch * h, width, 1}, 0xffffff);
    Surface_->Present();
}

}  // namespace tessera
