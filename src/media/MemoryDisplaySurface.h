#pragma once
// A display surface in memory: draws into a back buffer, Present copies it to the front buffer that
// callers read. Used by the tests and the benchmark; any thread may call it.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "DisplaySurface.h"

namespace tessera {

class TMemoryDisplaySurface : public IDisplaySurface {
public:
    explicit TMemoryDisplaySurface(int ClientWidth = 320, int ClientHeight = 240);

    void SetClientSize(int Width, int Height);
    void ClientSize(int& Width, int& Height) override;
    bool SetVideoMode(int Width, int Height) override;
    void AreaSize(int& Width, int& Height) override;
    void FillRect(const TDisplayRect& Rect, uint32_t Rgb) override;
    void ShowPicture(const uint8_t* Pixels, int Stride, int Width, int Height, const TDisplayRect& Rect) override;
    void Present() override;

    // Copies of the front buffer (0xRRGGBB per pixel) and its size; the number of Present calls.
    std::vector<uint32_t> Front(int& Width, int& Height);
    int PresentCount() const { return Presents_; }
    int VideoModeCount() const { return VideoModes_; }
    // The rectangle of the last ShowPicture.
    TDisplayRect LastPictureRect();
    // Called (on the drawing thread) after every Present, when set before playback starts.
    std::function<void()> OnPresent;

private:
    void FillLocked(const TDisplayRect& Rect, uint32_t Rgb);
    std::mutex Lock_;
    int ClientW_, ClientH_;
    int W_ = 0, H_ = 0;
    std::vector<uint32_t> Back_, Front_;
    int FrontW_ = 0, FrontH_ = 0;
    TDisplayRect LastRect_;
    std::atomic<int> Presents_{0};
    std::atomic<int> VideoModes_{0};
};

}  // namespace tessera
