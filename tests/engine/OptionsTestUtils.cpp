#include "OptionsTestUtils.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>

#include "FFmpegLoader.h"
#include "LibraryKinds.h"

namespace tessera::test {

TTestOptions::~TTestOptions() {
    for (auto* C : Inputs) ff::avformat_free_context(C);
}

bool TTestOptions::OpenInputFile(const std::string& FileName) {
    if (FileName == "missing") {
        LastErrMsg = FileName + ": no such file or directory";
        return false;
    }
    OpenedInputs.push_back(FileName);
    return true;
}

int TTestOptions::OpenOutputFile(const std::string& FileName, bool) {
    OpenedOutputs.push_back(FileName);
    return int(OpenedOutputs.size());
}

void TTestOptions::AddVideoInput(AVRational Rate, int Width, int Height) {
    AVFormatContext* C = ff::avformat_alloc_context();
    AVStream* S = ff::avformat_new_stream(C, nullptr);
    S->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    S->codecpar->width = Width;
    S->codecpar->height = Height;
    S->r_frame_rate = Rate;
    S->avg_frame_rate = Rate;
    Inputs.push_back(C);
    FrameWidth = Width;
    FrameHeight = Height;
    FrameRate = Rate;
}

bool TTestOptions::Logged(const std::string& Text) const {
    for (auto& L : Lines)
        if (L.second == Text) return true;
    return false;
}

namespace {
std::mutex LogMutex;
std::vector<std::string> LogLines;
int CaptureLevel = AV_LOG_WARNING;

void Capture(void*, int Level, const char* Fmt, va_list Args) {
    if (Level > CaptureLevel) return;
    char Buf[1024];
    int N = vsnprintf(Buf, sizeof Buf, Fmt, Args);
    std::string Line(Buf, N < 0 ? 0 : std::min<size_t>(size_t(N), sizeof Buf - 1));
    std::lock_guard<std::mutex> Lock(LogMutex);
    LogLines.push_back(std::move(Line));
}
}  // namespace

TLibraryLog::TLibraryLog(int MostVerboseLevel) {
    std::lock_guard<std::mutex> Lock(LogMutex);
    LogLines.clear();
    CaptureLevel = MostVerboseLevel;
    ff::av_log_set_callback(Capture);
}

TLibraryLog::~TLibraryLog() { ff::av_log_set_callback(ff::av_log_default_callback); }

std::vector<std::string> TLibraryLog::Lines() const {
    std::lock_guard<std::mutex> Lock(LogMutex);
    return LogLines;
}

bool TLibraryLog::Contains(const std::string& Part) const {
    for (auto& L : Lines())
        if (L.find(Part) != std::string::npos) return true;
    return false;
}

void LoadEngineLibraries() {
    ASSERT_TRUE(FFLoader().Load(EngineLibraries)) << FFLoader().GetLastErrMsg();
}

std::string OptionText(void* Object, const char* Name) {
    uint8_t* Text = nullptr;
    if (ff::av_opt_get(Object, Name, 0, &Text) < 0 || !Text) return "<none>";
    std::string S(reinterpret_cast<char*>(Text));
    ff::av_free(Text);
    return S;
}

}  // namespace tessera::test
