#pragma once
// Frame hooks and preview of one task (the engine side; TCustomFFmpeg's PreProcessVideoFrame,
// CustomHookFrame and PreviewEncodedFrame live in FFmpegHooks.cpp).
//
// Threads: everything here runs on the thread that runs the task, except the preview flags, which
// the component changes from its own thread under PreviewLock(), and the previewer, which is made,
// fed and freed through CallInMainThread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FFmpeg.h"
#include "FrameBitmap.h"

namespace tessera {

// Preview flag bits.
constexpr uint8_t pfPreview = 1;
constexpr uint8_t pfPreviewBitmap = 2;

// The preview window: shows the encoded frames of one task. Made on the main thread when a task
// first previews; PreviewFrame runs on the main thread. False means the window was closed: the task
// stops previewing.
class IPreviewer {
public:
    virtual ~IPreviewer() = default;
    virtual bool PreviewFrame(const TBitmap24& Bitmap, int FrameNumber, int64_t Pts) = 0;
};
using TPreviewerFactory = std::function<std::unique_ptr<IPreviewer>()>;
// The windows install their factory; without one a task cannot preview and clears its Preview flag.
void SetPreviewerFactory(TPreviewerFactory Factory);

// Caption of a preview: "N/A" for no time stamp, else "hh:mm:ss.mmm" (hours not wrapped).
std::string PreviewTimeText(int64_t Pts);

// The process-wide preview lock: held while a task previews and while the component changes flags.
std::mutex& PreviewLock();

// The callbacks a task's component wires, and the buffers the hooks reuse.
struct TFrameHookState {
    std::function<void(int64_t Pts, THookAction& Action)> BeforeHook;
    std::function<void(TBitmap24& Bitmap, int FrameNumber, int64_t Pts, bool& Update, bool& StopHook)> CustomHook;
    std::function<void(const TBitmap24& Bitmap, int FrameNumber, int64_t Pts)> PreviewBitmap;
    TFrameBitmapConverter CustomConverter;
    TFrameBitmapConverter PreviewConverter;
    TLibraryBufferPtr HookBuffer;  // aligned for the scalers, grown only
    int HookBufferSize = 0;
    std::unique_ptr<IPreviewer> Previewer;

    // Converters reset, previewer freed (options reset, task released).
    void Reset();
    // Frees the preview window (on the main thread).
    void FreePreviewer();
};

// The hook state of an engine, made on first use.
TFrameHookState& HookStateOf(TCustomFFmpeg& Engine);

// Hook ranges: "start-end" pieces in milliseconds separated by ","; kept when end >= start and
// end >= 0; microseconds, sorted by end.
std::vector<std::pair<int64_t, int64_t>> ParseHookRanges(const std::string& Text);
// The action for a frame at Pts (microseconds), scanning from Current on; moves Current to the
// range that matched. haStop once Pts is past the last range.
THookAction MatchHookRanges(const std::vector<std::pair<int64_t, int64_t>>& Ranges, int& Current, int64_t Pts);

// Deinterlaces an 8-bit planar picture (YUV 4:2:0, 4:2:2, 4:4:4, 4:1:1, 4:1:0, grey) into Dst with a
// vertical low-pass kernel. -1 for other formats or a picture smaller than 3 rows.
int DeinterlacePicture(uint8_t* const DstData[4], const int DstLinesize[4], const uint8_t* const SrcData[4],
                       const int SrcLinesize[4], AVPixelFormat Format, int Width, int Height);

}  // namespace tessera
