// Frame hooks and preview of a task. Pass-through definitions: the frame is left as decoded and no
// preview is shown. (To be replaced by the hook and preview implementation.)
#include "FFmpeg.h"

namespace tessera {

void TCustomFFmpeg::PreProcessVideoFrame(TInputStream&, AVFrame*) { ++HookFrameCounter; }

void TCustomFFmpeg::CustomHookFrame(AVFrame*, AVCodecContext*, int64_t) {}

void TCustomFFmpeg::PreviewEncodedFrame(AVFrame*, AVCodecContext*, int64_t) {}

}  // namespace tessera
