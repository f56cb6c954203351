// The command's outputs: every file, an animation that a decoder of its own plays back to
// the last screen, a summary with both debug masks, the trace with its step marks; the
// run-length coder of scenario logos, and the cost model's arithmetic.

#include "ScenarioTestSupport.h"

#include <Emulator/Machine/PngFile.h>
#include <Emulator/Scenario/ScenarioAnimation.h>
#include <Emulator/Scenario/ScenarioCommand.h>
#include <Emulator/Scenario/ScenarioCosts.h>
#include <Emulator/Scenario/ScenarioImages.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdlib>
#include <sstream>

namespace {

using namespace ScenarioTest;

// ---- an APNG reader of the test's own ---------------------------------------------------

uint32_t BigEndian32(uint8_t const* bytes)
{
    // The first byte is widened before its shift because 0x80 or more moved up by 24 would not fit
    // a signed int; the other three fit after the usual promotion. Four bytes must be readable. 00
    // 00 03 E8 gives 3 * 256 + 232 = 1000.
    return uint32_t { bytes[0] } << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// What the file claims about itself is kept apart from what the decoder meets, so that a test can
// compare the two. In a well-formed file, frames, controls and the sizes of both vectors agree.
struct DecodedAnimation {
    uint32_t frames { 0 };                           // as acTL says
    uint32_t controls { 0 };                         // fcTL chunks seen
    std::vector<Emulator::ScreenImage> composites;   // the canvas after each frame
    std::vector<unsigned> delays;                    // milliseconds
};

// Undoes PNG's row filters for 8-bit RGB. The input must hold height rows of one filter byte and
// width * 3 data bytes; the result has the data bytes alone. Rows go from top to bottom and bytes
// from left to right because each prediction uses neighbours that have already been restored.
std::vector<uint8_t> Unfilter(std::vector<uint8_t> const& raw, uint32_t width, uint32_t height)
{
    size_t const stride = size_t { width } * 3;
    std::vector<uint8_t> pixels(stride * height);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t const filter = raw[y * (stride + 1)];
        uint8_t const* in = &raw[y * (stride + 1) + 1];
        uint8_t* out = &pixels[y * stride];
        // The first row has nothing above it, and PNG counts the missing neighbours as zero; the
        // same holds for the left neighbour of a row's first three bytes.
        uint8_t const* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
        for (size_t index = 0; index < stride; ++index) {
            // The neighbours are the same colour component of other pixels: three bytes back for
            // the left one (a), the row above (b), and above left (c).
            int const a = index >= 3 ? out[index - 3] : 0;
            int const b = up ? up[index] : 0;
            int const c = (up && index >= 3) ? up[index - 3] : 0;
            int predicted = 0;
            switch (filter) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                // The sum is taken in int, so it does not wrap at 256: 200 and 100 average to 150.
                predicted = (a + b) / 2;
                break;
            case 4: {
                // Paeth's filter picks the neighbour closest to a + b - c, and ties go to a, then
                // b, then c. With a = 10, b = 20 and c = 12, p is 18 and the distances are 8, 2
                // and 6, so b is the prediction.
                int const p = a + b - c;
                int const pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default:
                break;
            }
            // Filtered bytes are differences modulo 256, and the cast brings the sum back into
            // that range: 250 + 10 becomes 4.
            out[index] = static_cast<uint8_t>(in[index] + predicted);
        }
    }
    return pixels;
}

// Walks the chunks in file order and replays the frames on one canvas: IHDR sizes the canvas, fcTL
// sets the rectangle of the next frame, and IDAT or fdAT fills it and records a copy of the whole
// canvas. The checks are EXPECT and not ASSERT because a function that returns a value cannot use
// ASSERT, so decoding goes on after a failed check.
DecodedAnimation DecodeApng(std::vector<uint8_t> const& file)
{
    DecodedAnimation animation;
    static uint8_t const signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    EXPECT_TRUE(file.size() > 8 && std::equal(signature, signature + 8, file.begin()));
    Emulator::ScreenImage canvas;
    // One numbering runs through fcTL and fdAT together, while IDAT carries no number. Two frames
    // give fcTL 0, IDAT, fcTL 1, fdAT 2.
    uint32_t expectedSequence = 0;
    // Holds the rectangle from the latest fcTL until its image data arrives, which is why a
    // control chunk has to come before the data.
    struct {
        uint32_t width, height, x, y;
    } frame {};
    size_t at = 8;
    // Twelve bytes is the smallest chunk: four each for length, type and checksum, with no data.
    while (at + 12 <= file.size()) {
        uint32_t const length = BigEndian32(&file[at]);
        std::string const type(file.begin() + at + 4, file.begin() + at + 8);
        uint8_t const* data = &file[at + 8];
        // The checksum covers the type and the data but not the length, hence the start at at + 4
        // and the four extra bytes.
        EXPECT_EQ(crc32(0, &file[at + 4], length + 4), BigEndian32(&file[at + 8 + length])) << type;
        // Each call treats its bytes as one whole zlib stream and records one frame, so a writer
        // that split a frame over several data chunks would fail here.
        auto inflateInto = [&](uint8_t const* compressed, size_t size) {
            // The buffer is exactly as large as the frame must be, one filter byte and three
            // colour bytes per pixel for each row. Too much data makes uncompress fail, and too
            // little shows in rawSize.
            std::vector<uint8_t> raw((size_t { frame.width } * 3 + 1) * frame.height);
            uLongf rawSize = raw.size();
            EXPECT_EQ(uncompress(raw.data(), &rawSize, compressed, size), Z_OK);
            EXPECT_EQ(rawSize, raw.size());
            auto const rgb = Unfilter(raw, frame.width, frame.height);
            for (uint32_t y = 0; y < frame.height; ++y) {
                for (uint32_t x = 0; x < frame.width; ++x) {
                    uint8_t const* pixel = &rgb[(size_t { y } * frame.width + x) * 3];
                    // Pixels replace what lies under them without blending, and everything outside
                    // the rectangle stays as the previous frame left it. The bytes 12 34 56 become
                    // 0x00123456, the form the screen images are compared in.
                    canvas.pixels[size_t { frame.y + y } * canvas.width + frame.x + x]
                        = uint32_t { pixel[0] } << 16 | pixel[1] << 8 | pixel[2];
                }
            }
            animation.composites.push_back(canvas);
        };
        if (type == "IHDR") {
            canvas = { BigEndian32(data), BigEndian32(data + 4), {} };
            // The canvas starts out black, so a first frame smaller than the screen would show up
            // as black pixels in its composite.
            canvas.pixels.assign(size_t { canvas.width } * canvas.height, 0);
            EXPECT_EQ(data[8], 8);   // bit depth
            EXPECT_EQ(data[9], 2);   // RGB
        } else if (type == "acTL") {
            animation.frames = BigEndian32(data);
        } else if (type == "fcTL") {
            EXPECT_EQ(BigEndian32(data), expectedSequence++);
            frame = { BigEndian32(data + 4), BigEndian32(data + 8), BigEndian32(data + 12), BigEndian32(data + 16) };
            EXPECT_LE(frame.x + frame.width, canvas.width);
            EXPECT_LE(frame.y + frame.height, canvas.height);
            // APNG gives the delay as a fraction of a second; with the denominator held to 1000,
            // the numerator is the number of milliseconds.
            unsigned const numerator = data[20] << 8 | data[21];
            unsigned const denominator = data[22] << 8 | data[23];
            EXPECT_EQ(denominator, 1000u);
            animation.delays.push_back(numerator);
            ++animation.controls;
        } else if (type == "IDAT") {
            EXPECT_EQ(animation.controls, 1u);   // the first frame is the default image
            inflateInto(data, length);
        } else if (type == "fdAT") {
            EXPECT_EQ(BigEndian32(data), expectedSequence++);
            // The first four bytes of fdAT are its sequence number and do not belong to the
            // compressed stream.
            inflateInto(data + 4, length - 4);
        }
        // Chunk types not handled above, such as IEND, are stepped over once their checksum has
        // been compared.
        at += 12 + length;
    }
    // Stopping short of the end means stray bytes after the last chunk, and stopping past it means
    // a chunk whose length runs beyond the file.
    EXPECT_EQ(at, file.size());
    return animation;
}

// ---- the command's outputs --------------------------------------------------------------

constexpr char SmallBoot[] = R"({
  "name": "small",
  "platform": { "conOut": ["serial"] },
  "steps": [
    { "at": 0, "step": "screenshot", "name": "start" },
    { "at": 100, "step": "driver-starts", "count": 20 },
    { "at": 2000, "step": "status-code", "code": "0x81031000" },
    { "at": 2100, "step": "status-code", "code": "0x81031000", "type": "error", "note": "an error code changes nothing" },
    { "at": 5000, "step": "splash", "slot": "SetBmcIpLine", "text": "TAVRO IP: 10.1.2.3" },
    { "at": 6000, "step": "status-code", "code": "0x0381100F" },
    { "at": 6100, "step": "ready-to-boot" },
    { "at": 6200, "step": "status-code", "code": "0x03811010", "note": "after ReadyToBoot nobody listens" }
  ]
})";

