/*
 * Checks a recorded client run: the marks say which picture belongs to which point of a byte
 * stream, the stream is replayed up to those points, and each picture is decoded and compared with
 * the replayed terminal. CheckClientRun drives this, going through ReadMarks, ReplayMarks, the
 * decoder and CompareScreens in that order. Trouble with the marks or the stream ends the whole
 * run with one error, while trouble with a single picture is kept in that screen's result and the
 * rest go on. Screens stay in the order of the marks throughout, since the replay's results are
 * matched to them by index.
 */
#include "ClientRun.h"

#include <Emulator/Machine/PngFile.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <sstream>

namespace ScreenCells {

namespace {

constexpr std::string_view kClearScreen = "\x1B[2J";

// Both alternatives are strings, so they can be told apart by index alone: 0 holds the bytes, 1
// the error. Access by type would not compile. An empty file is a success with an empty string.
std::variant<std::string, std::string> ReadFile(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::variant<std::string, std::string>(std::in_place_index<1>, path.string() + ": cannot be read");
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::variant<std::string, std::string>(std::in_place_index<0>, bytes.str());
}

// A whole number field of a screen within [low, high].
bool NumberField(nlohmann::json const& screen, char const* field, uint64_t low, uint64_t high, uint64_t& value,
    std::string& error, std::string const& where)
{
    // The value is read as signed, so a negative number, or one too large for int64_t that wraps
    // to a negative, falls below the low bound. value is written just on success and error just on
    // failure.
    auto found = screen.find(field);
    if (found == screen.end() || !found->is_number_integer() || found->get<int64_t>() < int64_t(low)
        || uint64_t(found->get<int64_t>()) > high) {
        error = where + ": \"" + field + "\" must be a whole number from " + std::to_string(low) + " to "
            + std::to_string(high);
        return false;
    }
    value = uint64_t(found->get<int64_t>());
    return true;
}

}

bool ClientRunResult::Same() const
{
    // A run without screens has compared nothing, so it does not count as the same.
    if (!error.empty() || screens.empty())
        return false;
    for (auto const& screen : screens) {
        if (!screen.Same())
            return false;
    }
    return true;
}

// Stops at the first fault and returns its message, prefixed with name; marks are returned only
// when the whole document has passed.
std::variant<ClientMarks, std::string> ParseMarks(std::string const& text, std::string const& name)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (nlohmann::json::parse_error const& failure) {
        return name + ": not JSON: " + failure.what();
    }
    if (!document.is_object())
        return name + ": must be an object with \"terminal\" and \"screens\"";
    ClientMarks marks;
    auto terminal = document.find("terminal");
    if (terminal == document.end() || !terminal->is_string() || !EncodingOfTerminal(terminal->get<std::string>()))
        return name + ": \"terminal\" must be \"pcansi\", \"vt100\" or \"vtutf8\"";
    marks.terminal = terminal->get<std::string>();
    marks.encoding = *EncodingOfTerminal(marks.terminal);
    // Optional: without it the default in ClientMarks, "serial", stands.
    if (auto oracle = document.find("oracle"); oracle != document.end()) {
        if (!oracle->is_string()
            || (oracle->get<std::string>() != "serial" && oracle->get<std::string>() != "requests"))
            return name + ": \"oracle\" must be \"serial\" or \"requests\"";
        marks.oracle = oracle->get<std::string>();
    }
    auto screens = document.find("screens");
    if (screens == document.end() || !screens->is_array() || screens->empty())
        return name + ": \"screens\" must be a list of at least one screen";
    std::size_t previousOffset = 0;
    for (std::size_t index = 0; index < screens->size(); ++index) {
        auto const& screen = (*screens)[index];
        std::string const where = name + ": screen " + std::to_string(index + 1);
        if (!screen.is_object())
            return where + " must be an object";
        auto file = screen.find("file");
        // The name is later joined to the run's directory, so an empty one or one with a slash is
        // refused.
        if (file == screen.end() || !file->is_string() || file->get<std::string>().empty()
            || file->get<std::string>().find('/') != std::string::npos)
            return where + ": \"file\" must name a file of the directory";
        ClientScreen entry;
        entry.file = file->get<std::string>();
        std::string error;
        uint64_t offset = 0, columns = 0, rows = 0, mode = 0;
        // The chain stops at the first bad field, so error describes that one. Columns and rows
        // start at 1 because a text area without cells cannot be placed.
        if (!NumberField(screen, "serialOffset", 0, std::numeric_limits<uint32_t>::max(), offset, error, where)
            || !NumberField(screen, "columns", 1, 1000, columns, error, where)
            || !NumberField(screen, "rows", 1, 1000, rows, error, where)
            || !NumberField(screen, "mode", 0, 1000, mode, error, where))
            return error;
        // The replay moves forward through the stream and cannot go back. Equal offsets are
        // allowed: the later screen then adds no bytes.
        if (offset < previousOffset)
            return where + ": \"serialOffset\" " + std::to_string(offset) + " is below the screen before's "
                + std::to_string(previousOffset);
        previousOffset = offset;
        entry.serialOffset = offset;
        // Absence is accepted here, because the offset is needed only when the run is held against
        // the requests stream; CheckClientRun asks for it then.
        if (screen.contains("requestOffset")) {
            uint64_t requestOffset = 0;
            if (!NumberField(
                    screen, "requestOffset", 0, std::numeric_limits<uint32_t>::max(), requestOffset, error, where))
                return error;
            entry.requestOffset = requestOffset;
        }
        entry.columns = unsigned(columns);
        entry.rows = unsigned(rows);
        entry.mode = int(mode);
        marks.screens.push_back(entry);
    }
    return marks;
}

