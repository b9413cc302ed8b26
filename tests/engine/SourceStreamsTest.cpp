// What of a source besides its first picture and sound reaches an output: the audio track meant for
// playback, chapters, cover pictures and the pictures' colour description. Each fixture is made here
// and each output read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AudioTrackChoice.h"
#include "ColourDescription.h"
#include "FFmpeg.h"
#include "FFmpegLoader.h"
#include "EngineFileTest.h"
#include "FixtureWriter.h"

using namespace tessera;
namespace fs = std::filesystem;

// libx265 keeps allocations of its own until process exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using TOptions = test::TOptionList;

struct TStreamFacts {
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    std::string Codec, Language;
    int Channels = 0, Packets = 0;
    int Cues = 0;  // subtitle packets with text (timed text fills gaps with empty two-byte samples)
    bool Default = false, Cover = false;
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
    AVFieldOrder FieldOrder = AV_FIELD_UNKNOWN;
    std::string PixelFormat;
};

struct TChapter {
    double Start = 0, End = 0;
    std::string Title;
};

struct TFileFacts {
    bool Opened = false;
    std::vector<TStreamFacts> Streams;
    std::vector<TChapter> Chapters;
    std::vector<const TStreamFacts*> Of(AVMediaType Type, bool Covers = false) const {
        std::vector<const TStreamFacts*> list;
        for (const auto& s : Streams)
            if (s.Type == Type && s.Cover == Covers) list.push_back(&s);
        return list;
    }
};

TFileFacts Read(const fs::path& File) {
    TFileFacts facts;
    AVFormatContext* ic = nullptr;
    if (ff::avformat_open_input(&ic, File.c_str(), nullptr, nullptr) < 0) return facts;
    ff::avformat_find_stream_info(ic, nullptr);
    facts.Opened = true;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVCodecParameters* par = st->codecpar;
        TStreamFacts s;
        s.Type = par->codec_type;
        s.Codec = ff::avcodec_get_name(par->codec_id);
        if (const AVDictionaryEntry* l = ff::av_dict_get(st->metadata, "language", nullptr, 0)) s.Language = l->value;
        s.Channels = par->ch_layout.nb_channels;
        s.Default = st->disposition & AV_DISPOSITION_DEFAULT;
        s.Cover = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        s.Primaries = par->color_primaries;
        s.Transfer = par->color_trc;
        s.Matrix = par->color_space;
        s.Range = par->color_range;
        s.FieldOrder = par->field_order;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            if (const char* n = ff::av_get_pix_fmt_name(AVPixelFormat(par->format))) s.PixelFormat = n;
        facts.Streams.push_back(s);
    }
    for (unsigned i = 0; i < ic->nb_chapters; ++i) {
        const AVChapter* c = ic->chapters[i];
        TChapter ch{c->start * av_q2d(c->time_base), c->end * av_q2d(c->time_base), ""};
        if (const AVDictionaryEntry* t = ff::av_dict_get(c->metadata, "title", nullptr, 0)) ch.Title = t->value;
        facts.Chapters.push_back(ch);
    }
    AVPacket* pkt = ff::av_packet_alloc();
    while (ff::av_read_frame(ic, pkt) >= 0) {
        TStreamFacts& s = facts.Streams[size_t(pkt->stream_index)];
        if (pkt->size > 0) ++s.Packets;
        if (s.Type == AVMEDIA_TYPE_SUBTITLE && pkt->size > 2) ++s.Cues;
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    ff::avformat_close_input(&ic);
    return facts;
}