// One run of the command serves every test of this fixture: SetUpTestSuite writes the scenario and
// runs it, and the tests only read the files and the captured terminal text. A test that changed a
// file would affect those after it.
class CommandOutputs : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_directory = new std::filesystem::path(
            std::filesystem::temp_directory_path() / ("splash-outputs-" + std::to_string(::getpid())));
        // An output left from before would satisfy the existence checks even if this run had not
        // written it.
        std::filesystem::remove_all(*s_directory);
        std::filesystem::create_directories(*s_directory);
        auto const file = *s_directory / "small.json";
        // The unnamed stream closes at the end of the statement, so the command finds the whole
        // scenario on disk.
        std::ofstream(file, std::ios::binary) << SmallBoot;
        std::ostringstream error;
        s_out = new std::ostringstream;
        // The status is stored and left for a test to check. The trace option belongs here because
        // two of the tests expect trace.log.
        s_status = Emulator::RunSplashCommand(
            { file.string(), "--out", (*s_directory / "out").string(), "--trace" }, *s_out, error);
        EXPECT_EQ(error.str(), "");
    }
    static void TearDownTestSuite()
    {
        // The path object is still needed to remove the directory, so it is deleted only
        // afterwards.
        std::filesystem::remove_all(*s_directory);
        delete s_directory;
        delete s_out;
    }
    static std::filesystem::path Output(char const* name) { return *s_directory / "out" / name; }

    static inline std::filesystem::path* s_directory = nullptr;
    static inline std::ostringstream* s_out = nullptr;
    static inline int s_status = -1;
};

