#include "MemoryDisplaySurface.h"

#include <algorithm>
#include <cstring>

namespace tessera {

TMemoryDisplaySurface::TMemoryDisplaySurface(int ClientWidth, int ClientHeight)
    : ClientW_(ClientWidth), ClientH_(ClientHeight) {}

void TMemoryDisplaySurface::SetClientSize(int Width, int Height) {
    std::lock_guard lock(Lock_);
    ClientW_ = Width;
    ClientH_ = Height;
}

void TMemoryDisplaySurface::ClientSize(int& Width, int& Height) {
    std::lock_guard lock(Lock_);
    Width = ClientW_;
    Height = ClientH_;
}

bool TMemoryDisplaySurface::SetVideoMode(int Width, int Height) {
    if (Width <= 0 || Height <= 0) return false;
    std::lock_guard lock(Lock_);
    W_ = Width;
    H_ = Height;
    Back_.assign(size_t(W_) * H_, 0);
    ++VideoModes_;
    return true;
}

void TMemoryDisplaySurface::AreaSize(int& Width, int& Height) {
    std::lock_guard lock(Lock_);
    Width = W_;
    Height = H_;
}

void TMemoryDisplaySurface::FillLocked(const TDisplayRect& Rect, uint32_t Rgb) {
    const int x0 = std::max(Rect.Left, 0), y0 = std::max(Rect.Top, 0);
    const int x1 = std::min(Rect.Left + Rect.Width, W_), y1 = std::min(Rect.Top + Rect.Height, H_);
    for (int y = y0; y < y1; ++y) std::fill(&Back_[size_t(y) * W_ + x0], &Back_[size_t(y) * W_ + x0] + std::max(0, x1 - x0), Rgb);
}

void TMemoryDisplaySurface::FillRect(const TDisplayRect& Rect, uint32_t Rgb) {
    std::lock_guard lock(Lock_);
    FillLocked(Rect, Rgb & 0xffffff);
}

void TMemoryDisplaySurface::ShowPicture(const uint8_t* Pixels, int Stride, int Width, int Height,
                                        const TDisplayRect& Rect) {
    std::lock_guard lock(Lock_);
    std::fill(Back_.begin(), Back_.end(), 0);
    LastRect_ = Rect;
    if (Rect.Width <= 0 || Rect.Height <= 0 || Width <= 0 || Height <= 0) return;
    // Nearest neighbour is enough to see where the picture went and what it shows.
    for (int y = std::max(Rect.Top, 0); y < std::min(Rect.Top + Rect.Height, H_); ++y) {
        const int sy = int(int64_t(y - Rect.Top) * Height / Rect.Height);
        const auto* row = reinterpret_cast<const uint32_t*>(Pixels + size_t(sy) * Stride);
        for (int x = std::max(Rect.Left, 0); x < std::min(Rect.Left + Rect.Width, W_); ++x) {
            const int sx = int(int64_t(x - Rect.Left) * Width / Rect.Width);
            Back_[size_t(y) * W_ + x] = row[sx] & 0xffffff;
        }
    }
}

void TMemoryDisplaySurface::Present() {
    {
        std::lock_guard lock(Lock_);
        Front_ = Back_;
        FrontW_ = W_;
        FrontH_ = H_;
    }
    ++Presents_;
    if (OnPresent) OnPresent();
}

std::vector<uint32_t> TMemoryDisplaySurface::Front(int& Width, int& Height) {
    std::lock_guard lock(Lock_);
    Width = FrontW_;
    Height = FrontH_;
    return Front_;
}

TDisplayRect TMemoryDisplaySurface::LastPictureRect() {
    std::lock_guard lock(Lock_);
    return LastRect_;
}

}  // namespace tessera