// Copies every stream of the Sources, in order, into one Muxer file; Tweak may change each new
// stream (its index in the output) before the header is written.
std::string MuxTogether(const std::vector<fs::path>& Sources, const std::string& Muxer, const fs::path& To,
                        const std::function<void(AVStream*, int)>& Tweak) {
    std::vector<AVFormatContext*> inputs;
    AVFormatContext* oc = nullptr;
    std::string error;
    auto closeAll = [&] {
        for (AVFormatContext*& ic : inputs) ff::avformat_close_input(&ic);
        if (oc) {
            ff::avio_closep(&oc->pb);
            ff::avformat_free_context(oc);
        }
    };
    if (ff::avformat_alloc_output_context2(&oc, nullptr, Muxer.c_str(), To.c_str()) < 0) return "muxer";
    oc->flags |= AVFMT_FLAG_BITEXACT;
    std::vector<std::vector<int>> map;
    for (const fs::path& s : Sources) {
        AVFormatContext* ic = nullptr;
        if (ff::avformat_open_input(&ic, s.c_str(), nullptr, nullptr) < 0 || ff::avformat_find_stream_info(ic, nullptr) < 0) {
            closeAll();
            return "open " + s.string();
        }
        inputs.push_back(ic);
        map.emplace_back();
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            AVStream* st = ff::avformat_new_stream(oc, nullptr);
            ff::avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar);
            st->codecpar->codec_tag = 0;
            st->time_base = ic->streams[i]->time_base;
            st->disposition = 0;
            if (Tweak) Tweak(st, st->index);
            map.back().push_back(st->index);
        }
    }
    if (ff::avio_open2(&oc->pb, To.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr) < 0 || ff::avformat_write_header(oc, nullptr) < 0)
        error = "write header";
    AVPacket* pkt = ff::av_packet_alloc();
    for (size_t f = 0; f < inputs.size() && error.empty(); ++f)
        while (ff::av_read_frame(inputs[f], pkt) >= 0) {
            AVStream* out = oc->streams[map[f][size_t(pkt->stream_index)]];
            ff::av_packet_rescale_ts(pkt, inputs[f]->streams[pkt->stream_index]->time_base, out->time_base);
            pkt->stream_index = out->index;
            pkt->pos = -1;
            if (ff::av_interleaved_write_frame(oc, pkt) < 0) error = "write packet";
            ff::av_packet_unref(pkt);
        }
    ff::av_packet_free(&pkt);
    if (error.empty() && ff::av_write_trailer(oc) < 0) error = "write trailer";
    closeAll();
    return error;
}

class SourceStreams : public test::TEngineFileTest {
protected:
    SourceStreams() : TEngineFileTest("tessera-streams") {}
    // One task; "" when it ran to the end, else where and why it failed.
    std::string Run(const fs::path& Input, const TOptions& OutputOptions, const fs::path& Output) {
        TCustomFFmpeg e;
        return test::RunTask(e, {}, Input, OutputOptions, Output, -1);
    }
    // A film with a picture and the audio tracks described by (language, channels, default flag).
    fs::path Film(const std::string& Name, const std::vector<std::tuple<std::string, int, bool>>& Tracks) {
        fixtures::TMediaRecipe video;
        video.Muxer = "matroska";
        video.HasVideo = true;
        video.Video.Encoder = "mpeg4";
        video.Video.Frames = 10;
        std::vector<fs::path> parts{Make("picture.mkv", video)};
        for (size_t i = 0; i < Tracks.size(); ++i) {
            fixtures::TMediaRecipe audio;
            audio.Muxer = "matroska";
            audio.HasAudio = true;
            audio.Audio.Encoder = "ac3";
            audio.Audio.Channels = std::get<1>(Tracks[i]);
            audio.Audio.Samples = 17640;
            parts.push_back(Make("track" + std::to_string(i) + ".mkv", audio));
        }
        const fs::path film = Dir / Name;
        EXPECT_EQ(MuxTogether(parts, "matroska", film, [&](AVStream* St, int Index) {
                      if (Index == 0) return;
                      const auto& [language, channels, isDefault] = Tracks[size_t(Index - 1)];
                      ff::av_dict_set(&St->metadata, "language", language.c_str(), 0);
                      St->disposition = isDefault ? AV_DISPOSITION_DEFAULT : 0;
                  }),
                  "");
        return film;
    }
};

// ---- The audio track ----

