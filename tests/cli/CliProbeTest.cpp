// Runs the built tessera-cli on the media fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "Fixtures.h"
#include "JsonParse.h"
#include "JsonText.h"
#include "RunProgram.h"

namespace fs = std::filesystem;
namespace fx = tessera::fixtures;
using tessera::testing::ParseJson;
using tessera::testing::TJson;

namespace {

using TRun = fx::TProgramRun;

// Runs tessera-cli with Args (no shell in between) and collects its exit status and output.
TRun RunCli(const std::vector<std::string>& Args) { return fx::RunProgram(TESSERA_CLI_PATH, Args); }

// The value after Label on a text line ("  Size:          160x120" gives "160x120").
std::string Field(const std::string& Text, const std::string& Label) {
    std::istringstream lines(Text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, Label.size(), Label) != 0) continue;
        const auto value = line.find_first_not_of(' ', start + Label.size());
        return value == std::string::npos ? "" : line.substr(value);
    }
    return "<none>";
}

bool StartsWith(const std::string& Text, const std::string& Prefix) { return Text.rfind(Prefix, 0) == 0; }

class CliProbe : public ::testing::Test {
protected:
    void SetUp() override { fx::Dir(); }
};

}  // namespace

TEST(Cli, HelpAndUsageErrors) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        const char* Out;  // expected in stdout
        const char* Err;  // expected in stderr
    };
    const Case cases[] = {
        {{"--help"}, 0, "probe", ""},
        {{}, 2, "", "Usage: tessera-cli"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{"probe", "--help"}, 0, "--json", ""},
        {{"probe"}, 2, "", "no file given"},
        {{"probe", "--xml", "a.mp4"}, 2, "", "unknown option '--xml'"},
    };
    for (const auto& c : cases) {
        const TRun run = RunCli(c.Args);
        SCOPED_TRACE(c.Args.empty() ? "(none)" : c.Args.back());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Out.find(c.Out), std::string::npos) << run.Out;
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    }
}

TEST_F(CliProbe, TextShowsWhatThePropertiesDialogShows) {
    const std::string file = fx::Path(fx::H264AacMp4.Name).string();
    const TRun run = RunCli({"probe", file});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::pair<const char*, std::string> fields[] = {
        {"File Name:", file},
        {"Format:", "mov,mp4,m4a,3gp,3g2,mj2 (QuickTime / MOV)"},
        {"Duration:", "00:00:02.000"},
        {"Size:", "160x120"},
        {"Aspect Ratio:", "4:3"},
        {"Frame Rate:", "25 fps"},
        {"Pixel Format:", "yuv420p"},
        {"Sample Rate:", "44100 Hz"},
        {"Channels:", "2"},
        {"Sample Format:", "fltp"},
    };
    for (const auto& [label, value] : fields) EXPECT_EQ(Field(run.Out, label), value) << label;
    EXPECT_TRUE(StartsWith(Field(run.Out, "Codec:"), "h264(")) << run.Out;
    EXPECT_NE(run.Out.find("Audio (stream #1)\n  Codec:         aac("), std::string::npos) << run.Out;

    const TRun tagged = RunCli({"probe", fx::Path(fx::TaggedMp3.Name).string(), fx::Path(fx::VideoOnlyMp4.Name)});
    ASSERT_EQ(tagged.Status, 0) << tagged.Err;
    EXPECT_EQ(Field(tagged.Out, "Title:"), fx::TaggedMp3Title);
    EXPECT_EQ(Field(tagged.Out, "Author:"), fx::TaggedMp3Artist);
    EXPECT_EQ(Field(tagged.Out, "Year:"), "2009");
    EXPECT_EQ(Field(tagged.Out, "Track:"), "7");
    EXPECT_EQ(Field(tagged.Out, "Aspect Ratio:"), "16:9");
    EXPECT_EQ(Field(tagged.Out, "Recorded:"), "2009-06-15 12:30:00 UTC");
}

