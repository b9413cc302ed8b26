// The engine's option table: malformed values, flag rows, crop, aspect, maps, matrices, pad colour,
// targets, presets, option lines and the command-line form.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "FFmpegLogger.h"
#include "OptionsTestUtils.h"
#include "TempFolder.h"

using namespace tessera;
using namespace tessera::test;

namespace {

class OptionTable : public ::testing::Test {
protected:
    void SetUp() override {
        LoadEngineLibraries();
        Opts = std::make_unique<TTestOptions>();
        ASSERT_TRUE(Opts->MakeOptionContexts());
    }
    // The message of the FFmpegException the option raises ("" when none).
    std::string Failure(const std::string& Name, const std::string& Value) {
        try {
            Opts->ParseOption(Name, Value);
        } catch (const FFmpegException& E) {
            return E.what();
        }
        return "";
    }
    std::string VideoOption(const char* Name) {
        return OptionText(Opts->OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO].get(), Name);
    }
    const TPendingPrivateOption* Private(const std::string& Name) {
        for (auto* L : {&Opts->OptionContexts.CodecPrivate, &Opts->OptionContexts.FormatPrivate})
            for (auto& E : *L)
                if (E.Name == Name) return &E;
        return nullptr;
    }
    std::unique_ptr<TTestOptions> Opts;
};

struct TBadValue {
    const char* Name;
    std::string Value;
    std::string Message;
};

std::string Matrix(int Count, int BadIndex = -1, const char* Bad = "x") {
    std::string S;
    for (int I = 0; I < Count; ++I) S += (I ? "," : "") + (I == BadIndex ? std::string(Bad) : std::to_string(8 + I));
    return S;
}