TEST_F(SourceStreams, TheAudioTrackMeantForPlaybackIsTaken) {
    const struct {
        const char* Name;
        std::vector<std::tuple<std::string, int, bool>> Tracks;
        const char* Wanted;  // "atrack", "" none
        const char* Language;
        int Channels;
    } rows[] = {
        {"default not first", {{"fra", 2, false}, {"eng", 2, true}, {"deu", 2, false}}, "", "eng", 2},
        {"no default: most channels", {{"fra", 1, false}, {"eng", 2, false}, {"deu", 6, false}}, "", "deu", 6},
        {"no default, same channels: first", {{"fra", 2, false}, {"eng", 2, false}}, "", "fra", 2},
        {"a wanted language", {{"fra", 2, false}, {"eng", 6, true}, {"deu", 1, false}}, "deu", "deu", 1},
        {"a wanted language the film lacks", {{"fra", 2, false}, {"eng", 2, true}}, "ita", "eng", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        const fs::path film = Film("film.mkv", r.Tracks);
        TOptions options{{"vcodec", "mpeg4"}, {"acodec", "ac3"}};
        if (*r.Wanted) options.emplace_back("atrack", r.Wanted);
        ASSERT_EQ(Run(film, options, Dir / "chosen.mkv"), "");
        const TFileFacts out = Read(Dir / "chosen.mkv");
        const auto audio = out.Of(AVMEDIA_TYPE_AUDIO);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0]->Language, r.Language);
        EXPECT_EQ(audio[0]->Channels, r.Channels);  // the pending channel count follows the track
        EXPECT_GT(audio[0]->Packets, 0);
    }
}

// ---- Chapters ----

// Three titled chapters reach every container that stores chapters, on the output's time line; the
// classic "-map_chapters -1" leaves them out.
TEST_F(SourceStreams, ChaptersAreCopiedWithTheirTitles) {
    fixtures::TMediaRecipe recipe;
    recipe.Muxer = "matroska";
    recipe.HasVideo = true;
    recipe.Video.Encoder = "mpeg4";
    recipe.HasAudio = true;
    recipe.Audio.Encoder = "ac3";
    recipe.Chapters = {{0, 400, "Opening"}, {400, 1200, "Middle"}, {1200, 2000, "End credits"}};
    const fs::path film = Make("film_with_chapters.mkv", recipe);
    ASSERT_EQ(Read(film).Chapters.size(), 3u);

    const TOptions mp4{{"vcodec", "mpeg4"}, {"acodec", "aac"}};
    const struct {
        const char* Output;
        TOptions Options;
        std::vector<TChapter> Expected;
    } rows[] = {
        {"chapters.mkv", {{"vcodec", "mpeg4"}, {"acodec", "ac3"}}, {{0, 0.4, "Opening"}, {0.4, 1.2, "Middle"}, {1.2, 2.0, "End credits"}}},
        {"chapters.mp4", mp4, {{0, 0.4, "Opening"}, {0.4, 1.2, "Middle"}, {1.2, 2.0, "End credits"}}},
        {"chapters.mov", mp4, {{0, 0.4, "Opening"}, {0.4, 1.2, "Middle"}, {1.2, 2.0, "End credits"}}},
        {"chapters.webm", {{"vcodec", "libvpx"}, {"acodec", "libvorbis"}}, {{0, 0.4, "Opening"}, {0.4, 1.2, "Middle"}, {1.2, 2.0, "End credits"}}},
        {"chapters.m4a", {{"vn", "1"}, {"acodec", "aac"}}, {{0, 0.4, "Opening"}, {0.4, 1.2, "Middle"}, {1.2, 2.0, "End credits"}}},
        {"chapters.opus", {{"vn", "1"}, {"acodec", "libopus"}}, {{0, 0.4, "Opening"}, {0.4, 1.2, "Middle"}, {1.2, 2.0, "End credits"}}},
        {"late.mkv", {{"ss", "0.5"}, {"vcodec", "mpeg4"}, {"acodec", "ac3"}}, {{0, 0.7, "Middle"}, {0.7, 1.5, "End credits"}}},
        {"none.mkv", {{"map_chapters", "-1"}, {"vcodec", "mpeg4"}, {"acodec", "ac3"}}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Output);
        ASSERT_EQ(Run(film, r.Options, Dir / r.Output), "");
        const TFileFacts out = Read(Dir / r.Output);
        ASSERT_EQ(out.Chapters.size(), r.Expected.size());
        for (size_t i = 0; i < r.Expected.size(); ++i) {
            EXPECT_EQ(out.Chapters[i].Title, r.Expected[i].Title);
            EXPECT_NEAR(out.Chapters[i].Start, r.Expected[i].Start, 0.002);
            // MP4 and MOV store where each chapter starts; the last lasts to the end of the file.
            if (i + 1 < r.Expected.size()) {
                EXPECT_NEAR(out.Chapters[i].End, r.Expected[i].End, 0.002);
            }
        }
        EXPECT_TRUE(out.Of(AVMEDIA_TYPE_SUBTITLE).empty()) << "a chapter track is no subtitle stream";
    }
}