std::variant<ClientMarks, std::string> ReadMarks(std::filesystem::path const& path)
{
    auto text = ReadFile(path);
    if (text.index() == 1)
        return std::get<1>(text);
    return ParseMarks(std::get<0>(text), path.string());
}

// One terminal lives through all screens, so text, colours and cursor carry over from one mark to
// the next. With offsets 100 and 250 it is fed bytes 0 to 99, copied out, fed bytes 100 to 249 and
// copied out again. The result has one entry per mark.
std::vector<TerminalScreen> ReplayMarks(ClientMarks const& marks, std::string_view serial)
{
    std::vector<TerminalScreen> screens;
    if (marks.screens.empty())
        return screens;
    unsigned columns = marks.screens.front().columns;
    unsigned rows = marks.screens.front().rows;
    TerminalReplay replay(columns, rows, marks.encoding);
    std::size_t fed = 0;
    for (auto const& screen : marks.screens) {
        // An offset past the end is cut to the stream's length, which keeps substr in range;
        // CheckClientRun reports such a screen itself.
        std::size_t const end = std::min(screen.serialOffset, serial.size());
        std::string_view segment = serial.substr(fed, end - fed);
        if (screen.columns != columns || screen.rows != rows) {
            // Bytes before the last clear belong to the old size, the clear and what follows to
            // the new one. For "abc", ESC [ 2 J, "xyz" the split is at 3: "abc" is fed, the
            // terminal resized, then the clear and "xyz" fed. With no clear in the segment the
            // split is at 0, so the resize comes before all of it.
            auto const clear = segment.rfind(kClearScreen);
            std::size_t const before = clear == std::string_view::npos ? 0 : clear;
            replay.Feed(segment.substr(0, before));
            replay.Resize(screen.columns, screen.rows);
            segment = segment.substr(before);
            columns = screen.columns;
            rows = screen.rows;
        }
        replay.Feed(segment);
        fed = end;
        screens.push_back(replay.Screen());
    }
    return screens;
}

ClientRunResult CheckClientRun(
    std::filesystem::path const& directory, Decoder const& decoder, std::string const& oracle)
{
    ClientRunResult result;
    auto marks = ReadMarks(directory / "marks.json");
    if (marks.index() == 1) {
        result.error = std::get<1>(marks);
        return result;
    }
    auto run = std::get<0>(marks);
    // An oracle given by the caller overrides the one in the marks. Any value other than
    // "requests" selects the serial stream.
    if (!oracle.empty())
        run.oracle = oracle;
    // Against the client's calls, each screen's offset is the one into their stream.
    bool const requests = run.oracle == "requests";
    std::string const streamName = requests ? "requests.vt" : "serial.raw";
    if (requests) {
        for (std::size_t index = 0; index < run.screens.size(); ++index) {
            if (!run.screens[index].requestOffset) {
                result.error = "marks.json: screen " + std::to_string(index + 1) + " has no \"requestOffset\"";
                return result;
            }
            // Overwriting the offset in this copy of the marks lets the replay, the range check
            // and the dump's title use one field for either stream. The returned screens carry
            // that offset too.
            run.screens[index].serialOffset = *run.screens[index].requestOffset;
        }
    }
    auto serial = ReadFile(directory / streamName);
    if (serial.index() == 1) {
        result.error = std::get<1>(serial);
        return result;
    }
    auto const& bytes = std::get<0>(serial);
    auto const expected = ReplayMarks(run, bytes);
    for (std::size_t index = 0; index < run.screens.size(); ++index) {
        ScreenResult screen;
        screen.screen = run.screens[index];
        auto const path = directory / screen.screen.file;
        // Set before the picture is looked at, so this error wins over one from the PNG, and the
        // comparison is skipped.
        if (screen.screen.serialOffset > bytes.size())
            screen.error = "its offset " + std::to_string(screen.screen.serialOffset) + " is past the "
                + std::to_string(bytes.size()) + " bytes of " + streamName;
        auto image = Emulator::ReadPng(path);
        if (screen.error.empty() && image.index() == 1)
            screen.error = std::get<1>(image).message;
        if (screen.error.empty()) {
            auto const& picture = std::get<0>(image);
            auto const geometry
                = TextGeometry::Centred(screen.screen.columns, screen.screen.rows, picture.width, picture.height);
            // Tested before decoding so that the message can give the sizes; the decoder would
            // just return no cells.
            if (!geometry.FitsOn(picture.width, picture.height)) {
                screen.error = std::to_string(screen.screen.columns) + " x " + std::to_string(screen.screen.rows)
                    + " cells do not fit on its " + std::to_string(picture.width) + " x "
                    + std::to_string(picture.height) + " screen";
            } else {
                auto const decoded = decoder.Decode(picture, geometry);
                std::string const title = screen.screen.file + ": " + std::to_string(screen.screen.columns) + " x "
                    + std::to_string(screen.screen.rows) + " cells (text mode " + std::to_string(screen.screen.mode)
                    + ") at (" + std::to_string(geometry.offsetX) + ", " + std::to_string(geometry.offsetY) + ") on "
                    + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", " + run.terminal
                    + " stream " + streamName + " up to byte " + std::to_string(screen.screen.serialOffset);
                screen.comparison = CompareScreens(expected[index], decoded, decoder.GetFont(), title);
                // "03-menu.png" gives "03-menu-cells.txt" in the run's directory. It is written
                // for matching screens as well, replacing an earlier dump.
                screen.dump = directory / (std::filesystem::path(screen.screen.file).stem().string() + "-cells.txt");
                std::ofstream(screen.dump, std::ios::binary) << screen.comparison.sideBySide;
            }
        }
        // Screens with an error are added too, so the results line up with the marks one to one.
        result.screens.push_back(std::move(screen));
    }
    return result;
}

}
