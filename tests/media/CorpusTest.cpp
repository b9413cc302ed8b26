// Probes every real-world sample: no crash, no hang, and for each file either stream facts that agree
// with the reference read-out in MANIFEST.tsv or a clear error naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "AVProbe.h"
#include "EntryPoints.h"
#include "Fixtures.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

// What the reference prober reported for one file.
struct TReference {
    bool Failed = false;
    int Video = 0, Audio = 0, Subtitle = 0;
    double Duration = -1;  // seconds, -1 when not reported
};

std::vector<std::string> Split(const std::string& Text, const std::string& Separator) {
    std::vector<std::string> parts;
    size_t start = 0, pos;
    while ((pos = Text.find(Separator, start)) != std::string::npos) {
        parts.push_back(Text.substr(start, pos - start));
        start = pos + Separator.size();
    }
    parts.push_back(Text.substr(start));
    return parts;
}

std::map<std::string, TReference> ReadManifest(const fs::path& File) {
    std::map<std::string, TReference> result;
    std::ifstream in(File);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        const auto columns = Split(line, "\t");
        if (columns.size() < 7) continue;
        TReference ref;
        const std::string& report = columns[6];
        ref.Failed = report.find("exit status") != std::string::npos;
        for (const auto& part : Split(report, " ; ")) {
            for (const auto& field : Split(part, "|")) {
                if (field == "codec_type=video") ++ref.Video;
                if (field == "codec_type=audio") ++ref.Audio;
                if (field == "codec_type=subtitle") ++ref.Subtitle;
                if (part.rfind("format|", 0) == 0 && field.rfind("duration=", 0) == 0)
                    ref.Duration = std::atof(field.c_str() + 9);
            }
        }
        result[columns[0]] = ref;
    }
    return result;
}

}  // namespace

TEST(Corpus, EveryFileGivesFactsOrAClearError) {
    const fs::path dir = TESSERA_CORPUS_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
    const auto manifest = ReadManifest(dir.parent_path() / "MANIFEST.tsv");

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    TAVProbe probe;
    ASSERT_TRUE(probe.LoadAVLib("")) << probe.LastErrMsg();
    ff::av_log_set_level(AV_LOG_QUIET);  // broken samples are noisy on purpose
    int opened = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const auto ref = manifest.find(name);
        if (!probe.LoadFile(file)) {
            // A clear error names the file and says what went wrong.
            EXPECT_EQ(probe.LastErrMsg().rfind(file.string() + ": ", 0), 0u) << probe.LastErrMsg();
            EXPECT_GT(probe.LastErrMsg().size(), file.string().size() + 2);
            if (ref != manifest.end()) {
                EXPECT_TRUE(ref->second.Failed) << probe.LastErrMsg();
            }
            EXPECT_EQ(probe.StreamCount(), -1);
            std::cout << name << ": " << probe.LastErrMsg() << "\n";
            continue;
        }
        ++opened;
        TFileStreamInfo info;
        probe.GetFileStreamInfo(info);
        TVideoStreamInfo video;
        probe.GetVideoStreamInfo(video);
        TAudioStreamInfo audio;
        probe.GetAudioStreamInfo(audio);
        EXPECT_GE(probe.StreamCount(), 0);
        EXPECT_EQ(video.CodecName.empty(), probe.FirstVideoStreamIndex() < 0);
        EXPECT_EQ(audio.CodecName.empty(), probe.FirstAudioStreamIndex() < 0);
        std::cout << name << ": " << probe.StreamCount() << " streams, " << info.Duration << " us, video "
                  << video.CodecName.substr(0, video.CodecName.find('(')) << " " << video.Width << "x" << video.Height
                  << ", audio " << audio.CodecName.substr(0, audio.CodecName.find('(')) << " " << audio.SampleRate
                  << " Hz\n";
        if (ref == manifest.end() || ref->second.Failed) continue;
        // (The reference lists a stream once per program it belongs to, so only presence is compared.)
        EXPECT_EQ(probe.VideoStreamCount() > 0, ref->second.Video > 0);
        EXPECT_EQ(probe.AudioStreamCount() > 0, ref->second.Audio > 0);
        EXPECT_EQ(probe.SubtitleStreamCount() > 0, ref->second.Subtitle > 0);
        if (ref->second.Duration >= 0) {
            EXPECT_NEAR(info.Duration / 1e6, ref->second.Duration, 0.001);
        }
    }
    EXPECT_GT(opened, int(files.size()) / 2);
}