// ---- Cover pictures ----

// A cover stays one picture attached to the file where the container keeps covers, whatever its
// picture codec, and is never a video stream; elsewhere it is left out.
TEST_F(SourceStreams, CoversStayCovers) {
    auto song = [&](const std::string& Name, const std::string& Muxer, const std::string& Encoder, bool Png) {
        fixtures::TMediaRecipe r;
        r.Muxer = Muxer;
        r.HasAudio = true;
        r.Audio.Encoder = Encoder;
        r.Audio.Samples = 22050;
        r.Cover = true;
        r.PngCover = Png;
        return Make(Name, r);
    };
    const fs::path mp3 = song("song.mp3", "mp3", "libmp3lame", false);
    const fs::path flac = song("song.flac", "flac", "flac", true);
    const fs::path m4a = song("song.m4a", "ipod", "aac", true);
    for (const fs::path& in : {mp3, flac, m4a}) ASSERT_EQ(Read(in).Of(AVMEDIA_TYPE_VIDEO, true).size(), 1u) << in;
    const struct {
        fs::path Input;
        const char* Output;
        TOptions Options;
        const char* Cover;  // codec of the output's cover, "" none
    } rows[] = {
        {mp3, "to.mp3", {{"acodec", "libmp3lame"}}, "mjpeg"},
        {mp3, "to.flac", {{"acodec", "flac"}}, "mjpeg"},
        {mp3, "to.m4a", {{"acodec", "aac"}}, "mjpeg"},
        {flac, "from_flac.mp3", {{"acodec", "libmp3lame"}}, "png"},
        {flac, "from_flac.m4a", {{"acodec", "aac"}}, "png"},
        {m4a, "from_m4a.flac", {{"acodec", "flac"}}, "png"},
        {m4a, "from_m4a.mka", {{"acodec", "flac"}}, "png"},
        {m4a, "from_m4a.ogg", {{"acodec", "libvorbis"}}, ""},
        {mp3, "to.wav", {}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Output);
        ASSERT_EQ(Run(r.Input, r.Options, Dir / r.Output), "");
        const TFileFacts out = Read(Dir / r.Output);
        EXPECT_TRUE(out.Of(AVMEDIA_TYPE_VIDEO).empty());
        ASSERT_EQ(out.Of(AVMEDIA_TYPE_AUDIO).size(), 1u);
        EXPECT_GT(out.Of(AVMEDIA_TYPE_AUDIO)[0]->Packets, 0);
        const auto covers = out.Of(AVMEDIA_TYPE_VIDEO, true);
        ASSERT_EQ(covers.size(), *r.Cover ? 1u : 0u);
        if (*r.Cover) {
            EXPECT_EQ(covers[0]->Codec, r.Cover);
        }
    }
    // A film with a cover into MP4: the cover beside the converted video.
    fixtures::TMediaRecipe film;
    film.Muxer = "matroska";
    film.HasVideo = true;
    film.Video.Encoder = "mpeg4";
    film.Video.Frames = 10;
    film.Cover = true;
    ASSERT_EQ(Run(Make("film_with_cover.mkv", film), {{"vcodec", "mpeg4"}}, Dir / "film.mp4"), "");
    const TFileFacts out = Read(Dir / "film.mp4");
    ASSERT_EQ(out.Of(AVMEDIA_TYPE_VIDEO).size(), 1u);
    EXPECT_EQ(out.Of(AVMEDIA_TYPE_VIDEO)[0]->Packets, 10);
    EXPECT_EQ(out.Of(AVMEDIA_TYPE_VIDEO, true).size(), 1u);
}

// ---- Subtitles into the MP4 family ----