TEST_F(CommandOutputs, WritesEveryOutput)
{
    EXPECT_EQ(s_status, Emulator::ExitDone);
    // These nine names match the "wrote 9 files" below; start.png exists because the scenario's
    // first step takes a screenshot of that name, so a new output changes both the list and the
    // number.
    for (char const* name : { "start.png", "boot.png", "boot.apng", "serial.log", "debug.log", "debug-error-only.log",
             "summary.json", "trace.log", "report.html" })
        EXPECT_TRUE(std::filesystem::exists(Output(name))) << name;
    auto const terminal = s_out->str();
    EXPECT_TRUE(Contains(terminal, "step 1 of 8")) << terminal;
    EXPECT_TRUE(Contains(terminal, "step 8 of 8"));
    EXPECT_TRUE(Contains(terminal, "progress update, hardware back end"));
    EXPECT_TRUE(Contains(terminal, "slot 3 SetBmcIpLine"));
    EXPECT_TRUE(Contains(terminal, "the verbose logging costs"));
    EXPECT_TRUE(Contains(terminal, "wrote 9 files"));
}

TEST_F(CommandOutputs, LogsHoldWhatEachLineReceived)
{
    // Comparing the whole list also proves what is missing: the address set by SetBmcIpLine is
    // drawn on the screen but does not go out on the serial line.
    EXPECT_EQ(Lines(ReadFile(Output("serial.log"))),
        (std::vector<std::string> {
            "Loading BIOS Drivers. .", "Loading BIOS Drivers. . .", "Initializing TAVRO...", "Booting..." }));
    auto const debug = ReadFile(Output("debug.log"));
    EXPECT_TRUE(Contains(debug, "Progress Code 81031000\n"));
    // The code 0x0381100F is logged without its leading zero. The next check relies on that form,
    // because looking for a spelling that is never logged would prove nothing.
    EXPECT_TRUE(Contains(debug, "Progress Code 381100F\n"));
    EXPECT_FALSE(Contains(debug, "Progress Code 3811010\n"));   // unregistered at ReadyToBoot
    EXPECT_FALSE(Contains(debug, "\r"));
    // DEBUG_ERROR only: no progress codes, far fewer bytes.
    auto const errorOnly = ReadFile(Output("debug-error-only.log"));
    EXPECT_FALSE(Contains(errorOnly, "Progress Code"));
    // The error-only log must be smaller than a quarter of the full one: if it had 1000 bytes, the
    // full log would need at least 4001.
    EXPECT_LT(errorOnly.size() * 4, debug.size());
}

TEST_F(CommandOutputs, AnimationPlaysBackToTheLastScreen)
{
    auto const bytes = ReadFile(Output("boot.apng"));
    // The decoder works on unsigned bytes, whereas ReadFile yields characters, which may be
    // signed.
    auto const animation = DecodeApng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(animation.frames, animation.controls);
    // The entry, two ladder lines, TAVRO, the address, Booting...
    EXPECT_EQ(animation.frames, 6u);
    // The calls to back and front below are undefined on an empty vector, so the test has to stop
    // here.
    ASSERT_FALSE(animation.composites.empty());
    auto last = Emulator::ReadPng(Output("boot.png"));
    // ReadPng returns a variant, and std::get would throw if it held anything other than an image.
    ASSERT_TRUE(std::holds_alternative<Emulator::ScreenImage>(last));
    EXPECT_EQ(animation.composites.back(), std::get<Emulator::ScreenImage>(last));
    auto first = Emulator::ReadPng(Output("start.png"));
    ASSERT_TRUE(std::holds_alternative<Emulator::ScreenImage>(first));
    // The screenshot is taken by the step at time 0, before any step has drawn, so it equals the
    // picture the animation opens with.
    EXPECT_EQ(animation.composites.front(), std::get<Emulator::ScreenImage>(first));
    // No later frame exists to give the last one a duration, so it takes the fixed lastFrameMs.
    EXPECT_EQ(animation.delays.back(), Emulator::AnimationTiming {}.lastFrameMs);
    for (auto delay : animation.delays)
        EXPECT_GE(delay, Emulator::AnimationTiming {}.shortestFrameMs);
}

