/*
 * Turns the records of two runs of one scenario, delivered and production, into a plain-text cost
 * table and a JSON summary. Both outputs group the operations by kind and price their counters at
 * the report's unit costs, as a modelled time and as a floor. For the table, CostTable makes every
 * cell a string first and FormatTable then measures and aligns them. For the summary, SummaryJson
 * writes the step records apart from the rest and splices them into the finished text. Nothing is
 * kept between calls: each result depends on the report passed in.
 */
#include "ScenarioReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <utility>

namespace Emulator {

using Json = nlohmann::ordered_json;

namespace {

// An object built in the given key order without a search per key, for the records a
// summary has one of per step: their keys are fixed and distinct.
class ObjectBuilder {
public:
    // Appends straight to the vector beneath the ordered object, so a key added twice would appear
    // twice in the output instead of replacing the first value.
    template<typename Value>
    ObjectBuilder& Add(char const* key, Value&& value)
    {
        m_json.get_ref<Json::object_t&>().emplace_back(key, std::forward<Value>(value));
        return *this;
    }
    // Moves the object out, so the builder is spent afterwards and Take comes last in the chain.
    [[nodiscard]] Json Take() { return std::move(m_json); }

private:
    // Must start as an object: a default Json is null, and get_ref to the object type would throw
    // on the first Add.
    Json m_json = Json::object();
};

// The key order here is the order in the written summary. The two Blt counters gain a "gop" prefix
// in their keys, so a reader of the JSON must look for gopBltCalls, not bltCalls.
Json CountersJson(CostCounters const& counters)
{
    return ObjectBuilder()
        .Add("frameBufferStores", counters.frameBufferStores)
        .Add("otherMemoryWrites", counters.otherMemoryWrites)
        .Add("memoryReads", counters.memoryReads)
        .Add("configurationReads", counters.configurationReads)
        .Add("configurationWrites", counters.configurationWrites)
        .Add("portReads", counters.portReads)
        .Add("portWrites", counters.portWrites)
        .Add("debugUartPortReads", counters.debugUartPortReads)
        .Add("debugUartPortWrites", counters.debugUartPortWrites)
        .Add("serialConsoleBytes", counters.serialConsoleBytes)
        .Add("debugBytes", counters.debugBytes)
        .Add("gopBltCalls", counters.bltCalls)
        .Add("gopBltPixels", counters.bltPixels)
        .Add("consoleDrawings", counters.consoleDrawings)
        .Add("consoleChangedPixels", counters.consoleChangedPixels)
        .Take();
}

// The cost model works in nanoseconds and the report in milliseconds, hence the division by 1e6:
// 2,500,000 ns gives 2.5.
double Milliseconds(CostCounters const& counters, UnitCosts const& costs)
{
    return ModelledNanoseconds(counters, costs) / 1e6;
}
double FloorMilliseconds(CostCounters const& counters, UnitCosts const& costs)
{
    return FloorNanoseconds(counters, costs) / 1e6;
}

// The modelled time over the floor; 0 when there is no floor to speak of.
double ToFloor(CostCounters const& counters, UnitCosts const& costs)
{
    // Guards the division: without it a kind with no floor would yield infinity or NaN, neither of
    // which JSON can hold as a number.
    double const floor = FloorNanoseconds(counters, costs);
    return floor > 0 ? ModelledNanoseconds(counters, costs) / floor : 0.0;
}

Json TimeJson(CostCounters const& counters, UnitCosts const& costs)
{
    // Starts as an object so that an empty list of parts is written as {} and not as null.
    Json parts = Json::object();
    for (auto const& [what, nanoseconds] : ModelledTimeParts(counters, costs))
        parts[what] = nanoseconds / 1e6;
    return Json { { "totalMs", Milliseconds(counters, costs) }, { "partsMs", parts },
        { "floorMs", FloorMilliseconds(counters, costs) }, { "timesFloor", ToFloor(counters, costs) } };
}

// Pads with spaces to a width counted in bytes, on the left by default so that numbers line up at
// their last digit. Cell("12", 5) gives three spaces and then 12. Text already at or over the
// width comes back whole, never cut.
std::string Cell(std::string text, size_t width, bool right = true)
{
    if (text.size() >= width)
        return text;
    return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

}

// Sums count and cost per kind, keeping the kinds in order of first appearance, so the table and
// the summary list them as the run met them. The search is linear, which suits a small number of
// distinct kinds.
std::vector<KindTotals> GroupByKind(std::vector<OperationRecord> const& operations)
{
    std::vector<KindTotals> kinds;
    for (auto const& operation : operations) {
        auto found = std::find_if(
            kinds.begin(), kinds.end(), [&](KindTotals const& kind) { return kind.kind == operation.kind; });
        if (found == kinds.end()) {
            kinds.push_back({ operation.kind, 0, {} });
            // push_back may move the elements and invalidate the iterator, so it is taken again
            // before use.
            found = kinds.end() - 1;
        }
        ++found->count;
        found->cost += operation.cost;
    }
    return kinds;
}

// The delivered run decides which rows exist and their counts; the production run only supplies
// the "error" figures. A kind found only in the production run gets no row of its own, though its
// cost is still in that run's total.
FigureTable CostTable(RunReport const& report)
{
    auto const delivered = GroupByKind(report.delivered.operations);
    auto const production = GroupByKind(report.production.operations);
    // A kind the production run never recorded counts as zero cost.
    auto productionOf = [&](std::string const& kind) {
        auto found = std::find_if(
            production.begin(), production.end(), [&](KindTotals const& totals) { return totals.kind == kind; });
        return found == production.end() ? CostCounters {} : found->cost;
    };

    FigureTable table;
    // Two header lines, the second holding units and sub-columns. Both have thirteen cells, in the
    // same order as the cells built in the line lambda below; a column added to one must be added
    // to all three.
    table.header = {
        { "operation", "count", "fb stores", "cfg rd/wr", "port wr", "console", "debug bytes", "GOP Blt", "changed",
            "modelled ms", "ms each", "floor ms", "x floor" },
        { "", "", "", "", "", "bytes", "all / error", "calls/pixels", "drawings/pixels", "all / error", "error", "",
            "all / error" },
    };
    // Single figures such as the stores and port writes come from the delivered run. "ms each"
    // divides the production time by the delivered count: 30 ms over 4 operations shows 7.500.
    auto line
        = [&](std::string const& kind, uint64_t count, CostCounters const& all, CostCounters const& error, bool total) {
              double const allMs = Milliseconds(all, report.costs);
              double const errorMs = Milliseconds(error, report.costs);
              // The same drawing in both runs: one floor, and each run's time over it.
              double const floor = FloorMilliseconds(error, report.costs);
              // Shows a dash where there is no floor, since the 0 that ToFloor returns would read
              // as a real ratio.
              auto ratio = [&](CostCounters const& counters) {
                  return floor > 0 ? Fixed(ToFloor(counters, report.costs), 2) : std::string("-");
              };
              table.rows.push_back({ { kind, Number(count), Number(all.frameBufferStores),
                                         Number(all.configurationReads) + "/" + Number(all.configurationWrites),
                                         Number(all.DevicePortWrites()), Number(all.serialConsoleBytes),
                                         Number(all.debugBytes) + " / " + Number(error.debugBytes),
                                         Number(all.bltCalls) + "/" + Number(all.bltPixels),
                                         Number(all.consoleDrawings) + "/" + Number(all.consoleChangedPixels),
                                         Fixed(allMs, 1) + " / " + Fixed(errorMs, 1),
                                         Fixed(count == 0 ? 0 : errorMs / static_cast<double>(count), 3),
                                         Fixed(floor, 1), ratio(all) + " / " + ratio(error) },
                  total });
          };
    for (auto const& kind : delivered)
        line(kind.kind, kind.count, kind.cost, productionOf(kind.kind), false);
    uint64_t operations = report.delivered.operations.size();
    // Uses each run's own total and not the sum of the rows above.
    line("total", operations, report.delivered.total, report.production.total, true);
    table.footnotes.push_back(
        "port wr leaves out the debug UART, whose bytes are the debug column; \"error\" is the DEBUG_ERROR-only run");
    table.footnotes.push_back(
        "the floor: the frame-buffer stores, configuration cycles and serial-console bytes, and one Blt call and the "
        "changed pixels per console drawing that changed a screen, at the same unit costs");
    return table;
}

// Works in two passes, because no line can be padded before the widest cell of every column is
// known. Footnotes are left out of the measuring, so a long one does not stretch the table.
std::string FormatTable(FigureTable const& table)
{
    std::vector<size_t> widths;
    // The widths grow to the longest row seen, so rows may differ in length.
    auto measure = [&](std::vector<std::string> const& cells) {
        if (widths.size() < cells.size())
            widths.resize(cells.size(), 0);
        for (size_t column = 0; column < cells.size(); ++column)
            widths[column] = std::max(widths[column], cells[column].size());
    };
    for (auto const& header : table.header)
        measure(header);
    for (auto const& row : table.rows)
        measure(row.cells);

    std::string text;
    // The first column is left-aligned, the others right-aligned after a two-space gap. A row with
    // too few cells is filled up with blanks.
    auto put = [&](std::vector<std::string> const& cells) {
        std::string line;
        for (size_t column = 0; column < widths.size(); ++column) {
            auto const& cell = column < cells.size() ? cells[column] : std::string();
            line += column == 0 ? Cell(cell, widths[column], false) : "  " + Cell(cell, widths[column]);
        }
        // Blank cells at the end of a row would otherwise leave trailing spaces.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    };
    for (auto const& header : table.header)
        put(header);
    for (auto const& row : table.rows)
        put(row.cells);
    for (auto const& footnote : table.footnotes)
        text += "(" + footnote + ")\n";
    return text;
}

std::string FormatCostTable(RunReport const& report)
{
    return FormatTable(CostTable(report));
}

// An empty plural means the singular plus "s": 1 gives "1 step", 0 gives "0 steps", and 2 with
// "entry" and "entries" gives "2 entries".
std::string CountOf(uint64_t count, std::string const& singular, std::string const& plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

std::string Fixed(double value, int decimals)
{
    // The report page writes thousands of these: to_chars rounds exactly as printf does, at a
    // fraction of its cost. What it cannot write (a value with hundreds of digits) printf does.
    char text[64];
    // to_chars writes no terminating null, so the string is built from the returned end pointer.
    auto const [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    if (error == std::errc())
        return std::string(text, end);
    // The largest double has 309 digits before the point, so 400 characters leave room for a sign,
    // the point and the usual few decimals.
    std::string wide(400, '\0');
    int const written = std::snprintf(wide.data(), wide.size(), "%.*f", decimals, value);
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative value on
    // failure. The clamp keeps the size within what was written and drops the unused nulls; a
    // failure gives an empty string.
    wide.resize(std::clamp<size_t>(written < 0 ? 0 : static_cast<size_t>(written), 0, wide.size() - 1));
    return wide;
}

// Gives small values more decimals: 0.25 becomes "0.250", 9.5 becomes "9.50" and 42.26 becomes
// "42.3". The choice is made before rounding, so 9.999 becomes "10.00". Only an exact zero prints
// as "0"; a tiny value prints as "0.000".
std::string MillisecondsText(double milliseconds)
{
    if (milliseconds == 0)
        return "0";
    if (milliseconds < 1)
        return Fixed(milliseconds, 3);
    return Fixed(milliseconds, milliseconds < 10 ? 2 : 1);
}

// Keys are written in the order they are assigned here, because the JSON type keeps insertion
// order.
std::string SummaryJson(RunReport const& report)
{
    auto const& scenario = report.scenario;
    auto const& costs = report.costs;
    Json summary;
    summary["scenario"] = { { "name", scenario.name }, { "source", scenario.source },
        { "description", scenario.description }, { "steps", scenario.steps.size() } };
    summary["entryStatus"] = StatusName(report.delivered.entryStatus);
    summary["unitCosts"] = {
        { "mmioStoreNs", costs.mmioStoreNs },
        { "mmioReadNs", costs.mmioReadNs },
        { "configReadNs", costs.configReadNs },
        { "configWriteNs", costs.configWriteNs },
        { "portAccessNs", costs.portAccessNs },
        { "bltCallNs", costs.bltCallNs },
        { "bltPixelNs", costs.bltPixelNs },
        { "debugBaud", costs.debugBaud },
        { "consoleBaud", costs.consoleBaud },
        { "bitsPerByte", 10 },
        { "rule",
            "debug UART bytes at the line rate (which covers the UART's own port accesses); every other access at its unit cost" },
    };

    auto runJson = [&](PlayResult const& run, char const* mask) {
        // Starts as an array so that a run without operations is written as [] and each braced
        // list pushed below becomes one object element.
        Json kinds = Json::array();
        for (auto const& kind : GroupByKind(run.operations)) {
            double const ms = Milliseconds(kind.cost, costs);
            kinds.push_back({ { "kind", kind.kind }, { "count", kind.count }, { "counters", CountersJson(kind.cost) },
                { "modelledMs", ms },
                { "modelledMsEach", kind.count == 0 ? 0.0 : ms / static_cast<double>(kind.count) },
                { "floorMs", FloorMilliseconds(kind.cost, costs) }, { "timesFloor", ToFloor(kind.cost, costs) } });
        }
        return Json { { "debugMask", mask }, { "totals", CountersJson(run.total) },
            { "modelledTime", TimeJson(run.total, costs) }, { "operations", kinds } };
    };
    summary["runs"] = {
        { "delivered", runJson(report.delivered, "every level (no debug-mask HOB)") },
        { "production", runJson(report.production, "DEBUG_ERROR only (debug-mask HOB 0x80000000)") },
    };
    double const deliveredMs = Milliseconds(report.delivered.total, costs);
    double const productionMs = Milliseconds(report.production.total, costs);
    summary["verboseLoggingCostMs"] = deliveredMs - productionMs;
    // Compares only the screens at the end of the two runs; a difference that came and went in
    // between does not show here.
    summary["screensAgree"] = report.delivered.finalScreen == report.production.finalScreen;

    // Joins three sources by step.index: the delivered outcome, the scenario's own step for its
    // note, and the production outcome. The index must lie within the scenario's steps, as that
    // lookup is unchecked. A production run with fewer steps gives zeros for the missing ones.
    auto stepRecord = [&](StepOutcome const& step) {
        auto const& source = scenario.steps[step.index];
        auto const* production
            = step.index < report.production.steps.size() ? &report.production.steps[step.index] : nullptr;
        return ObjectBuilder()
            .Add("number", step.Number())
            .Add("atMs", step.atMilliseconds)
            .Add("step", step.kind)
            .Add("what", step.what)
            .Add("note", source.note)
            .Add("result", step.result)
            .Add("refused", step.refused)
            .Add("screenChanged", step.screenChanged)
            .Add("counters", CountersJson(step.cost))
            .Add("modelledMs", Milliseconds(step.cost, costs))
            .Add("productionModelledMs", production ? Milliseconds(production->cost, costs) : 0.0)
            .Add("floorMs", FloorMilliseconds(step.cost, costs))
            .Add("serialConsole", step.streams.serial)
            .Add("debugLines", step.streams.debugLines)
            .Add("productionDebugLines", production ? production->streams.debugLines : uint64_t { 0 })
            .Take();
    };
    // A long boot has thousands of step records, most of the summary: they are built and
    // written in a few slices side by side, each as the whole summary's writing would put it
    // (one level into the steps array, four spaces in), and set in where a placeholder stood.
    // A byte that is not UTF-8 (a driver's stray output) becomes U+FFFD rather than failing
    // the summary.
    constexpr auto Unicode = Json::error_handler_t::replace;
    auto const& delivered = report.delivered.steps;
    // Sized before the slices start, so each slice writes only to its own strings and the vector
    // never reallocates under them.
    std::vector<std::string> written(delivered.size());
    InSlices(delivered.size(), [&](size_t from, size_t to) {
        for (size_t index = from; index < to; ++index) {
            // The adapter appends to the string it is given, so the serializer's output lands
            // directly in this step's slot.
            nlohmann::detail::output_adapter<char, std::string> into(written[index]);
            nlohmann::detail::serializer<Json> writer(into, ' ', Unicode);
            // The last two arguments are the indent step and the current indent: keys land six
            // spaces in and the closing brace four. The opening brace gets no indent, so the
            // joining loop adds it. These must stay in line with the indent of 2 used for the
            // whole summary. The detail names are library internals and may change with an
            // upgrade.
            writer.dump(stepRecord(delivered[index]), true, false, 2, 4);
        }
    });
    // An empty list is written as the library itself would write it, and the loop below then adds
    // nothing.
    std::string steps = delivered.empty() ? "[]" : "[\n";
    // Every record but the last is followed by a comma; the last closes the array at the indent of
    // the "steps" key.
    for (size_t index = 0; index < written.size(); ++index)
        steps += "    " + written[index] + (index + 1 < written.size() ? ",\n" : "\n  ]");

    constexpr char const* Placeholder = "steps written apart";
    // Assigned at this point to hold the key's place between "screensAgree" and "notes".
    summary["steps"] = Placeholder;
    summary["notes"] = report.delivered.notes;
    summary["outputs"] = report.outputs;
    summary["animationFrames"] = report.animationFrames;
    summary["wallSeconds"] = report.wallSeconds;
    auto text = summary.dump(2, ' ', false, Unicode) + "\n";
    // The key's own line: a string value cannot hold a line break, so nothing else matches.
    std::string const key = "\n  \"steps\": ";
    // Includes the quotes, so that the string's delimiters go too and the array stands as a bare
    // JSON value. The step count under "scenario" is also called "steps" but is indented four
    // spaces, so the key does not match it.
    std::string const value = std::string("\"") + Placeholder + "\"";
    auto const at = text.find(key + value);
    // The replacement starts after the key, which stays in the text.
    if (at != std::string::npos)
        text.replace(at + key.size(), value.size(), steps);
    return text;
}

}
