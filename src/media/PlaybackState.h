#pragma once
// The state of one open file in the player: what the reader, the decoders, the audio callback and the
// event loop share. Allocated when playback opens, freed when it closes (TCustomPlayer).
//
// Owner threads:
// - reader thread: FormatContext, the stream fields, EndReported, InRead, SeekRequest (clears it),
//   LastPaused; it opens and closes the streams.
// - video thread: VideoClock, the picture slot's contents (Overlay pixels, Pts), Scaler.
// - audio callback (SDL's audio thread): AudioClock, the audio buffer fields, SampleArray.
// - play thread (event loop): the timing fields FrameTimer, FrameLastPts, FrameLastDelay,
//   VideoCurrentPts(Time), the display area, the overlay's allocation.
// - main thread: Paused, SeekPos/SeekRel/SeekFlags/SeekRequest (when no request is pending).
// PictureCount and Picture.Allocated are guarded by PictureMutex/PictureCond. AbortRequest, Paused,
// SeekRequest and InRead are single words read across threads without a lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FFmpegLoader.h"
#include "LibraryObjects.h"
#include "MediaHeaders.h"
#include "PacketQueue.h"

namespace tessera {

class TCustomPlayer;

constexpr int AudioQueueLimit = 327680;
constexpr int VideoQueueLimit = 1310720;
constexpr int SdlAudioBufferSamples = 1024;
constexpr int AudioDecodeBufferSize = 288000;
constexpr int SampleArraySize = 131072;
constexpr double InitialFrameDelay = 0.04;

// The one picture between the video thread and the event loop. The overlay holds 32-bit pixels
// (0xffRRGGBB) of the decoder's picture size.
struct TVideoPicture {
    double Pts = 0;
    std::vector<uint8_t> Overlay;  // empty: none
    int Stride = 0;
    int Width = 0, Height = 0;     // the size the overlay was made for
    int WantedWidth = 0, WantedHeight = 0;  // the size the video thread asks the event loop for
    int Allocated = 0;
};

struct TPlaybackState {
    // Keeps the player's libraries bound while the playback lasts; ClosePlayback lets it go last.
    std::unique_ptr<TLibraryUse> LibraryUse;
    TCustomPlayer* Player = nullptr;
    std::atomic<int> OpenStatus{0};  // 0 opening, 1 open, -1 failed (clean-up running), -2 clean-up done
    int64_t StartTimeUs = 0;
    int64_t DurationUs = -1;
    int64_t AudioDurationUs = 0;
    bool IsImageSequence = false;
    bool IsCaptureDevice = false;
    bool EndReported = false;
    std::atomic<int> InRead{0};
    SDL_Thread* ReaderThread = nullptr;
    SDL_Thread* VideoThread = nullptr;
    std::atomic<int> AbortRequest{0};
    std::atomic<int> Paused{0};
    int LastPaused = 0;
    std::atomic<int> SeekRequest{0};
    int SeekFlags = 0;
    int64_t SeekPos = 0;
    int64_t SeekRel = 0;

    std::string FileName;
    TInputPtr FormatContext;
    int AudioStreamIndex = -1, VideoStreamIndex = -1, SubtitleStreamIndex = -1;
    AVStream* AudioStream = nullptr;
    AVStream* VideoStream = nullptr;
    AVCodecContext* AudioCodec = nullptr;
    AVCodecContext* VideoCodec = nullptr;

    // Audio (audio callback). Samples go out as signed 16-bit, AudioChannels interleaved at AudioRate.
    SDL_AudioDeviceID AudioDevice = 0;
    int AudioRate = 0, AudioChannels = 0;
    double AudioClock = 0;
    int AudioHwBufferSize = 0;
    std::vector<uint8_t> AudioDecodeBuffer;  // AudioDecodeBufferSize bytes of converted samples
    const uint8_t* AudioData = nullptr;
    std::atomic<int> AudioDataSize{0}, AudioDataIndex{0};
    TFramePtr AudioFrame;
    bool AudioPacketSent = false;  // the decoder may still hold frames of packets sent to it
    // The sample format, rate and channel layout the converter was made for.
    int AudioSourceFormat = AV_SAMPLE_FMT_S16;
    int AudioSourceRate = 0;
    AVChannelLayout AudioSourceLayout{};
    TResamplerPtr AudioConverter;
    bool ShowWaveform = false;
    std::vector<int16_t> SampleArray;  // ring of SampleArraySize output samples
    std::atomic<int> SampleArrayIndex{0};
    int LastWaveStart = 0;

    // Video timing (play thread) and the video thread's clock.
    double FrameTimer = 0, FrameLastPts = 0, FrameLastDelay = 0;
    double VideoClock = 0;
    double VideoCurrentPts = 0;
    int64_t VideoCurrentPtsTime = 0;
    bool PictureShown = false;  // the video clock means something only once a picture was shown

    TPacketQueue AudioQueue, VideoQueue;

    TVideoPicture Picture;
    int PictureCount = 0, PictureReadIndex = 0, PictureWriteIndex = 0;
    SDL_mutex* PictureMutex = nullptr;
    SDL_cond* PictureCond = nullptr;
    TScalerPtr Scaler;

    int DisplayLeft = 0, DisplayTop = 0, DisplayWidth = 0, DisplayHeight = 0;
};

}  // namespace tessera