TEST_F(CommandOutputs, SummaryHasBothMasksSideBySide)
{
    auto const summary = nlohmann::json::parse(ReadFile(Output("summary.json")));
    EXPECT_EQ(summary["scenario"]["name"], "small");
    EXPECT_EQ(summary["entryStatus"], "EFI_SUCCESS");
    EXPECT_EQ(summary["steps"].size(), 8u);
    EXPECT_EQ(summary["screensAgree"], true);
    // Both runs play the same scenario and differ in what they log, so the byte counts of the
    // debug output must differ while the drawing counters below must not.
    auto const& delivered = summary["runs"]["delivered"]["totals"];
    auto const& production = summary["runs"]["production"]["totals"];
    EXPECT_GT(delivered["debugBytes"].get<uint64_t>(), production["debugBytes"].get<uint64_t>());
    // The drawing is the same whatever is logged.
    for (char const* counter :
        { "frameBufferStores", "configurationReads", "configurationWrites", "serialConsoleBytes" })
        EXPECT_EQ(delivered[counter], production[counter]) << counter;
    EXPECT_GT(summary["verboseLoggingCostMs"].get<double>(), 0.0);
    EXPECT_EQ(summary["unitCosts"]["debugBaud"], 115200);
    // The operation is searched for by its kind, so the test does not depend on its place in the
    // list.
    bool sawSlot = false;
    for (auto const& operation : summary["runs"]["delivered"]["operations"])
        sawSlot = sawSlot || operation["kind"] == "slot 3 SetBmcIpLine";
    EXPECT_TRUE(sawSlot);
    for (size_t index = 0; index < summary["steps"].size(); ++index)
        EXPECT_EQ(summary["steps"][index]["number"], index + 1);
    // Index 3 is step 4, the status code sent with type "error", which appears here as type 0x2.
    // It must leave the screen and the frame buffer alone.
    auto const& errorCode = summary["steps"][3];
    EXPECT_EQ(errorCode["what"], "0x81031000 type 0x2");
    EXPECT_EQ(errorCode["screenChanged"], false);
    EXPECT_EQ(errorCode["counters"]["frameBufferStores"], 0);
    // The floor of each run beside its modelled time: the same drawing, so the same floor.
    auto const& deliveredTime = summary["runs"]["delivered"]["modelledTime"];
    auto const& productionTime = summary["runs"]["production"]["modelledTime"];
    EXPECT_GT(productionTime["floorMs"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(deliveredTime["floorMs"].get<double>(), productionTime["floorMs"].get<double>());
    // The ratio is worked out again from the two times in the summary; the small tolerance allows
    // for rounding in the division.
    EXPECT_NEAR(productionTime["timesFloor"].get<double>(),
        productionTime["totalMs"].get<double>() / productionTime["floorMs"].get<double>(), 1e-9);
    // The floor is a lower bound, so a ratio below 1 would mean that the model charged less than
    // the least the drawing can cost.
    EXPECT_GE(productionTime["timesFloor"].get<double>(), 1.0);
    EXPECT_TRUE(summary["runs"]["production"]["operations"][0].contains("floorMs"));
}

TEST_F(CommandOutputs, TraceReadsAlongTheSteps)
{
    auto const trace = Lines(ReadFile(Output("trace.log")));
    ASSERT_FALSE(trace.empty());
    // Finds the first line that begins with the prefix, or the end of the trace. Calling rfind
    // with position 0 can match only at the start, so the same words further along a line do not
    // count.
    auto mark = [&](std::string const& prefix) {
        return std::find_if(
            trace.begin(), trace.end(), [&](std::string const& line) { return line.rfind(prefix, 0) == 0; });
    };
    auto const entry = mark("# driver entry returned EFI_SUCCESS");
    // The iterator bounds the range searched next and is compared with each step's mark, so the
    // test cannot go on without it.
    ASSERT_NE(entry, trace.end());
    // The path to the BMC video opens with configuration writes before each drawing.
    EXPECT_TRUE(
        std::any_of(trace.begin(), entry, [](std::string const& line) { return line.rfind("cfg write", 0) == 0; }));
    // Each step's accesses lie between its mark and its result, as --help says; steps count
    // from 1 as on the terminal.
    auto opensPath = [](std::string const& line) { return Contains(line, "RP 0x18 bus numbers"); };
    struct Expected {
        char const* mark;
        char const* result;
        bool draws;
    };
    // Two steps that draw and two that do not are picked. The screenshot and the error code must
    // have no path opening between their marks, which would also catch accesses listed under the
    // wrong step.
    for (auto const& step :
        { Expected { "# step 1 of 8 at 0 ms: screenshot", "# step 1 result: start.png -> taken", false },
            Expected {
                "# step 2 of 8 at 100 ms: driver-starts", "# step 2 result: 20 driver starts -> reported", true },
            Expected { "# step 4 of 8 at 2100 ms: status-code (an error code changes nothing)",
                "# step 4 result: 0x81031000 type 0x2 -> reported", false },
            Expected { "# step 5 of 8 at 5000 ms: splash",
                "# step 5 result: SetBmcIpLine \"TAVRO IP: 10.1.2.3\" -> EFI_SUCCESS", true } }) {
        auto const before = mark(step.mark);
        auto const after = mark(step.result);
        // Both marks have to be found before they delimit a range, since a missing one would make
        // the search below run to the end of the trace or past it.
        ASSERT_NE(before, trace.end()) << step.mark;
        ASSERT_NE(after, trace.end()) << step.result;
        EXPECT_LT(entry, before);
        EXPECT_LT(before, after) << step.mark;
        EXPECT_EQ(std::any_of(before, after, opensPath), step.draws) << step.mark;
    }
    // Proves that the numbering does not start at zero.
    EXPECT_EQ(mark("# step 0"), trace.end());
}

// An output that cannot be written (a directory stands where it goes) is reported, and the
// summary and the page, made and written beside the pictures for every output, list only
// what was written; the others are written as usual.
TEST(CommandOutputWrites, AFailedWriteIsLeftOutOfTheSummaryAndThePage)
{
    struct Case {
        char const* blocked;
        bool summaryWritten;
        bool pageWritten;
    };
    for (auto const& c : { Case { "debug.log", true, true }, Case { "summary.json", false, true },
             Case { "report.html", true, false } }) {
        SCOPED_TRACE(c.blocked);
        auto const directory
            = std::filesystem::temp_directory_path() / ("splash-unwritable-" + std::to_string(::getpid()));
        std::filesystem::remove_all(directory);
        // The blocking directory has an entry of its own, so it is not empty and a plain remove
        // cannot clear it out of the way.
        std::filesystem::create_directories(directory / "out" / c.blocked / "in the way");
        auto const file = directory / "small.json";
        std::ofstream(file, std::ios::binary) << SmallBoot;
        std::ostringstream out;
        std::ostringstream error;
        auto const status
            = Emulator::RunSplashCommand({ file.string(), "--out", (directory / "out").string() }, out, error);

        EXPECT_EQ(status, Emulator::ExitFailed);
        EXPECT_TRUE(Contains(error.str(), "cannot write " + (directory / "out" / c.blocked).string())) << error.str();
        // A mere existence check would be misled by the directory that stands under the blocked
        // name, so the test asks for a regular file.
        EXPECT_EQ(std::filesystem::is_regular_file(directory / "out" / "summary.json"), c.summaryWritten);
        EXPECT_EQ(std::filesystem::is_regular_file(directory / "out" / "report.html"), c.pageWritten);
        if (c.summaryWritten) {
            // The last argument turns exceptions off; text that is not valid JSON gives a
            // discarded value, which the next line reports.
            auto const summary = nlohmann::json::parse(ReadFile(directory / "out" / "summary.json"), nullptr, false);
            ASSERT_FALSE(summary.is_discarded());
            auto const outputs = summary["outputs"].dump();
            EXPECT_TRUE(Contains(outputs, "serial.log")) << outputs;
            // The summary lists itself, although it is being composed before it is written.
            EXPECT_TRUE(Contains(outputs, "summary.json")) << outputs;
            // Only the case that blocks debug.log expects it to be missing; in the other cases it
            // must be listed, so leaving it out everywhere would fail too.
            EXPECT_EQ(Contains(outputs, "debug.log\""), std::string(c.blocked) != "debug.log") << outputs;
        }
        if (c.pageWritten) {
            auto const page = ReadFile(directory / "out" / "report.html");
            EXPECT_TRUE(Contains(page, "href=\"serial.log\""));
            // The page links the summary only when that was written, so the outcome of writing
            // summary.json must be known before the page is made.
            EXPECT_EQ(Contains(page, "href=\"summary.json\""), c.summaryWritten);
            EXPECT_EQ(Contains(page, "href=\"debug.log\""), std::string(c.blocked) != "debug.log");
        }
        std::filesystem::remove_all(directory);
    }
}

TEST(CommandCosts, OverridesChangeOnlyTheModelledTime)
{
    auto const directory = std::filesystem::temp_directory_path() / ("splash-costs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "small.json", std::ios::binary) << SmallBoot;
    // Both runs write to the same output directory, so each summary is read and parsed before the
    // next run replaces it.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments { (directory / "small.json").string(), "--out", (directory / "out").string(),
            "--quiet" };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::ostringstream out;
        std::ostringstream error;
        EXPECT_EQ(Emulator::RunSplashCommand(arguments, out, error), Emulator::ExitDone) << error.str();
        return nlohmann::json::parse(ReadFile(directory / "out" / "summary.json"));
    };
    auto const standard = run({});
    // One override makes stores free and the other speeds the debug line up from the standard
    // 115200 baud, so both push the total down.
    auto const free = run({ "--cost", "mmioStoreNs=0", "--cost", "debugBaud=4000000" });
    // Totals are counts of what happened, not times, and must be equal whatever the unit costs
    // are.
    EXPECT_EQ(standard["runs"]["delivered"]["totals"], free["runs"]["delivered"]["totals"]);
    EXPECT_EQ(free["unitCosts"]["mmioStoreNs"], 0.0);
    EXPECT_EQ(free["runs"]["delivered"]["modelledTime"]["partsMs"]["MMIO stores"], 0.0);
    EXPECT_LT(free["runs"]["delivered"]["modelledTime"]["totalMs"].get<double>(),
        standard["runs"]["delivered"]["modelledTime"]["totalMs"].get<double>());
    std::filesystem::remove_all(directory);
}

// ---- the pieces -------------------------------------------------------------------------

TEST(CostModel, ChargesEachKindAtItsUnitCost)
{
    Emulator::UnitCosts const costs;
    Emulator::CostCounters counters;
    counters.debugBytes = 1;
    // With 8N1 framing a byte takes ten bits on the line: a start bit, eight data bits and a stop
    // bit. That is 10 / 115200 of a second, or about 86806 ns.
    EXPECT_NEAR(Emulator::ModelledNanoseconds(counters, costs), 1e9 * 10 / 115200, 1e-6);   // 86.8 us a byte, 8N1
    counters = {};
    counters.frameBufferStores = 1000;
    counters.configurationReads = 3;
    counters.configurationWrites = 2;
    counters.portWrites = 7;
    // These five are among the seven port writes above, so only two are charged as device port
    // writes.
    counters.debugUartPortWrites = 5;   // covered by the line rate
    counters.bltCalls = 2;
    counters.bltPixels = 100;
    // The terms are 100000 for stores, 5000 for the five configuration cycles, 2000 for the two
    // device port writes, 4000 for Blt calls and 1000 for their pixels, 112000 ns in all.
    EXPECT_DOUBLE_EQ(Emulator::ModelledNanoseconds(counters, costs),
        1000 * 100.0 + 5 * 1000.0 + 2 * 1000.0 + 2 * 2000.0 + 100 * 10.0);
    EXPECT_EQ(counters.DevicePortWrites(), 2u);
    // Adding and then subtracting must give back the start. A counter left out of the addition
    // would come back as zero, which is noticed only where the counter is not zero; the check is
    // therefore repeated below with more counters set.
    auto sum = counters;
    sum += counters;
    EXPECT_EQ(sum - counters, counters);

    // The floor: stores, configuration cycles, the serial console's bytes, and a Blt call and
    // the changed pixels per console drawing; not the debug UART, the ports or the Blts made.
    counters.serialConsoleBytes = 3;
    counters.debugBytes = 1000;
    counters.consoleDrawings = 2;
    counters.consoleChangedPixels = 70;
    // The sum is about 370117 ns, of which the three serial bytes make up about 260417. The 1000
    // debug bytes would add some 87 ms, so charging them by mistake could not go unnoticed.
    EXPECT_DOUBLE_EQ(Emulator::FloorNanoseconds(counters, costs),
        1000 * 100.0 + 5 * 1000.0 + 3 * 1e9 * 10 / 115200 + 2 * 2000.0 + 70 * 10.0);
    sum = counters;
    sum += counters;
    EXPECT_EQ(sum - counters, counters);
}

// Frames told which rows and columns changed hold what comparing the whole screens finds
// (the changes below sit on the edges of what the writer is told), and a reader that knows
// every PNG filter plays them back pixel for pixel (the writer uses one fast one).
TEST(Animation, RowsAndColumnsGivenByTheCallerMakeTheSameFramesAsAWholeComparison)
{
    // The fill colour is only a start; the loop below gives every pixel a value that changes along
    // the row and from row to row, so a shifted or misplaced rectangle would be seen.
    Emulator::ScreenImage screen { 96, 64, std::vector<uint32_t>(96 * 64, 0x00204060) };
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 96; ++x)
            screen.pixels[y * 96 + x] = 0x00010203u * (y % 7) + x;
    }
    Emulator::ApngWriter whole;
    Emulator::ApngWriter told;
    std::vector<Emulator::ScreenImage> shown;
    // Gives the same screen to both writers, one with the range and one without, and keeps a copy
    // even when no frame results. The indexes of shown therefore run ahead of the frames once a
    // call changes nothing.
    auto add = [&](uint64_t at, Emulator::RowRange changed) {
        whole.AddFrame(screen, at);
        told.AddFrame(screen, at, changed);
        shown.push_back(screen);
    };
    add(0, { 0, 64 });
    screen.pixels[10 * 96 + 5] = 0x00FFFFFF;   // one pixel
    // The range holds the first row, the row after the last, and the same for columns, so row 10
    // and column 5 are given as 10, 11, 5, 6.
    add(100, { 10, 11, 5, 6 });
    for (uint32_t y = 30; y < 40; ++y)   // a band, told a few rows wider and its own columns
        std::fill_n(screen.pixels.begin() + y * 96 + 20, 50, 0x00ABCDEF);
    // The band covers rows 30 to 39 and columns 20 to 69. The range may be wider than the change,
    // as the rows are here, but must not leave any of it out.
    add(200, { 25, 45, 20, 70 });
    add(300, { 0, 64 });                        // nothing changed: no frame
    screen.pixels[63 * 96 + 95] = 0x00123456;   // the last pixel, told columns past the edge
    // The end column of 200 lies beyond the width of 96, so the writer has to cut the range to the
    // screen.
    add(400, { 63, 64, 90, 200 });
    EXPECT_EQ(whole.FrameCount(), 4u);
    // The two files must agree byte for byte, which covers the rectangles and delays as well as
    // the pixels.
    EXPECT_EQ(told.Encode(), whole.Encode());
    auto const animation = DecodeApng(told.Encode());
    ASSERT_EQ(animation.composites.size(), 4u);
    EXPECT_EQ(animation.composites[0], shown[0]);
    EXPECT_EQ(animation.composites[1], shown[1]);
    EXPECT_EQ(animation.composites[2], shown[2]);
    // The fourth call made no frame, so the fourth frame shows the fifth screen.
    EXPECT_EQ(animation.composites[3], shown[4]);
}