// Text subtitles (SRT, ASS) become timed text in MP4, MOV, M4V and 3GP with their two cues; a film
// whose first subtitle is a bitmap, and a sound-only output, get none.
TEST_F(SourceStreams, TextSubtitlesBecomeTimedTextInTheMp4Family) {
    auto film = [&](const std::string& Name, bool Bitmap) {
        fixtures::TMediaRecipe r;
        r.Muxer = "matroska";
        r.HasVideo = true;
        r.Video.Encoder = "mpeg4";
        r.Video.Frames = 50;
        r.HasAudio = true;
        r.Audio.Encoder = "aac";
        if (Bitmap)
            r.BitmapSubtitle = "dvdsub";
        else
            r.SubtitleFirst = true;  // SRT cues at 0 and 1 s
        return Make(Name, r);
    };
    const fs::path srt = film("srt.mkv", false), dvd = film("dvdsub.mkv", true);
    // The same cues as ASS.
    ASSERT_EQ(Run(srt, {{"vcodec", "copy"}, {"acodec", "copy"}, {"scodec", "ass"}}, Dir / "ass.mkv"), "");
    const fs::path ass = Dir / "ass.mkv";
    ASSERT_EQ(Read(ass).Of(AVMEDIA_TYPE_SUBTITLE).at(0)->Codec, "ass");
    const TOptions mpeg4{{"vcodec", "mpeg4"}, {"acodec", "aac"}};
    const struct {
        fs::path Input;
        const char* Output;
        TOptions Options;
        int Cues;  // -1: no subtitle stream
    } rows[] = {
        {srt, "srt.mp4", mpeg4, 2},  {ass, "ass.mp4", mpeg4, 2},   {srt, "srt.mov", mpeg4, 2},
        {srt, "srt.m4v", mpeg4, 2},  {srt, "srt.3gp", {{"vcodec", "h263"}, {"s", "176x144"}, {"acodec", "aac"}}, 2},
        {dvd, "dvd.mp4", mpeg4, -1}, {srt, "sound.m4a", {{"vn", "1"}, {"acodec", "aac"}}, -1},
        {srt, "none.mp4", {{"sn", "1"}, {"vcodec", "mpeg4"}, {"acodec", "aac"}}, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Output);
        ASSERT_EQ(Run(r.Input, r.Options, Dir / r.Output), "");
        const TFileFacts out = Read(Dir / r.Output);
        const auto subtitles = out.Of(AVMEDIA_TYPE_SUBTITLE);
        ASSERT_EQ(subtitles.size(), r.Cues < 0 ? 0u : 1u);
        if (r.Cues >= 0) {
            EXPECT_EQ(subtitles[0]->Codec, "mov_text");
            EXPECT_EQ(subtitles[0]->Cues, r.Cues);
        }
        EXPECT_FALSE(out.Of(AVMEDIA_TYPE_AUDIO).empty());
    }
}

// ---- Interlaced sources ----

// The luma rows of a file's Index-th decoded picture.
std::vector<std::vector<uint8_t>> LumaOf(const fs::path& File, int Index) {
    std::vector<std::vector<uint8_t>> rows;
    AVFormatContext* ic = nullptr;
    if (ff::avformat_open_input(&ic, File.c_str(), nullptr, nullptr) < 0) return rows;
    ff::avformat_find_stream_info(ic, nullptr);
    int stream = -1;
    for (unsigned i = 0; i < ic->nb_streams && stream < 0; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = int(i);
    const AVCodec* codec = stream < 0 ? nullptr : ff::avcodec_find_decoder(ic->streams[stream]->codecpar->codec_id);
    AVCodecContext* dec = codec ? ff::avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = ff::av_packet_alloc();
    AVFrame* frame = ff::av_frame_alloc();
    int seen = 0;
    auto take = [&] {
        while (ff::avcodec_receive_frame(dec, frame) >= 0) {
            if (seen++ == Index)
                for (int y = 0; y < frame->height; ++y)
                    rows.emplace_back(frame->data[0] + y * frame->linesize[0], frame->data[0] + y * frame->linesize[0] + frame->width);
            ff::av_frame_unref(frame);
        }
    };
    if (dec && ff::avcodec_parameters_to_context(dec, ic->streams[stream]->codecpar) >= 0 && ff::avcodec_open2(dec, codec, nullptr) >= 0) {
        while (rows.empty() && ff::av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == stream && ff::avcodec_send_packet(dec, pkt) >= 0) take();
            ff::av_packet_unref(pkt);
        }
        if (rows.empty() && ff::avcodec_send_packet(dec, nullptr) >= 0) take();
    }
    ff::av_frame_free(&frame);
    ff::av_packet_free(&pkt);
    ff::avcodec_free_context(&dec);
    ff::avformat_close_input(&ic);
    return rows;
}

