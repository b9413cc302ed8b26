// The event stream's lines and the worker's task record: round trips, and lines that are refused.
#include <gtest/gtest.h>

#include "ConversionEvents.h"
#include "JsonLine.h"
#include "RecordFields.h"

using namespace tessera;
namespace fields = tessera::testing;

TEST(ConversionEvents, TaskRecordRoundTripKeepsEveryKindOfValue) {
    TWorkerTask t;
    t.Index = 7;
    t.LibraryFolder = "/opt/lib av";
    t.CodecThreads = 3;
    t.LogLevel = llInfo;
    t.Preview = true;
    t.InputFile = "/in/vidéo \"1\".mp4";
    t.Input.StartTimeUS = (int64_t(1) << 53) + 1;  // not exact as a double
    t.Input.ProgramID = 2;
    t.Input.ExtOptions = "vn=1\nan=1";
    t.OutputFile = "/out/a\tb\x80\xc0\xaf\nc.avi";  // not UTF-8 (a stray byte, an overlong slash)
    t.Output.MuxDelay = 0.25f;
    t.Output.PadColor = 0x00FF8040;
    t.Output.DisableAudio = true;
    t.Output.RecordingTimeUS = 1500000;
    t.Output.HookRanges = "0-1000,2000-3000";
    t.Output.ExtOptions = "vhook=/x/hook.so crash 10\x01";
    t.Output.Metadata.Timestamp = 40000.5;
    t.Output.Metadata.Genre = "Ünïcødé 名前";

    const std::string line = EncodeWorkerTask(t);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::string why;
    std::optional<TWorkerTask> back = DecodeWorkerTask(line, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(EncodeWorkerTask(*back), line);
    EXPECT_EQ(back->Index, 7);
    EXPECT_EQ(back->LogLevel, llInfo);
    EXPECT_EQ(back->InputFile, t.InputFile);
    EXPECT_EQ(back->Input.StartTimeUS, t.Input.StartTimeUS);
    EXPECT_EQ(back->Input.ExtOptions, t.Input.ExtOptions);
    EXPECT_EQ(back->OutputFile, t.OutputFile);
    EXPECT_EQ(back->Output.MuxDelay, 0.25f);
    EXPECT_EQ(back->Output.PadColor, 0x00FF8040);
    EXPECT_TRUE(back->Output.DisableAudio);
    EXPECT_EQ(back->Output.HookRanges, t.Output.HookRanges);
    EXPECT_EQ(back->Output.ExtOptions, t.Output.ExtOptions);
    EXPECT_DOUBLE_EQ(back->Output.Metadata.Timestamp, 40000.5);
    EXPECT_EQ(back->Output.Metadata.Genre, t.Output.Metadata.Genre);
    // Untouched fields keep their defaults.
    EXPECT_EQ(back->Output.AudioVolume, -1);
    EXPECT_EQ(back->Output.DefaultNorm, 1);

    // A task without its files, or with a value of the wrong kind, is refused.
    EXPECT_FALSE(DecodeWorkerTask(R"({"index":0,"input_file":"a"})"));
    EXPECT_FALSE(DecodeWorkerTask(R"({"input_file":"a","output_file":"b","output":{"AudioVolume":"loud"}})", &why));
    EXPECT_NE(why.find("AudioVolume"), std::string::npos);
}

// Every field of both records, away from its default, comes back exactly (made from the field lists).
TEST(ConversionEvents, TaskRecordRoundTripKeepsEveryField) {
    TWorkerTask t;
    t.InputFile = "in.mp4";
    t.OutputFile = "out.avi";
    int seed = 0;
    fields::FillEveryField(t.Input, seed);
    fields::FillEveryField(t.Output, seed);
    const auto input = fields::FieldTexts(t.Input), output = fields::FieldTexts(t.Output);
    // The filler left no field at its default.
    EXPECT_EQ(fields::SameFields(input, fields::FieldTexts(TInputOptions{})), "");
    EXPECT_EQ(fields::SameFields(output, fields::FieldTexts(TOutputOptions{})), "");
    std::string why;
    std::optional<TWorkerTask> back = DecodeWorkerTask(EncodeWorkerTask(t), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(fields::Differences(input, fields::FieldTexts(back->Input)), "");
    EXPECT_EQ(fields::Differences(output, fields::FieldTexts(back->Output)), "");
    EXPECT_GT(output.count("Metadata.Genre"), 0u);
}

TEST(ConversionEvents, EveryKindRoundTrips) {
    std::vector<TConversionEvent> events(8);
    events[0].Kind = TEventKind::ekTask, events[0].Input = "a.mp4", events[0].Output = "a.avi", events[0].Duration = 2000;
    events[1].Kind = TEventKind::ekSkipped, events[1].Input = "b\xff\xfe.mp4", events[1].Message = "b.mp4: no such file";
    events[2].Kind = TEventKind::ekProgress, events[2].FrameNumber = 50, events[2].FPS = 25, events[2].CurrentDuration = 1999,
    events[2].Quality = 2.5f, events[2].BitRate = 589.768f, events[2].CurrentSize = int64_t(5) << 32,
    events[2].TotalOutputDuration = 2000;
    events[3].Kind = TEventKind::ekLog, events[3].Level = llWarning, events[3].Message = "line \"quoted\"";
    events[4].Kind = TEventKind::ekError, events[4].Message = "Unknown encoder 'x'";
    events[5].Kind = TEventKind::ekPreview, events[5].FrameNumber = 3, events[5].PTS = 120000, events[5].Width = 2,
    events[5].Height = 1, events[5].Pixels = std::string("\x00\xff\x10\x20\x30\x40", 6);
    events[6].Kind = TEventKind::ekEnd, events[6].Exception = true, events[6].Message = "boom";
    events[7].Kind = TEventKind::ekDone, events[7].FinishedCount = 3, events[7].FailedCount = 1, events[7].SkippedCount = 2;
    events[7].StoppedCount = 4, events[7].NotStartedCount = 5;
    for (size_t i = 0; i < events.size(); ++i) events[i].Index = int(i) - 1;

    for (const auto& e : events) {
        const std::string line = EncodeEvent(e);
        SCOPED_TRACE(line);
        std::string why;
        std::optional<TConversionEvent> back = DecodeEvent(line, &why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(EncodeEvent(*back), line);
        EXPECT_EQ(back->Kind, e.Kind);
        EXPECT_EQ(back->Index, e.Index);
        EXPECT_EQ(back->Message, e.Message);
        EXPECT_EQ(back->Input, e.Input);  // byte for byte, also where it is not UTF-8
        EXPECT_EQ(back->CurrentSize, e.CurrentSize);
        EXPECT_EQ(back->Pixels, e.Pixels);
        EXPECT_EQ(back->Level, e.Level);
    }
}

TEST(ConversionEvents, LinesThatAreNotEventsAreRefused) {
    const char* lines[] = {
        "",
        "progress 50%",
        "[1,2]",
        R"({"index":0})",
        R"({"event":"explode","index":0})",
        R"({"event":"end","index":"0"})",
        R"({"event":"progress","index":0,"fps":"fast"})",
        R"({"event":"end","index":0,"finished":true} trailing)",
        R"({"event":"end","index":0,"message":"unterminated)",
        R"({"event":"log","index":0,"level":"loud","message":"x"})",
        R"({"event":"preview","index":0,"width":2,"height":2,"bgr24":"AAAA"})",  // 3 bytes for 12
        R"({"event":"preview","index":0,"width":1,"height":1,"bgr24":"A@A="})",
        R"({"event":"end","index":99999999999})",
    };
    for (const char* line : lines) EXPECT_FALSE(DecodeEvent(line)) << line;
    // Deep nesting is refused, not followed down the stack.
    EXPECT_FALSE(TJsonValue::Parse(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(ConversionEvents, TextEscapesBothWays) {
    // Surrogate pairs join; a lone surrogate and bytes that are not UTF-8 become U+FFFD.
    std::optional<TJsonValue> v = TJsonValue::Parse(R"({"a":"\ud83d\ude00 \ud800 \u00e9\n"})");
    ASSERT_TRUE(v);
    std::string a;
    ASSERT_TRUE(v->Get("a", a));
    EXPECT_EQ(a, "\xF0\x9F\x98\x80 \xEF\xBF\xBD \xC3\xA9\n");
    EXPECT_EQ(JsonQuote("a\xFF" "b\x01"), "\"a\xEF\xBF\xBD" "b\\u0001\"");

    const std::pair<const char*, const char*> base64[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (const auto& [plain, coded] : base64) {
        EXPECT_EQ(Base64Encode(plain), coded);
        EXPECT_EQ(Base64Decode(coded), std::string(plain));
    }
    for (const char* bad : {"Zg=", "Z===", "@@@@", "Zg=a"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}