TEST(RunLengthLogo, CodesAndDecodesBackExactly)
{
    struct Shape {
        uint32_t width, height;
    };
    // The widths 63, 64 and 65 lie on both sides of 64, 1 x 1 is the smallest picture, and 300 x
    // 300 gives 90000 pixels in one go.
    for (auto shape : { Shape { 1, 1 }, Shape { 63, 1 }, Shape { 64, 2 }, Shape { 65, 3 }, Shape { 300, 300 } }) {
        std::vector<uint32_t> pixels(size_t { shape.width } * shape.height);
        for (size_t index = 0; index < pixels.size(); ++index) {
            // Runs of every length, transparent stretches, and a few lone pixels.
            uint32_t const run = static_cast<uint32_t>(index / (1 + index % 7));
            // Unsigned multiplication wraps around without harm, and the mask then keeps 24 bits
            // of colour under a full alpha. Index 0 gives run 0 and is clear; index 8 gives 8 / 2
            // = 4 and is opaque.
            pixels[index] = (run % 5 == 0) ? 0 : 0xFF000000 | (run * 2654435761u & 0xFFFFFF);
        }
        auto const image = Emulator::EncodeRunLengthImage(shape.width, shape.height, pixels);
        EXPECT_EQ(image[0], shape.width);
        EXPECT_EQ(image[1], shape.height);
        EXPECT_EQ(Emulator::DecodeRunLengthImage(image), pixels) << shape.width << " x " << shape.height;
    }
    // A long run costs a pixel and one copy word; a run past 65535 takes a second copy.
    std::vector<uint32_t> const flat(70000, 0xFF336699);
    auto const coded = Emulator::EncodeRunLengthImage(70000, 1, flat);
    // Two words hold the width and height, and four are enough for all 70000 equal pixels.
    EXPECT_EQ(coded.size(), 2u + 4u);
    EXPECT_EQ(Emulator::DecodeRunLengthImage(coded), flat);
}

