#pragma once
// Peak signal-to-noise ratio of a converted video against its source, on the luma plane: each
// decoded output picture is scaled to the source's size and compared with the source picture shown
// at the same time. Media libraries through the binding (loaded by the caller).
#include <filesystem>

namespace tessera::bench {

// PSNR in dB (99 for identical pictures); -1 when either file has no decodable video.
double LumaPsnr(const std::filesystem::path& Source, const std::filesystem::path& Output);

}  // namespace tessera::bench