// Columns where most neighbouring rows differ strongly: the combs of two fields shot apart in time.
int CombedColumns(const std::vector<std::vector<uint8_t>>& Rows) {
    int combed = 0;
    const size_t width = Rows.empty() ? 0 : Rows[0].size();
    for (size_t x = 0; x < width; ++x) {
        int jumps = 0;
        for (size_t y = 0; y + 1 < Rows.size(); ++y) jumps += std::abs(int(Rows[y][x]) - int(Rows[y + 1][x])) > 60;
        combed += jumps * 2 > int(Rows.size());
    }
    return combed;
}

// Interlaced pictures of a bar that moves 16 pixels a frame: the bottom field shows it 8 pixels on.
fixtures::TMediaRecipe InterlacedClip(const std::string& Muxer, const std::string& Encoder, int Width, int Height,
                                      int Order, int BarWidth = 8) {
    fixtures::TMediaRecipe r;
    r.Muxer = Muxer;
    r.HasVideo = true;
    r.Video.Encoder = Encoder;
    r.Video.Width = Width;
    r.Video.Height = Height;
    r.Video.Frames = 6;
    r.Video.Interlaced = Order;
    r.FillVideo = [Width, Height, BarWidth](AVFrame* F, int64_t Index) {
        for (int y = 0; y < Height; ++y) {
            const int bar = int(16 * Index + (y % 2 ? 8 : 0)) % Width + Width / 4;
            for (int x = 0; x < Width; ++x)
                F->data[0][y * F->linesize[0] + x] = uint8_t(x >= bar && x < bar + BarWidth ? 220 : 60);
        }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < Height / 2; ++y) std::memset(F->data[p] + y * F->linesize[p], 128, size_t(Width / 2));
    };
    return r;
}

// Progressive targets get every frame deinterlaced (no combs, one frame per frame); disc and broadcast
// targets keep interlaced coding with the source's field order, scaled field by field.
TEST_F(SourceStreams, InterlacedSourcesFollowTheirTarget) {
    const struct {
        const char* Name;
        fixtures::TMediaRecipe Recipe;
        AVFieldOrder Order;
    } sources[] = {
        {"pal_tff.mpg", InterlacedClip("vob", "mpeg2video", 720, 576, 1), AV_FIELD_TT},
        {"pal_bff.mpg", InterlacedClip("vob", "mpeg2video", 720, 576, 2), AV_FIELD_BB},
        {"hd_1080i.ts", InterlacedClip("mpegts", "libx264", 1920, 1080, 1), AV_FIELD_TT},
    };
    const struct {
        const char* Output;
        TOptions Options;
        bool Interlaced;
    } targets[] = {
        {"mp4_h264.mp4", {{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"pix_fmt", "yuv420p"}}, false},
        {"mkv_h264.mkv", {{"vcodec", "libx264"}, {"preset", "ultrafast"}}, false},
        {"ipad.mp4", {{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"s", "640x360"}}, false},
        {"dvd.vob", {{"target", "pal-dvd"}}, true},
        {"mpeg2.ts", {{"vcodec", "mpeg2video"}}, true},
    };
    for (const auto& src : sources) {
        const fs::path in = Make(src.Name, src.Recipe);
        ASSERT_EQ(Read(in).Of(AVMEDIA_TYPE_VIDEO).at(0)->FieldOrder, src.Order) << src.Name;
        ASSERT_GT(CombedColumns(LumaOf(in, 3)), 8) << "the fixture must show combs";
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(src.Name) + " to " + t.Output);
            ASSERT_EQ(Run(in, t.Options, Dir / t.Output), "");
            const TFileFacts out = Read(Dir / t.Output);
            ASSERT_EQ(out.Of(AVMEDIA_TYPE_VIDEO).size(), 1u);
            const TStreamFacts& v = *out.Of(AVMEDIA_TYPE_VIDEO)[0];
            EXPECT_EQ(v.Packets, 6);
            if (t.Interlaced) {
                EXPECT_EQ(v.FieldOrder, src.Order);
            } else {
                EXPECT_TRUE(v.FieldOrder == AV_FIELD_PROGRESSIVE || v.FieldOrder == AV_FIELD_UNKNOWN) << v.FieldOrder;
                EXPECT_LE(CombedColumns(LumaOf(Dir / t.Output, 3)), 2);
            }
        }
    }
}