TEST(RunLengthLogo, PngKeepsItsAlpha)
{
    auto const logo = Emulator::RunLengthLogoFromPng(RepositoryRoot() / "Scenarios" / "Logos" / "PartnerLogo.png");
    ASSERT_FALSE(logo.IsError()) << logo.GetError().Message;
    auto const pixels = Emulator::DecodeRunLengthImage(logo.Value());
    // The first two words of a coded image are its width and height, so their product must be the
    // number of decoded pixels. The size check also has to pass before the pixels are indexed.
    ASSERT_EQ(pixels.size(), size_t { logo.Value()[0] } * logo.Value()[1]);
    EXPECT_EQ(pixels.front(), 0u);                       // a rounded corner is clear
    EXPECT_EQ(pixels[pixels.size() / 2] >> 24, 0xFFu);   // the middle is opaque

    // The reader of a file's bytes (what the PngLogo fuzz target feeds) codes the same.
    auto const bytes = ReadFile(RepositoryRoot() / "Scenarios" / "Logos" / "PartnerLogo.png");
    auto const fromBytes
        = Emulator::RunLengthLogoFromPngBytes(std::span(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size()));
    ASSERT_FALSE(fromBytes.IsError()) << fromBytes.GetError().Message;
    EXPECT_EQ(fromBytes.Value(), logo.Value());
    // Half the file must be refused with a message, not decoded as far as it goes.
    auto const cut = Emulator::RunLengthLogoFromPngBytes(
        std::span(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size() / 2));
    ASSERT_TRUE(cut.IsError());
    EXPECT_FALSE(cut.GetError().Message.empty());
}