TEST_F(CliProbe, JsonCarriesTheFactsOfEveryFixture) {
    std::vector<std::string> args{"probe", "--json"};
    for (const auto& f : fx::All) args.push_back(fx::Path(f.Name).string());
    const TRun run = RunCli(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TJson doc = ParseJson(run.Out);
    ASSERT_EQ(doc.Items.size(), std::size(fx::All));
    for (size_t i = 0; i < std::size(fx::All); ++i) {
        const auto& f = fx::All[i];
        const TJson& j = doc[i];
        SCOPED_TRACE(std::string(f.Name));
        EXPECT_EQ(j["file"].StringValue, fx::Path(f.Name).string());
        EXPECT_EQ(j["format"].StringValue, f.FormatName);
        EXPECT_NEAR(j["duration_us"].NumberValue, double(f.DurationUs), 1000.0);
        EXPECT_EQ(j["stream_count"].NumberValue, f.StreamCount);
        if (f.FirstVideo >= 0) {
            const TJson& v = j["video"];
            EXPECT_EQ(v["index"].NumberValue, f.FirstVideo);
            EXPECT_TRUE(StartsWith(v["codec"].StringValue, std::string(f.VideoDecoder) + "("));
            EXPECT_EQ(v["width"].NumberValue, f.Width);
            EXPECT_EQ(v["height"].NumberValue, f.Height);
            EXPECT_EQ(v["frame_rate_num"].NumberValue, f.FrameRateNum);
            EXPECT_EQ(v["pixel_format"].StringValue, "yuv420p");
            if (f.SarNum > 0) {
                EXPECT_NEAR(v["display_aspect_ratio"].NumberValue, double(f.SarNum) / f.SarDen * f.Width / f.Height, 1e-4);
            } else {
                EXPECT_EQ(v["display_aspect_ratio"].Kind, TJson::Null);  // not stored: no number to show
            }
        } else {
            EXPECT_EQ(j["video"].Kind, TJson::Null);
        }
        if (f.FirstAudio >= 0) {
            const TJson& a = j["audio"];
            EXPECT_TRUE(StartsWith(a["codec"].StringValue, std::string(f.AudioDecoder) + "("));
            EXPECT_EQ(a["sample_rate"].NumberValue, f.SampleRate);
            EXPECT_EQ(a["channels"].NumberValue, f.Channels);
        } else {
            EXPECT_EQ(j["audio"].Kind, TJson::Null);
        }
    }
}

TEST_F(CliProbe, UnreadableFilesFailWithTheProbesMessage) {
    const std::string missing = (fs::path(::testing::TempDir()) / "no such.mp4").string();
    const std::string good = fx::Path(fx::PcmWav.Name).string();
    const std::string truncated = fx::Path(fx::TruncatedMp4).string();

    const TRun text = RunCli({"probe", missing, good, truncated});
    EXPECT_EQ(text.Status, 1);
    EXPECT_EQ(text.Err, missing + ": no such file or directory\n" + truncated + ": Error while parsing header\n");
    EXPECT_EQ(Field(text.Out, "File Name:"), good);  // the readable file is still shown

    const TRun json = RunCli({"probe", "--json", missing, good});
    EXPECT_EQ(json.Status, 1);
    EXPECT_EQ(json.Err, missing + ": no such file or directory\n");
    const TJson doc = ParseJson(json.Out);
    ASSERT_EQ(doc.Items.size(), 2u);
    EXPECT_EQ(doc[0]["error"].StringValue, missing + ": no such file or directory");
    EXPECT_EQ(doc[0]["size"].Kind, TJson::Null);
    EXPECT_EQ(doc[1]["audio"]["sample_format"].StringValue, "s16");
}

TEST_F(CliProbe, JsonStaysValidForAwkwardFileNames) {
    // Quotes, backslashes, a control character, non-ASCII text and a byte that is not UTF-8.
    const fs::path folder = fs::path(::testing::TempDir()) / "cli-names";
    fs::create_directories(folder);
    const std::string name = "we\"ird\\ n\x01\xc3\xa4me \xff.wav";
    fs::copy_file(fx::Path(fx::PcmWav.Name), folder / name, fs::copy_options::overwrite_existing);
    const TRun run = RunCli({"probe", "--json", (folder / name).string(), fx::Path(fx::UnicodeName).string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TJson doc = ParseJson(run.Out);
    EXPECT_EQ(doc[0]["file"].StringValue, (folder / "we\"ird\\ n\x01\xc3\xa4me \xef\xbf\xbd.wav").string());
    EXPECT_EQ(doc[1]["file"].StringValue, fx::Path(fx::UnicodeName).string());
    EXPECT_EQ(doc[1]["video"]["width"].NumberValue, fx::H264AacMp4.Width);
}

TEST(CliJson, EscapesEveryStringSafely) {
    struct Case {
        std::string In, Out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\tline\nret\r", "\"tab\\tline\\nret\\r\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\xc3\xa4\xe5\x90\x8d\xf0\x9f\x8e\xac", "\"\xc3\xa4\xe5\x90\x8d\xf0\x9f\x8e\xac\""},  // valid UTF-8 passes
        {"\xff", "\"\xef\xbf\xbd\""},
        {"\xc3", "\"\xef\xbf\xbd\""},                                    // cut sequence
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                    // overlong
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},    // surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessera::cli::JsonString(c.In), c.Out);
        EXPECT_NO_THROW(ParseJson(tessera::cli::JsonString(c.In)));
    }
    tessera::cli::TJsonWriter w;
    w.BeginObject();
    w.Key("n");
    w.Number(NAN);
    w.Key("list");
    w.BeginArray();
    w.EndArray();
    w.Key("o");
    w.BeginObject();
    w.Key("x");
    w.Int(-1);
    w.EndObject();
    w.EndObject();
    const TJson doc = ParseJson(w.Text());
    EXPECT_EQ(doc["n"].Kind, TJson::Null);
    EXPECT_TRUE(doc["list"].Items.empty());
    EXPECT_EQ(doc["o"]["x"].NumberValue, -1);
}