// A source that does not say it is interlaced (coded frame by frame, no field order) is deinterlaced
// where its pictures show combs, before any scaling; pictures without combs go through unchanged.
TEST_F(SourceStreams, UnflaggedInterlacedPicturesAreFound) {
    // A bar wider than its way from field to field, as a detector needs (a narrow one is combed alike
    // in either field order, which tells it nothing).
    fixtures::TMediaRecipe combed = InterlacedClip("avi", "mpeg4", 720, 576, 0, 64);
    combed.Video.Frames = 8;
    const fs::path in = Make("unflagged.avi", combed);
    ASSERT_EQ(Read(in).Of(AVMEDIA_TYPE_VIDEO).at(0)->FieldOrder, AV_FIELD_UNKNOWN) << "the fixture must say nothing";
    ASSERT_GT(CombedColumns(LumaOf(in, 3)), 8) << "the fixture must show combs";
    const struct {
        const char* Output;
        TOptions Options;
    } targets[] = {
        {"mp4_h264.mp4", {{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"pix_fmt", "yuv420p"}}},
        {"ipad.mp4", {{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"s", "640x360"}}},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.Output);
        ASSERT_EQ(Run(in, t.Options, Dir / t.Output), "");
        EXPECT_EQ(Read(Dir / t.Output).Of(AVMEDIA_TYPE_VIDEO).at(0)->Packets, 8);
        for (const int frame : {0, 3, 7})
            EXPECT_LE(CombedColumns(LumaOf(Dir / t.Output, frame)), 2) << "frame " << frame;
    }

    // The same bar in both fields: nothing to find, and the output is the one made without the policy.
    fixtures::TMediaRecipe progressive = combed;
    progressive.FillVideo = [](AVFrame* F, int64_t Index) {
        for (int y = 0; y < F->height; ++y)
            for (int x = 0; x < F->width; ++x)
                F->data[0][y * F->linesize[0] + x] =
                    uint8_t(x % 3 == 0 || y % 7 == 0 || (x / 8 + Index) % 9 == 0 ? 220 : 60);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < F->height / 2; ++y)
                std::memset(F->data[p] + y * F->linesize[p], 128, size_t(F->width / 2));
    };
    const fs::path plain = Make("progressive.avi", progressive);
    const TOptions h264{{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"threads", "1"}, {"s", "480x270"}};
    TOptions withoutPolicy = h264;
    withoutPolicy.emplace_back("interlace", "0");
    ASSERT_EQ(Run(plain, h264, Dir / "policy.mkv"), "");
    ASSERT_EQ(Run(plain, withoutPolicy, Dir / "no_policy.mkv"), "");
    for (const int frame : {0, 4, 7})
        EXPECT_EQ(LumaOf(Dir / "policy.mkv", frame), LumaOf(Dir / "no_policy.mkv", frame)) << frame;
}

// One task with several outputs of one source, each with its own options.
std::string RunOutputs(const fs::path& Input, const std::vector<std::pair<TOptions, fs::path>>& Outputs) {
    TCustomFFmpeg e;
    e.ResetOptions();
    if (!e.MakeOptionContexts()) return "option contexts";
    e.Verbose = std::getenv("TESSERA_TEST_LOG") ? 3 : -1;
    if (!e.OpenInputFile(Input.string())) return "input: " + e.LastErrMsg;
    for (const auto& [options, file] : Outputs) {
        for (const auto& [n, v] : options) e.ParseOption(n, v);
        if (e.OpenOutputFile(file.string(), false) < 0) return "output: " + e.LastErrMsg;
    }
    try {
        e.TranscodeLoop();
    } catch (const FFmpegException& ex) {
        e.CloseCodecs();
        e.ReleaseAll();
        return std::string("run: ") + ex.what();
    }
    e.ReleaseAll();
    return "";
}

