#pragma once
// Helpers of the option tests: an option state with stand-in files, and a capture of library log lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EntryPoints.h"
#include "FFmpegOptions.h"

namespace tessera::test {

// The option state with the engine's file hooks played by simple tables: inputs are made in memory
// (one video stream of a given rate), outputs are counted, log lines recorded.
class TTestOptions : public TFFmpegOptions {
public:
    ~TTestOptions() override;

    std::vector<std::pair<int, std::string>> Lines;  // (library level, text)
    std::vector<AVFormatContext*> Inputs;
    std::vector<std::string> OpenedInputs, OpenedOutputs;
    std::vector<AVMediaType> NewStreams;

    bool OpenInputFile(const std::string& FileName) override;
    int OpenOutputFile(const std::string& FileName, bool Join) override;
    int InputFileCount() const override { return int(Inputs.size()); }
    AVFormatContext* InputFile(int Index) const override { return Inputs.at(Index); }
    int OutputFileCount() const override { return int(OpenedOutputs.size()); }
    AVFormatContext* OutputFile(int) const override { return nullptr; }
    void NewVideoStream(AVFormatContext*) override { NewStreams.push_back(AVMEDIA_TYPE_VIDEO); }
    void NewAudioStream(AVFormatContext*) override { NewStreams.push_back(AVMEDIA_TYPE_AUDIO); }
    void NewSubtitleStream(AVFormatContext*) override { NewStreams.push_back(AVMEDIA_TYPE_SUBTITLE); }
    void Log(int Level, const std::string& Text) override { Lines.emplace_back(Level, Text); }

    // What opening an input with one video stream leaves behind: the stream in the input table and
    // its size and rate in the pending state.
    void AddVideoInput(AVRational Rate, int Width, int Height);
    bool Logged(const std::string& Text) const;
};

// Library log lines at MostVerboseLevel or more important, collected while an instance lives.
class TLibraryLog {
public:
    explicit TLibraryLog(int MostVerboseLevel = AV_LOG_WARNING);
    ~TLibraryLog();
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& Part) const;
};

// Loads the engine's libraries (fails the test when they cannot be loaded).
void LoadEngineLibraries();

// The value of option Name of an option context as text.
std::string OptionText(void* Object, const char* Name);

}  // namespace tessera::test