// libpng allocates an ancillary chunk's declared length before it reads it: an 81-byte file
// whose sCAL chunk claims 2.1 GB had the logo reader ask for all of it (found by the PngLogo fuzz
// target). A chunk that claims more than the file holds refuses the file before libpng
// sees it, and no file larger than any logo is read at all.
TEST(RunLengthLogo, AChunkLongerThanTheFileIsRefusedBeforeItIsRead)
{
    std::vector<uint8_t> file = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    // Appends the value with its highest byte first, the order PNG uses for lengths and checksums.
    auto const put32 = [&file](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<uint8_t>(value >> shift));
    };
    // An 8 x 2 picture of two-bit palette indexes, then the fuzz target's sCAL chunk header.
    std::vector<uint8_t> const header = { 'I', 'H', 'D', 'R', 0, 0, 0, 8, 0, 0, 0, 2, 2, 3, 0, 0, 0 };
    // A chunk's length counts its data alone: 13 bytes here, although the vector has 17 with the
    // four letters of the type. The checksum does include the type, so it runs over the whole
    // vector.
    put32(13);
    file.insert(file.end(), header.begin(), header.end());
    put32(static_cast<uint32_t>(crc32(0, header.data(), static_cast<uInt>(header.size()))));
    put32(0x7E000000);
    for (char type : { 's', 'C', 'A', 'L' })
        file.push_back(static_cast<uint8_t>(type));
    // The file has 8 bytes of signature, 25 of IHDR chunk and 8 of sCAL header, 41 so far; 44 more
    // make the 85 named in the message. The sCAL chunk begins at 8 + 25 = 33.
    file.resize(file.size() + 44, 0xEF);
    auto const fromBytes = Emulator::RunLengthLogoFromPngBytes(file);
    ASSERT_TRUE(fromBytes.IsError());
    EXPECT_EQ(fromBytes.GetError().Message, "its sCAL chunk at byte 33 claims 2113929216 bytes; the file has 85");

    auto const path = std::filesystem::temp_directory_path() / ("splash-logo-" + std::to_string(::getpid()) + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(file.data()), static_cast<std::streamsize>(file.size()));
    auto const fromFile = Emulator::RunLengthLogoFromPng(path);
    // Removed before the assertions, which may end the test early and would leave the file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(fromFile.IsError());
    // The same text from both readers also means that the file's path is not part of the message.
    EXPECT_EQ(fromFile.GetError().Message, fromBytes.GetError().Message);

    // The device never ends, so the reader has to stop by itself once it has passed its limit.
    auto const endless = Emulator::RunLengthLogoFromPng("/dev/zero");
    ASSERT_TRUE(endless.IsError());
    EXPECT_EQ(endless.GetError().Message, "larger than 16 MiB, which no logo needs");
}

TEST(RowGradients, EveryNameGivesItsRows)
{
    for (auto const& name : Emulator::GradientNames()) {
        auto const rows = Emulator::NamedGradient(name);
        // The optional is dereferenced below, so a name without a gradient has to end the test
        // here.
        ASSERT_TRUE(rows.has_value()) << name;
        // The black gradient is left out because its middle row need not differ from its first.
        if (name != "black") {
            EXPECT_NE((*rows)[384], (*rows)[0]) << name;   // brighter in the middle
        }
        // The first and last of the 768 rows must match for every name, black included.
        EXPECT_EQ((*rows)[0], (*rows)[767]) << name;
    }
    // An unknown name gives an empty optional and not some default gradient.
    EXPECT_FALSE(Emulator::NamedGradient("sunset").has_value());
}

}