// Each output of one source is filtered for its own target, in either order: an interlaced source
// stays interlaced in MPEG-2 beside a deinterlaced H.264; PQ is tone-mapped into 8-bit H.264 beside a
// 10-bit HEVC that keeps it (the flat code 700 comes out at 228 in 8 bits, see the profile tests).
TEST_F(SourceStreams, EachOutputHasItsOwnFilters) {
    const fs::path interlaced = Make("tff.mpg", InterlacedClip("vob", "mpeg2video", 720, 576, 1));
    fixtures::TMediaRecipe pq;
    pq.Muxer = "mp4";
    pq.HasVideo = true;
    pq.Video.Encoder = "libx265";
    pq.Video.Width = 160;
    pq.Video.Height = 120;
    pq.Video.Frames = 6;
    pq.Video.PixelFormat = "yuv420p10le";
    pq.Video.Primaries = AVCOL_PRI_BT2020;
    pq.Video.Transfer = AVCOL_TRC_SMPTE2084;
    pq.Video.Matrix = AVCOL_SPC_BT2020_NCL;
    pq.Video.Range = AVCOL_RANGE_MPEG;
    pq.FillVideo = [](AVFrame* F, int64_t) {
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? F->height / 2 : F->height); ++y) {
                auto* line = reinterpret_cast<uint16_t*>(F->data[p] + y * F->linesize[p]);
                for (int x = 0; x < (p ? F->width / 2 : F->width); ++x) line[x] = uint16_t(p ? 512 : 700);
            }
    };
    const fs::path hdr = Make("pq.mp4", pq);
    const TOptions mpeg2{{"vcodec", "mpeg2video"}, {"pix_fmt", "yuv420p"}};
    const TOptions h264{{"vcodec", "libx264"}, {"preset", "ultrafast"}, {"pix_fmt", "yuv420p"}};
    const TOptions hevc10{
        {"vcodec", "libx265"}, {"preset", "ultrafast"}, {"pix_fmt", "yuv420p10le"}, {"x265-params", "log-level=none"}};
    const fs::path fields = Dir / "fields.ts", progressive = Dir / "progressive.mkv";
    const fs::path sdr = Dir / "sdr.mp4", hdr10 = Dir / "hdr10.mkv";
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "second output first" : "interlaced or 8-bit output first");
        std::vector<std::pair<TOptions, fs::path>> outputs{{mpeg2, fields}, {h264, progressive}};
        if (reversed) std::swap(outputs[0], outputs[1]);
        ASSERT_EQ(RunOutputs(interlaced, outputs), "");
        const TStreamFacts keptFields = *Read(fields).Of(AVMEDIA_TYPE_VIDEO).at(0);
        EXPECT_EQ(keptFields.FieldOrder, AV_FIELD_TT);
        EXPECT_EQ(keptFields.Packets, 6);
        EXPECT_GT(CombedColumns(LumaOf(fields, 3)), 8);
        const TStreamFacts madeProgressive = *Read(progressive).Of(AVMEDIA_TYPE_VIDEO).at(0);
        EXPECT_TRUE(madeProgressive.FieldOrder == AV_FIELD_PROGRESSIVE ||
                    madeProgressive.FieldOrder == AV_FIELD_UNKNOWN);
        EXPECT_EQ(madeProgressive.Packets, 6);
        EXPECT_LE(CombedColumns(LumaOf(progressive, 3)), 2);

        if (!engine::ToneMappingAvailable()) continue;
        outputs = {{h264, sdr}, {hevc10, hdr10}};
        if (reversed) std::swap(outputs[0], outputs[1]);
        ASSERT_EQ(RunOutputs(hdr, outputs), "");
        const TStreamFacts toneMapped = *Read(sdr).Of(AVMEDIA_TYPE_VIDEO).at(0);
        EXPECT_EQ(toneMapped.PixelFormat, "yuv420p");
        EXPECT_EQ(toneMapped.Transfer, AVCOL_TRC_BT709);
        const auto sdrRows = LumaOf(sdr, 2);
        ASSERT_FALSE(sdrRows.empty());
        EXPECT_NEAR(sdrRows[60][80], 228, 4);
        const TStreamFacts kept = *Read(hdr10).Of(AVMEDIA_TYPE_VIDEO).at(0);
        EXPECT_EQ(kept.PixelFormat, "yuv420p10le");
        EXPECT_EQ(kept.Transfer, AVCOL_TRC_SMPTE2084);
        const auto hdrRows = LumaOf(hdr10, 2);  // bytes of little-endian 16-bit samples
        ASSERT_FALSE(hdrRows.empty());
        EXPECT_NEAR(hdrRows[60][80] | hdrRows[60][81] << 8, 700, 4);
    }
}

}  // namespace