TEST_F(OptionTable, MalformedValuesRaiseTheirMessageAndChangeNothing) {
    const std::string Vert =
        "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
    const std::string Horz =
        "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
    const TBadValue Cases[] = {
        // time values
        {"t", "", "Invalid duration specification for t: "},
        {"t", "abc", "Invalid duration specification for t: abc"},
        {"ss", "1:xx", "Invalid duration specification for ss: 1:xx"},
        {"itsoffset", "5s5", "Invalid duration specification for itsoffset: 5s5"},
        {"timestamp", "notadate", "Invalid date specification for timestamp: notadate"},
        // integers and floats
        {"fs", "", "'' is not a valid integer value"},
        {"fs", "12a", "'12a' is not a valid integer value"},
        {"fs", "99999999999999999999", "'99999999999999999999' is not a valid integer value"},
        {"v", "99999999999", "'99999999999' is not a valid integer value"},
        {"vframes", "1.5", "'1.5' is not a valid integer value"},
        {"ar", "fast", "'fast' is not a valid integer value"},
        {"padcolor", "red", "'red' is not a valid integer value"},
        {"croptop", " ", "' ' is not a valid integer value"},
        {"adrift_threshold", "x", "'x' is not a valid floating point value"},
        {"muxpreload", "", "'' is not a valid floating point value"},
        {"aq", "1e999", "'1e999' is not a valid floating point value"},
        {"loglevel", "loud", "'loud' is not a valid integer value"},
        // ranges
        {"qscale", "0", "qscale must be > 0.0 and <= 255"},
        {"qscale", "-3", "qscale must be > 0.0 and <= 255"},
        {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
        {"qscale", "abc", "'abc' is not a valid floating point value"},
        {"pass", "0", "pass number can be only 1 or 2"},
        {"pass", "3", "pass number can be only 1 or 2"},
        {"pass", "-1", "pass number can be only 1 or 2"},
        {"croptop", "0", Vert},  // nothing opened yet: the frame has no lines to crop
        {"cropright", "5", Horz},
        // sizes, rates, ratios, formats
        {"s", "641x480", "Frame size must be a multiple of 2"},
        {"s", "640x481", "Frame size must be a multiple of 2"},
        {"s", "abc", "Incorrect frame size"},
        {"s", "", "Incorrect frame size"},
        {"s", "-640x480", "Incorrect frame size"},
        {"s", "100000x100000", "Incorrect frame size"},
        {"r", "abc", "Incorrect frame rate"},
        {"r", "", "Incorrect frame rate"},
        {"r", "-25", "Incorrect frame rate"},
        {"aspect", "16:0", "Incorrect aspect ratio specification."},
        {"aspect", "wide", "Incorrect aspect ratio specification."},
        {"aspect", "", "Incorrect aspect ratio specification."},
        {"aspect", "0", "Incorrect aspect ratio specification."},
        {"aspect", "-4:3", "Incorrect aspect ratio specification."},
        {"aspect", "4:-3", "Incorrect aspect ratio specification."},
        {"pix_fmt", "nosuchfmt", "Unknown pixel format requested: nosuchfmt"},
        {"pix_fmt", "", "Unknown pixel format requested: "},
        {"f", "nosuchformat", "Unknown input or output format: nosuchformat"},
        {"f", "ffm", "Unknown input or output format: ffm"},
        // tags, metadata, matrices
        {"vtag", "abc", "video tag parameter must be 4 chars"},
        {"atag", "abcde", "audio tag parameter must be 4 chars"},
        {"stag", "", "subtitle tag parameter must be 4 chars"},
        {"metadata", "title", "Missing ="},
        {"intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
        {"inter_matrix", "", "Syntax error in matrix \"\" at coeff 0"},
        {"intra_matrix", Matrix(63), "Syntax error in matrix \"" + Matrix(63) + "\" at coeff 62"},
        {"intra_matrix", Matrix(64, 10), "Syntax error in matrix \"" + Matrix(64, 10) + "\" at coeff 10"},
        {"inter_matrix", Matrix(64, 5, "0"), "Syntax error in matrix \"" + Matrix(64, 5, "0") + "\" at coeff 5"},
        {"inter_matrix", Matrix(64, 63, "70000"),
         "Syntax error in matrix \"" + Matrix(64, 63, "70000") + "\" at coeff 63"},
        // presets, targets, streams, filters, hooks
        {"vpre", "nosuchpreset", "Preset \"nosuchpreset\" not found"},
        {"target", "pal-foo", "Unknown target type"},
        {"target", "vcd", "frame_rate is invalid."},
        {"target", "", "frame_rate is invalid."},
        {"itsscale", "20:1.5", "stream index over MAX_STREAMS(20)"},
        {"itsscale", "-1:1.5", "Invalid stream index: -1"},
        {"threads", "-1", "Invalid thread count '-1': 0 or auto (automatic) to 1024"},
        {"threads", "many", "Invalid thread count 'many': 0 or auto (automatic) to 1024"},
        {"threads", "", "Invalid thread count '': 0 or auto (automatic) to 1024"},
        {"threads", "1025", "Invalid thread count '1025': 0 or auto (automatic) to 1024"},
        {"newvideo", "", "At least one output file must be specified"},
        {"newaudio", "", "At least one output file must be specified"},
        {"newsubtitle", "", "At least one output file must be specified"},
        {"vbsf", "nosuchfilter", "Unknown bitstream filter nosuchfilter"},
        {"absf", " nosuchfilter=1 ", "Unknown bitstream filter nosuchfilter=1"},
        {"vhook", "/nonexistent/hook.so", "Failed to add video hook function: /nonexistent/hook.so"},
        {"vhook", "", "Failed to add video hook function: "},
    };
    const TOptionValues Before = *Opts;
    for (const auto& C : Cases) {
        EXPECT_EQ(Failure(C.Name, C.Value), C.Message) << C.Name << " " << C.Value;
        EXPECT_TRUE(static_cast<const TOptionValues&>(*Opts) == Before) << C.Name << " " << C.Value;
    }
    EXPECT_TRUE(Opts->FrameHooks.Empty());
}

TEST_F(OptionTable, FlagRowsAndRowsWithoutEffect) {
    struct TCase {
        const char* Name;
        const char* Value;
        bool TOptionValues::*Field;
        bool Expected;
    };
    const TCase Cases[] = {
        {"dump", "0", &TOptionValues::DoPktDump, false},   {"dump", "", &TOptionValues::DoPktDump, true},
        {"hex", "yes", &TOptionValues::DoHexDump, true},   {"copyts", "0", &TOptionValues::CopyTS, true},
        {"xerror", "0", &TOptionValues::ExitOnError, true}, {"shortest", "1", &TOptionValues::OptShortest, true},
        {"vn", "00", &TOptionValues::VideoDisable, true},   {"an", "0", &TOptionValues::AudioDisable, false},
        {"sn", "1", &TOptionValues::SubtitleDisable, true}, {"re", "1", &TOptionValues::RateEmu, true},
        {"isync", "1", &TOptionValues::InputSync, true},    {"loop_input", "1", &TOptionValues::LoopInput, true},
    };
    for (const auto& C : Cases) {
        TTestOptions O;
        O.ParseOption(C.Name, C.Value);
        EXPECT_EQ(O.*C.Field, C.Expected) << C.Name << "=" << C.Value;
    }
    const TOptionValues Before = *Opts;
    for (const char* Name : {"y", "benchmark", "L", "h", "version", "formats", "i"}) {
        Opts->Lines.clear();
        Opts->ParseOption(Name, "whatever");
        ASSERT_EQ(Opts->Lines.size(), 1u) << Name;
        EXPECT_EQ(Opts->Lines[0], std::make_pair(int(AV_LOG_INFO), "Do nothing: option - " + std::string(Name)));
    }
    EXPECT_TRUE(static_cast<const TOptionValues&>(*Opts) == Before);
    EXPECT_TRUE(Opts->OpenedInputs.empty());
}

TEST_F(OptionTable, ValueRowsStoreWhatTheyParse) {
    Opts->ParseOption("t", "00:01:30.5");
    EXPECT_EQ(Opts->RecordingTime, 90500000);
    EXPECT_EQ(Opts->ExpectedOutputDuration, 90500);
    Opts->ParseOption("ss", "10");
    EXPECT_EQ(Opts->StartTime, 10000000);
    Opts->ParseOption("timestamp", "1970-01-02 00:00:00.6");
    EXPECT_EQ(Opts->RecTimestamp, 86401);
    Opts->ParseOption("fs", "$10");
    EXPECT_EQ(Opts->LimitFileSize, 16);
    Opts->ParseOption("r", "30000/1001");
    EXPECT_TRUE(Opts->FrameRate == (AVRational{30000, 1001}));
    Opts->ParseOption("s", "cif");
    EXPECT_EQ(Opts->FrameWidth, 352);
    EXPECT_EQ(Opts->FrameHeight, 288);
    Opts->ParseOption("pix_fmt", "yuv422p");
    EXPECT_EQ(Opts->FramePixFmt, AV_PIX_FMT_YUV422P);
    Opts->ParseOption("sample_fmt", "s16");
    EXPECT_EQ(Opts->AudioSampleFmt, AV_SAMPLE_FMT_S16);
    Opts->ParseOption("sample_fmt", "nosuch");  // no error for sample formats
    EXPECT_EQ(Opts->AudioSampleFmt, AV_SAMPLE_FMT_NONE);
    Opts->ParseOption("vtag", "XVID");
    EXPECT_EQ(Opts->VideoCodecTag, 0x44495658u);
    Opts->ParseOption("ar", "0");  // not above 0: kept
    Opts->ParseOption("ac", "-2");
    EXPECT_EQ(Opts->AudioSampleRate, 44100);
    EXPECT_EQ(Opts->AudioChannels, 2);
    Opts->ParseOption("padtop", "-4");
    Opts->ParseOption("padbottom", "6");
    EXPECT_EQ(Opts->FramePadTop, 0);
    EXPECT_EQ(Opts->FramePadBottom, 6);
    Opts->ParseOption("metadata", "title=a=b");
    Opts->ParseOption("metadata", "comment=");
    EXPECT_EQ(Opts->Metadata, (std::vector<std::pair<std::string, std::string>>{{"title", "a=b"}, {"comment", ""}}));
    Opts->ParseOption("vcodec", "libx264");
    Opts->ParseOption("acodec", "copy");
    EXPECT_EQ(Opts->VideoCodecName, "libx264");
    EXPECT_TRUE(Opts->AudioStreamCopy);
    EXPECT_EQ(Opts->AudioCodecName, "");
    Opts->ParseOption("vfilters", "");
    Opts->ParseOption("vfilters", "scale=320:240");
    Opts->ParseOption("vfilters", "");
    EXPECT_EQ(Opts->VFilters, "scale=320:240");
    Opts->ParseOption("vbsf", "noise=100");
    Opts->ParseOption("absf", "=ignored");
    Opts->ParseOption("sbsf", "");
    Opts->ParseOption("absf", "aac_adtstoasc");
    EXPECT_EQ(Opts->VideoBitstreamFilters, std::vector<std::string>{"noise=100"});
    EXPECT_EQ(Opts->AudioBitstreamFilters, std::vector<std::string>{"aac_adtstoasc"});
    EXPECT_TRUE(Opts->SubtitleBitstreamFilters.empty());
    Opts->ParseOption("vstats", "");
    EXPECT_NE(Opts->VStatsFileName.find("vstats_"), std::string::npos);
    EXPECT_EQ(Opts->VStatsFileName.substr(Opts->VStatsFileName.size() - 4), ".log");
    Opts->ParseOption("loglevel", "warning");
    EXPECT_EQ(CurrentLogLevel.load(), AV_LOG_WARNING);
    Opts->ParseOption("pix_fmt", "list");
    ASSERT_GT(Opts->Lines.size(), 100u);
    EXPECT_EQ(Opts->Lines[1].second.rfind("yuv420p ", 0), 0u) << Opts->Lines[1].second;
}

TEST_F(OptionTable, ThreadCountsWithZeroForAutomatic) {
    const std::pair<const char*, int> Rows[] = {{"0", 0}, {"1", 1}, {"4", 4}, {"auto", 0}, {"1024", 1024}};
    for (const auto& [Value, Count] : Rows) {
        Opts->ThreadCount = 7;
        Opts->ParseOption("threads", Value);
        EXPECT_EQ(Opts->ThreadCount, Count) << Value;
    }
}

TEST_F(OptionTable, CropAfterAnInputOf240Lines) {
    Opts->AddVideoInput({25, 1}, 320, 240);
    Opts->ParseOption("croptop", "10");
    EXPECT_EQ(Opts->FrameHeight, 230);
    EXPECT_EQ(Opts->FrameTopBand, 10);
    Opts->ParseOption("cropbottom", "-5");  // negative: ignored
    EXPECT_EQ(Opts->FrameHeight, 230);
    EXPECT_NE(Failure("cropbottom", "230"), "");
    EXPECT_EQ(Opts->FrameHeight, 230);
    EXPECT_EQ(Opts->FrameBottomBand, 0);
    Opts->ParseOption("cropleft", "20");
    EXPECT_EQ(Opts->FrameWidth, 300);
}

TEST_F(OptionTable, AspectValues) {
    const std::pair<const char*, float> Cases[] = {{"16:9", 16.0f / 9}, {"4:3", 4.0f / 3}, {"1.85", 1.85f},
                                                   {"2.35:1", 2.35f}, {"x:3", 0}};
    for (auto [Value, Expected] : Cases) {
        TTestOptions O;
        if (Expected == 0) {
            EXPECT_THROW(O.ParseOption("aspect", Value), FFmpegException) << Value;
            continue;
        }
        O.ParseOption("aspect", Value);
        EXPECT_FLOAT_EQ(O.FrameAspectRatio, Expected) << Value;
    }
}

TEST_F(OptionTable, StreamAndMetadataMaps) {
    const std::pair<const char*, TStreamMap> Cases[] = {
        {"0:1", {0, 1, 0, 1}},     {"1.2:3.4", {1, 2, 3, 4}}, {"0x10:2", {16, 2, 16, 2}},
        {"2", {2, 0, 2, 0}},       {"1:0:0:0", {1, 0, 0, 0}}, {"010:1", {8, 1, 8, 1}},
    };
    for (auto& [Value, Expected] : Cases) {
        TTestOptions O;
        O.ParseOption("map", Value);
        ASSERT_EQ(O.StreamMaps.size(), 1u);
        EXPECT_EQ(O.StreamMaps[0], Expected) << Value;
    }
    Opts->ParseOption("map_meta_data", "1:0");
    EXPECT_EQ(Opts->MetaDataMaps.back(), (TMetaDataMap{1, 0}));
}

TEST_F(OptionTable, TablesRefuseEntriesBeyondTheirCapacity) {
    for (int I = 0; I < MaxStreamMaps; ++I) Opts->ParseOption("map", "0:" + std::to_string(I % 20));
    EXPECT_EQ(Failure("map", "0:0"), "Too many stream maps: at most 400 are allowed");
    EXPECT_EQ(Opts->StreamMaps.size(), size_t(MaxStreamMaps));
    for (int I = 0; I < MaxMetaDataMaps; ++I) Opts->ParseOption("map_meta_data", "0:0");
    EXPECT_EQ(Failure("map_meta_data", "0:0"), "Too many metadata maps: at most 20 are allowed");
    EXPECT_EQ(Opts->MetaDataMaps.size(), size_t(MaxMetaDataMaps));
    // The timestamp scales of a 21st input file have no row.
    for (int I = 0; I < MaxFiles; ++I) Opts->AddVideoInput({25, 1}, 16, 16);
    EXPECT_EQ(Failure("itsscale", "0:2"), "Too many input files: at most 20 are allowed");
}

TEST_F(OptionTable, TimestampScaleGoesToTheNextInputFile) {
    Opts->ParseOption("itsscale", "19:1.5");
    EXPECT_DOUBLE_EQ(Opts->InputTSScale[0][19], 1.5);
    Opts->AddVideoInput({25, 1}, 16, 16);
    Opts->ParseOption("itsscale", "2:0.5");
    EXPECT_DOUBLE_EQ(Opts->InputTSScale[1][2], 0.5);
}

TEST_F(OptionTable, PadColourBecomesYuvBytes) {
    struct TCase {
        const char* Rgb;
        int Y, U, V;
    };
    const TCase Cases[] = {
        {"0", 0, 128, 128},       {"$FFFFFF", 255, 128, 128}, {"$0000FF", 76, 85, 255},  // red is the low byte
        {"$00FF00", 150, 43, 21}, {"$FF0000", 29, 255, 107},
    };
    for (const auto& C : Cases) {
        Opts->ParseOption("padcolor", C.Rgb);
        EXPECT_EQ(Opts->PadColor[0], C.Y) << C.Rgb;
        EXPECT_EQ(Opts->PadColor[1], C.U) << C.Rgb;
        EXPECT_EQ(Opts->PadColor[2], C.V) << C.Rgb;
    }
}

TEST_F(OptionTable, MatricesTakeSixtyFourCoefficients) {
    Opts->ParseOption("intra_matrix", Matrix(64) + ",99");  // extra numbers are ignored
    ASSERT_TRUE(Opts->IntraMatrix);
    EXPECT_EQ((*Opts->IntraMatrix)[0], 8);
    EXPECT_EQ((*Opts->IntraMatrix)[63], 71);
    EXPECT_FALSE(Opts->InterMatrix);
    EXPECT_THROW(Opts->ParseOption("intra_matrix", "1"), FFmpegException);
    EXPECT_EQ((*Opts->IntraMatrix)[63], 71);  // the failed one changed nothing
}

TEST_F(OptionTable, BitRateWarningAndGenericFallback) {
    const std::string Warning =
        "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
    struct TCase {
        const char* Name;
        const char* Value;
        bool Warns;
    };
    for (const TCase& C : {TCase{"b", "64", true}, TCase{"b", "64000", false}, TCase{"vb", "999", true},
                           TCase{"ab", "1000", false}, TCase{"ab", "128000", false}}) {
        TTestOptions O;
        ASSERT_TRUE(O.MakeOptionContexts());
        O.ParseOption(C.Name, C.Value);
        EXPECT_EQ(O.Logged(Warning), C.Warns) << C.Name << "=" << C.Value;
    }
    // A name no library knows changes nothing and raises nothing.
    const TOptionValues Before = *Opts;
    EXPECT_EQ(Failure("gop", "12"), "");
    EXPECT_TRUE(static_cast<const TOptionValues&>(*Opts) == Before);
    EXPECT_TRUE(Opts->OptionContexts.Names.empty());
    // A known one reaches the option contexts.
    Opts->ParseOption("g", "12");
    EXPECT_EQ(VideoOption("g"), "12");
    EXPECT_TRUE(Opts->SetIntOption("bf", 2));
    EXPECT_EQ(VideoOption("bf"), "2");
}

// The classic names of rates and buffers are video options: "-b 6000000" beside an MP2 or AAC encoder
// used to give the audio encoder six megabits. "-ab" stays the audio bit rate, options meant for
// both ("flags") still reach both.
TEST_F(OptionTable, ClassicRateNamesReachOnlyTheirEncoder) {
    const AVCodec* Mpeg2 = ff::avcodec_find_encoder_by_name("mpeg2video");
    const AVCodec* Mp2 = ff::avcodec_find_encoder_by_name("mp2");
    ASSERT_TRUE(Mpeg2 && Mp2);
    struct TCase {
        const char* Name;
        const char* Value;
        int64_t AVCodecContext::*Field;  // nullptr: checked through "flags"
        bool Video, Audio;               // which encoder gets the value
    };
    const TCase Cases[] = {
        {"b", "6000000", &AVCodecContext::bit_rate, true, false},
        {"vb", "6000000", &AVCodecContext::bit_rate, true, false},
        {"ab", "192000", &AVCodecContext::bit_rate, false, true},
        {"maxrate", "9000000", &AVCodecContext::rc_max_rate, true, false},
        {"minrate", "1000000", &AVCodecContext::rc_min_rate, true, false},
        {"flags", "+global_header", nullptr, true, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTestOptions O;
        ASSERT_TRUE(O.MakeOptionContexts());
        O.ParseOption(C.Name, C.Value);
        AVCodecContext* Video = ff::avcodec_alloc_context3(Mpeg2);
        AVCodecContext* Audio = ff::avcodec_alloc_context3(Mp2);
        const int64_t VideoDefault = C.Field ? Video->*C.Field : 0, AudioDefault = C.Field ? Audio->*C.Field : 0;
        SetContextOptions(O.OptionContexts, Video, O.OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO].get(),
                          AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        SetContextOptions(O.OptionContexts, Audio, O.OptionContexts.CodecContexts[AVMEDIA_TYPE_AUDIO].get(),
                          AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        if (C.Field) {
            EXPECT_EQ(Video->*C.Field, C.Video ? std::stoll(C.Value) : VideoDefault);
            EXPECT_EQ(Audio->*C.Field, C.Audio ? std::stoll(C.Value) : AudioDefault);
        } else {
            EXPECT_EQ((Video->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0, C.Video);
            EXPECT_EQ((Audio->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0, C.Audio);
        }
        ff::avcodec_free_context(&Video);
        ff::avcodec_free_context(&Audio);
    }
    // "bufsize" is an int field.
    TTestOptions O;
    ASSERT_TRUE(O.MakeOptionContexts());
    O.ParseOption("bufsize", "1835008");
    AVCodecContext* Audio = ff::avcodec_alloc_context3(Mp2);
    SetContextOptions(O.OptionContexts, Audio, O.OptionContexts.CodecContexts[AVMEDIA_TYPE_AUDIO].get(),
                      AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(Audio->rc_buffer_size, 0);
    EXPECT_EQ(OptionText(O.OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO].get(), "bufsize"), "1835008");
    ff::avcodec_free_context(&Audio);
}

TEST_F(OptionTable, LegacyOptionTranslation) {
    using TPairs = std::vector<std::pair<std::string, std::string>>;
    struct TCase {
        const char* Name;
        const char* Value;
        TPairs Expected;
    };
    const TCase Cases[] = {
        {"directpred", "3", {{"direct-pred", "3"}}},
        {"cqp", "0", {{"qp", "0"}}},
        {"flags2", "-wpred-dct8x8", {{"weightb", "0"}, {"weightp", "none"}, {"8x8dct", "0"}}},
        {"flags2", "+mixed_refs+wpred+dct8x8+fastpskip",
         {{"mixed-refs", "1"}, {"weightb", "1"}, {"8x8dct", "1"}, {"fast-pskip", "1"}}},
        {"flags2", "-bpyramid+fast", {{"flags2", "+fast"}, {"b-pyramid", "none"}}},
        {"flags2", "+fast", {{"flags2", "+fast"}}},
        {"partitions", "-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8", {{"partitions", "i4x4,p8x8"}}},
        {"partitions", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8", {{"partitions", "none"}}},
        {"partitions", "i8x8,p8x8", {{"partitions", "i8x8,p8x8"}}},
        {"flags", "+scan_offset", {{"scan_offset", "1"}}},
        {"flags", "+loop+scan_offset", {{"flags", "+loop"}, {"scan_offset", "1"}}},
        {"flags", "+global_header", {{"flags", "+global_header"}}},
        {"b", "1000", {{"b", "1000"}}},
    };
    for (const auto& C : Cases) EXPECT_EQ(TranslateLegacyOption(C.Name, C.Value), C.Expected) << C.Name << "=" << C.Value;
}

TEST_F(OptionTable, PresetLookUp) {
    // A bare name resolves through the pending codec of the option's kind.
    Opts->ParseOption("vcodec", "libx264");
    Opts->ParseOption("vpre", "default");
    EXPECT_EQ(VideoOption("bf"), "3");
    ASSERT_NE(Private("direct-pred"), nullptr);
    EXPECT_EQ(Private("direct-pred")->Value, "1");
    EXPECT_EQ(Private("me_method")->Value, "hex");
    EXPECT_EQ(Private("partitions")->Value, "i8x8,i4x4,p8x8,b8x8");
    EXPECT_EQ(Failure("vpre", "nosuch"), "Preset \"libx264-nosuch\" not found");
    EXPECT_EQ(Failure("apre", "default"), "Preset \"default\" not found");  // no audio codec pending
    // Names compare without regard to case; empty names do nothing.
    EXPECT_EQ(Failure("vpre", "LIBX264-MAIN"), "");
    EXPECT_EQ(Private("8x8dct")->Value, "0");
    EXPECT_EQ(Failure("vpre", ""), "");
    EXPECT_EQ(BuiltinPresets().size(), 16u);
}

TEST_F(OptionTable, PresetFiles) {
    const fixtures::TTempFolder Dir;
    auto Write = [&](const char* Name, const std::string& Text) {
        std::ofstream(Dir / Name, std::ios::binary) << Text;
        return (Dir / Name).string();
    };
    std::string Good = Write("good.ffpreset", "  vcodec=mpeg4\r\n\r\n b=300000 \r\nACODEC=mp2\r\ng=12");
    Opts->ParseOption("vpre", Good);
    EXPECT_EQ(Opts->VideoCodecName, "mpeg4");
    EXPECT_EQ(Opts->AudioCodecName, "mp2");
    EXPECT_EQ(VideoOption("b"), "300000");
    EXPECT_EQ(VideoOption("g"), "12");

    struct TCase {
        const char* File;
        const char* Text;
        std::string Message;  // %s is the file name
    };
    const TCase Cases[] = {
        {"nokey.ffpreset", "g=12\n=5\n", "%s: Invalid syntax: \"=5\""},
        {"novalue.ffpreset", "bf=\n", "%s: Invalid syntax: \"bf=\""},
        {"noequals.ffpreset", "bf\n", "%s: Invalid syntax: \"bf\""},
        {"unknown.ffpreset", "bogus_option_xyz=1\n",
         "%s: Invalid option or argument: \"bogus_option_xyz=1\", parsed as \"bogus_option_xyz\" = \"1\""},
        {"badvalue.ffpreset", "bf=many\n", "%s: Invalid option or argument: \"bf=many\", parsed as \"bf\" = \"many\""},
        {"empty.ffpreset", "", "Preset \"%s\" not found"},
    };
    for (const auto& C : Cases) {
        std::string File = Write(C.File, C.Text);
        std::string Expected = C.Message;
        Expected.replace(Expected.find("%s"), 2, File);
        EXPECT_EQ(Failure("vpre", File), Expected);
    }
}

TEST_F(OptionTable, ExtOptionLinesByPass) {
    const std::string Text = "dump\r\nnewvideo=\nvpre=libx264-main\nmetadata=a=b=c\nhex=0\n\nnewaudio\n";
    Opts->OpenedOutputs.push_back("out.mkv");
    Opts->ApplyExtOptions(Text, epNewStreams);
    EXPECT_EQ(Opts->NewStreams, (std::vector<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}));
    EXPECT_FALSE(Opts->DoPktDump);
    EXPECT_EQ(Private("8x8dct"), nullptr);
    Opts->ApplyExtOptions(Text, epPresets);
    EXPECT_NE(Private("8x8dct"), nullptr);
    EXPECT_FALSE(Opts->DoPktDump);
    Opts->ApplyExtOptions(Text, epGeneral);
    EXPECT_TRUE(Opts->DoPktDump);  // a line without "=" is the name with an empty value
    EXPECT_FALSE(Opts->DoHexDump);
    EXPECT_EQ(Opts->Metadata, (std::vector<std::pair<std::string, std::string>>{{"a", "b=c"}}));
    EXPECT_EQ(Opts->NewStreams.size(), 2u);
    // An error stops the remaining lines.
    EXPECT_THROW(Opts->ApplyExtOptions("pass=7\nsameq=1", epGeneral), FFmpegException);
    EXPECT_FALSE(Opts->SameQuality);
}

TEST_F(OptionTable, CommandLineForm) {
    Opts->ParseCommandLine({"-i", "in.avi", "-vn", "-acodec", "copy", "-t", "5", "out.mkv", "-newaudio"});
    EXPECT_EQ(Opts->OpenedInputs, std::vector<std::string>{"in.avi"});
    EXPECT_EQ(Opts->OpenedOutputs, std::vector<std::string>{"out.mkv"});
    EXPECT_TRUE(Opts->VideoDisable);
    EXPECT_TRUE(Opts->AudioStreamCopy);
    EXPECT_EQ(Opts->RecordingTime, 5000000);
    EXPECT_EQ(Opts->NewStreams, std::vector<AVMediaType>{AVMEDIA_TYPE_AUDIO});
    auto Message = [&](std::vector<std::string> Args) {
        try {
            Opts->ParseCommandLine(Args);
        } catch (const FFmpegException& E) {
            return std::string(E.what());
        }
        return std::string();
    };
    EXPECT_EQ(Message({"-i", "missing"}), "missing: no such file or directory");
    EXPECT_EQ(Message({"-b"}), "Missing argument for option 'b'");
    EXPECT_EQ(Message({"-s", "641x480"}), "Frame size must be a multiple of 2");
}

// ---- Targets ----

TEST_F(OptionTable, PalVcdTarget) {
    Opts->ParseOption("target", "pal-vcd");
    EXPECT_EQ(Opts->FrameWidth, 352);
    EXPECT_EQ(Opts->FrameHeight, 288);
    EXPECT_TRUE(Opts->FrameRate == (AVRational{25, 1}));
    EXPECT_EQ(VideoOption("g"), "15");
    EXPECT_EQ(VideoOption("b"), "1150000");
    EXPECT_EQ(VideoOption("maxrate"), "1150000");
    EXPECT_EQ(VideoOption("bufsize"), "327680");
    EXPECT_EQ(OptionText(Opts->OptionContexts.CodecContexts[AVMEDIA_TYPE_AUDIO].get(), "ab"), "224000");
    EXPECT_EQ(OptionText(Opts->OptionContexts.FormatContext.get(), "packetsize"), "2324");
    ASSERT_NE(Private("muxrate"), nullptr);
    EXPECT_EQ(Private("muxrate")->Value, "1411200");
    EXPECT_EQ(Opts->VideoCodecName, "mpeg1video");
    EXPECT_EQ(Opts->AudioCodecName, "mp2");
    ASSERT_NE(Opts->ForcedOutputFormat, nullptr);
    EXPECT_STREQ(Opts->ForcedOutputFormat->name, "vcd");
    EXPECT_EQ(Opts->AudioSampleRate, 44100);
    EXPECT_FLOAT_EQ(Opts->MuxPreload, 0.44f);
    EXPECT_FLOAT_EQ(Opts->FrameAspectRatio, 4.0f / 3);
    EXPECT_TRUE(Opts->Logged("Assuming 4:3 for aspect ratio"));
    EXPECT_FALSE(Opts->Logged("Assuming PAL for target."));  // the norm was given
}

TEST_F(OptionTable, TargetNormsAndKinds) {
    struct TCase {
        const char* Target;
        AVRational PendingRate;   // {0,0}: none
        AVRational InputRate;     // {0,0}: no input
        const char* DefaultNorm;
        int Width, Height;
        AVRational Rate;
        const char* Gop;          // "" when the target sets none
        AVPixelFormat PixFmt;
        const char* Logged;       // "" when no norm line is expected
    };
    const TCase Cases[] = {
        {"ntsc-svcd", {0, 0}, {0, 0}, "ntsc", 480, 480, {30000, 1001}, "18", AV_PIX_FMT_NONE, ""},
        {"dvd", {25, 1}, {0, 0}, "ntsc", 720, 576, {25, 1}, "15", AV_PIX_FMT_NONE, "Assuming PAL for target."},
        {"dvd", {30000, 1001}, {0, 0}, "pal", 720, 480, {30000, 1001}, "18", AV_PIX_FMT_NONE,
         "Assuming NTSC for target."},
        {"vcd", {30, 1}, {24000, 1001}, "pal", 352, 240, {30000, 1001}, "18", AV_PIX_FMT_NONE,
         "Assuming NTSC for target."},
        {"vcd", {30, 1}, {0, 0}, "pal", 352, 288, {25, 1}, "15", AV_PIX_FMT_NONE, "Assuming PAL for target."},
        {"vcd", {30, 1}, {0, 0}, "ntsc", 352, 240, {30000, 1001}, "18", AV_PIX_FMT_NONE, "Assuming NTSC for target."},
        {"vcd", {30, 1}, {0, 0}, "film", 352, 240, {24000, 1001}, "18", AV_PIX_FMT_NONE, "Assuming NTSC for target."},
        {"film-dvd", {0, 0}, {0, 0}, "pal", 720, 480, {24000, 1001}, "18", AV_PIX_FMT_NONE, ""},
        {"pal-dv", {0, 0}, {0, 0}, "ntsc", 720, 576, {25, 1}, "", AV_PIX_FMT_YUV420P, ""},
        {"ntsc-dv", {0, 0}, {0, 0}, "ntsc", 720, 480, {30000, 1001}, "", AV_PIX_FMT_YUV411P, ""},
        {"pal-dv50", {0, 0}, {0, 0}, "ntsc", 720, 576, {25, 1}, "", AV_PIX_FMT_YUV422P, ""},
    };
    for (const auto& C : Cases) {
        TTestOptions O;
        ASSERT_TRUE(O.MakeOptionContexts());
        if (C.InputRate.den) O.AddVideoInput(C.InputRate, 320, 240);
        O.FrameRate = C.PendingRate;
        O.ApplyTarget(C.Target, C.DefaultNorm);
        SCOPED_TRACE(std::string(C.Target) + " pending " + std::to_string(C.PendingRate.num) + " default " + C.DefaultNorm);
        EXPECT_EQ(O.FrameWidth, C.Width);
        EXPECT_EQ(O.FrameHeight, C.Height);
        EXPECT_TRUE(O.FrameRate == C.Rate) << O.FrameRate.num << "/" << O.FrameRate.den;
        if (*C.Gop) {
            EXPECT_EQ(OptionText(O.OptionContexts.CodecContexts[AVMEDIA_TYPE_VIDEO].get(), "g"), C.Gop);
        }
        EXPECT_EQ(O.FramePixFmt, C.PixFmt);
        if (*C.Logged) {
            EXPECT_TRUE(O.Logged(C.Logged));
        }
    }
}

TEST_F(OptionTable, SvcdAndDvdDetails) {
    Opts->ParseOption("ac", "1");
    Opts->ParseOption("aspect", "16:9");
    Opts->ParseOption("target", "pal-svcd");
    EXPECT_EQ(Opts->AudioChannels, 2);
    EXPECT_FLOAT_EQ(Opts->FrameAspectRatio, 16.0f / 9);  // set before: kept, no log line
    EXPECT_FALSE(Opts->Logged("Assuming 4:3 for aspect ratio"));
    ASSERT_NE(Private("scan_offset"), nullptr);  // "flags" "+scan_offset" in today's form
    EXPECT_EQ(VideoOption("maxrate"), "2516000");
    EXPECT_STREQ(Opts->ForcedOutputFormat->name, "svcd");

    TTestOptions Dvd;
    ASSERT_TRUE(Dvd.MakeOptionContexts());
    Dvd.ApplyTarget("ntsc-dvd");
    EXPECT_EQ(Dvd.AudioCodecName, "ac3");
    EXPECT_EQ(Dvd.AudioSampleRate, 48000);
    EXPECT_FLOAT_EQ(Dvd.FrameAspectRatio, 16.0f / 9);
    EXPECT_TRUE(Dvd.Logged("Assuming 16:9 for aspect ratio"));
    EXPECT_EQ(OptionText(Dvd.OptionContexts.FormatContext.get(), "packetsize"), "2048");
}

TEST_F(OptionTable, ForcedFormats) {
    Opts->ParseOption("f", "mpegts");
    ASSERT_NE(Opts->ForcedInputFormat, nullptr);
    ASSERT_NE(Opts->ForcedOutputFormat, nullptr);
    Opts->ParseOption("f", "vcd");  // a muxer only
    EXPECT_EQ(Opts->ForcedInputFormat, nullptr);
    EXPECT_STREQ(Opts->ForcedOutputFormat->name, "vcd");
    Opts->ParseOption("f", "pgmyuv");
    EXPECT_TRUE(Opts->PgmYuvHint);
    EXPECT_STREQ(Opts->ForcedOutputFormat->name, "image2");
    EXPECT_TRUE(Opts->Logged("pgmyuv format is deprecated, use image2"));
    Opts->ClearForcedFormats();
    EXPECT_THROW(Opts->SetForcedInputFormat("vcd"), FFmpegException);
    EXPECT_THROW(Opts->SetForcedOutputFormat("nosuch"), FFmpegException);
    try {
        Opts->SetForcedOutputFormat("nosuch");
    } catch (const FFmpegException& E) {
        EXPECT_STREQ(E.what(), "Unknown output format: nosuch");
    }
    EXPECT_EQ(Opts->ForcedInputFormat, nullptr);
    EXPECT_EQ(Opts->ForcedOutputFormat, nullptr);
}

TEST_F(OptionTable, ResetOptionsRestoresEveryDefault) {
    Opts->ParseCommandLine({"-target", "pal-dvd", "-map", "0:0", "-metadata", "a=b", "-vhook",
                            TESSERA_DRAWBOX_HOOK, "-qscale", "3", "-intra_matrix", Matrix(64)});
    EXPECT_TRUE(Opts->UsingFrameHooks);
    Opts->ResetOptions();
    EXPECT_TRUE(static_cast<const TOptionValues&>(*Opts) == TOptionValues());
    EXPECT_TRUE(Opts->FrameHooks.Empty());
    EXPECT_FALSE(Opts->OptionContexts.Allocated());
    const TOptionValues D;
    EXPECT_EQ(D.MaxFrames[0], 2147483647);
    EXPECT_EQ(D.RecordingTime, INT64_MAX);
    EXPECT_EQ(D.PadColor[0], 16);
    EXPECT_EQ(D.IntraDCPrecision, 8);
    EXPECT_EQ(D.AudioSampleRate, 44100);
    EXPECT_FLOAT_EQ(D.AudioQScale, -99999);
    EXPECT_FLOAT_EQ(D.MuxMaxDelay, 0.7f);
    EXPECT_FLOAT_EQ(D.DTSDeltaThreshold, 10);
    EXPECT_EQ(D.SwsFlags, 4);
    EXPECT_EQ(D.VideoBufferSize, 262144);
    EXPECT_EQ(D.Verbose, 1);
}

}  // namespace
