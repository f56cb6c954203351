/*
 * Turns a finished run into one HTML page: a list of facts, a bar chart drawn as inline SVG, a
 * timeline table, the cost table and links to the written files. ReportPageHtml is the way in; it
 * starts the chart and the timeline on their own threads, writes the head and the facts meanwhile,
 * then joins the two results in page order. The run is only read, so the threads need no lock. The
 * chart links to the timeline through shared row ids, "entry" and "step-" with the step's number,
 * so both must build them alike. Text from the run passes through HtmlEscaped and file names
 * through UrlOfFile before they reach the markup.
 */
#include "ScenarioReportPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>

namespace Emulator {

namespace {

// Writes a byte as visible text: 0x1B becomes the four characters \x1B. The unsigned parameter
// keeps bytes from 0x80 up from turning negative, which would print more than two digits.
std::string Hex2(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof(text), "\\x%02X", byte);
    return text;
}

// The length of the well-formed UTF-8 sequence at the start of the text, or 0.
size_t Utf8Length(std::string_view text)
{
    // The text must not be empty, since its first byte is read unchecked; HtmlEscaped calls this
    // only with at least one byte left.
    auto const lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t code = 0;
    // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
    // character, and the last range ends at 0xF4 because higher leads pass U+10FFFF. Continuation
    // bytes, 0x80 to 0xBF, cannot start a sequence either and fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and the loop below can then
    // index without a check of its own.
    if (text.size() < length)
        return 0;
    for (size_t index = 1; index < length; ++index) {
        auto const next = static_cast<unsigned char>(text[index]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC the code starts at 0x2, becomes 0x82
        // and ends as 0x20AC.
        code = code << 6 | (next & 0x3F);
    }
    // The right number of continuation bytes is not enough: E0 80 80 decodes to 0, below the
    // minimum for three bytes, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000, past
    // the last code point.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Up to six significant digits without trailing zeros, so an axis tick reads "20" or "0.5"; very
// large or small values turn to exponent form, 1000000 to "1e+06".
std::string Plain(double value)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Keeps the full millisecond precision: 1234 becomes "1.234 s".
std::string Seconds(uint64_t milliseconds)
{
    return Fixed(static_cast<double>(milliseconds) / 1000.0, 3) + " s";
}

// The length counts bytes and includes the dots: with 34, a longer text keeps 31 bytes and gets
// "...". It must be at least 3, or the unsigned subtraction wraps around.
std::string Shortened(std::string const& text, size_t length)
{
    return text.size() <= length ? text : text.substr(0, length - 3) + "...";
}

// ---- the chart's parts --------------------------------------------------------------

struct ChartPart {
    // Shown in the legend and in the tooltips of the bars, and handed out by ChartPartNames.
    char const* name;
    char const* colour;
    std::vector<std::string> parts;   // of ModelledTimeParts; the last part takes the rest
};

// The order here is the stacking order of the bars and the meaning of each index in the vectors
// PartMilliseconds returns. The last entry must stay the catch-all: its own list of names is never
// searched.
std::vector<ChartPart> const& ChartParts()
{
    // Built once, on first use. Initialisation of a function's static is thread-safe, and the
    // chart's slices read it side by side.
    static std::vector<ChartPart> const parts {
        { "debug UART", "#c8553d", { "debug UART" } }, { "stores", "#2f6690", { "MMIO stores" } },
        { "configuration", "#e0a030", { "configuration reads", "configuration writes" } },
        { "serial echo", "#3a7d44", { "serial console" } }, { "Blt", "#7b5ea7", { "GOP Blt" } },
        { "other accesses", "#8d8d8d", {} },   // MMIO reads, port accesses
    };
    return parts;
}

// Milliseconds per chart part, in ChartParts' order.
std::vector<double> PartMilliseconds(CostCounters const& counters, UnitCosts const& costs)
{
    auto const& chartParts = ChartParts();
    std::vector<double> sums(chartParts.size(), 0);
    for (auto const& [what, nanoseconds] : ModelledTimeParts(counters, costs)) {
        // Starts at the catch-all, and the search below stops short of it, so a time part that no
        // list names is still counted and the bar keeps its full length. The names must match
        // those of ModelledTimeParts exactly, or their time moves to the last part.
        size_t part = chartParts.size() - 1;
        for (size_t index = 0; index + 1 < chartParts.size(); ++index) {
            auto const& names = chartParts[index].parts;
            if (std::find(names.begin(), names.end(), what) != names.end())
                part = index;
        }
        // Several time parts can add up in one chart part: 2000000 ns of configuration reads and
        // 1000000 ns of configuration writes give 3.0 ms under "configuration".
        sums[part] += nanoseconds / 1e6;
    }
    return sums;
}

double Sum(std::vector<double> const& values)
{
    double total = 0;
    for (auto value : values)
        total += value;
    return total;
}

// A round step for the axis: 1, 2 or 5 times a power of ten, about five ticks to the end.
double TickStep(double largest)
{
    // A run without modelled time would send zero into the logarithm below, which has no finite
    // result.
    if (largest <= 0)
        return 1;
    // For 58.8 ms the rough step is 11.76 and the power 10; 10 is too small, so the step becomes
    // 20. Chart then ends the scale at 60.
    double const rough = largest / 5;
    double const power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : { 1.0, 2.0, 5.0 }) {
        if (factor * power >= rough)
            return factor * power;
    }
    // Reached when the rough step lies above 5 times the power: 30 ms gives 6 with power 1, and
    // the step is 10.
    return 10 * power;
}

// One row of the chart: the entry or a step.
struct ChartRow {
    // Kept without the "#". The chart's own group puts "chart-" before it, so the two elements do
    // not share an id on the page.
    std::string id;         // the timeline row it links to
    std::string cssClass;   // "entry" or "step"
    std::string label;
    // The tooltip's text, with the step's description in full where the label may be shortened.
    std::string title;
    // Milliseconds in ChartParts' order, as is the production vector; ChartBar picks the colours
    // by the same index.
    std::vector<double> delivered;
    std::vector<double> production;
};

std::vector<ChartRow> ChartRows(RunReport const& run)
{
    auto const& costs = run.costs;
    std::vector<ChartRow> rows;
    // The entry's cost is read from the first operation record, so the entry must come first
    // there. A run without records gives zero counters and an empty bar.
    auto entryCost = [](PlayResult const& result) {
        return result.operations.empty() ? CostCounters {} : result.operations.front().cost;
    };
    rows.push_back({ "entry", "entry", "entry: " + StatusName(run.delivered.entryStatus), "the driver's entry",
        PartMilliseconds(entryCost(run.delivered), costs), PartMilliseconds(entryCost(run.production), costs) });
    for (size_t index = 0; index < run.delivered.steps.size(); ++index) {
        auto const& step = run.delivered.steps[index];
        // The runs are paired by position. If the production run has fewer steps, the missing ones
        // count as zero here, while the timeline shows "-" for them.
        auto const production
            = index < run.production.steps.size() ? run.production.steps[index].cost : CostCounters {};
        auto const number = std::to_string(step.Number());
        rows.push_back({ "step-" + number, "step", number + " " + step.kind + " " + Shortened(step.what, 34),
            "step " + number + " at " + Seconds(step.atMilliseconds) + ": " + step.kind + " " + step.what,
            PartMilliseconds(step.cost, costs), PartMilliseconds(production, costs) });
    }
    return rows;
}

// The chart's geometry: a label column, then the bars on one scale for every row.
struct ChartLayout {
    // The bars end at 340 + 620 = 960, which leaves 160 units to the right for the total written
    // after the longest bar.
    static constexpr int Width = 1120;
    static constexpr int BarsAt = 340;
    static constexpr int BarsWidth = 620;
    // Holds 3 units of space, a bar of 10, a gap of 1 and the second bar of 10, with 2 left below.
    // A change to BarHeight has to fit in here.
    static constexpr int RowHeight = 26;
    static constexpr int BarHeight = 10;
    static constexpr int Top = 48;   // below the legend and the axis

    double tick { 1 };
    // Must stay above zero, because X divides by it.
    double scaleEnd { 1 };
    int height { 0 };

    // Gives a length, not a position: with a scale end of 60, 30 ms is 310 units. Callers add
    // BarsAt to get a place on the chart.
    [[nodiscard]] double X(double milliseconds) const { return milliseconds / scaleEnd * BarsWidth; }
};

std::string ChartLegend()
{
    std::string svg;
    int x = 0;
    for (auto const& part : ChartParts()) {
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"6\" width=\"12\" height=\"12\" fill=\"" + part.colour
            + "\"/>";
        svg += "<text x=\"" + std::to_string(x + 16) + "\" y=\"16\">" + HtmlEscaped(part.name) + "</text>\n";
        // SVG does not flow its text, so the next entry's place is estimated: 30 units for the
        // swatch and the gaps and 7 per character, 51 for "Blt". Longer names push the closing
        // explanation to the right.
        x += 30 + static_cast<int>(std::string(part.name).size()) * 7;
    }
    return svg + "<text x=\"" + std::to_string(x + 20)
        + "\" y=\"16\" class=\"runs\">each row: upper bar every debug level, lower bar DEBUG_ERROR only</text>\n";
}

std::string ChartAxis(ChartLayout const& layout)
{
    std::string svg;
    // The half tick of slack keeps the last line when repeated addition of a fractional step ends
    // slightly above the scale's end. With a tick of 20 and an end of 60 the limit is 70, so lines
    // stand at 0, 20, 40 and 60.
    for (double at = 0; at <= layout.scaleEnd + layout.tick / 2; at += layout.tick) {
        auto const position = Fixed(ChartLayout::BarsAt + layout.X(at), 1);
        svg += "<line class=\"grid\" x1=\"" + position + "\" y1=\"" + std::to_string(ChartLayout::Top - 4) + "\" x2=\""
            + position + "\" y2=\"" + std::to_string(layout.height - 8) + "\"/>";
        // Only the zero tick carries the unit.
        svg += "<text class=\"tick\" x=\"" + position + "\" y=\"" + std::to_string(ChartLayout::Top - 8) + "\">"
            + Plain(at) + (at == 0 ? " ms" : "") + "</text>\n";
    }
    return svg;
}

// One run's bar: its parts stacked left to right, its total after them.
std::string ChartBar(ChartLayout const& layout, std::vector<double> const& parts, char const* run, int y)
{
    double const total = Sum(parts);
    // The group holds the total and its width as data attributes, so the bar's figures can be read
    // from the markup without adding up the rectangles.
    std::string svg = "<g class=\"bar " + std::string(run) + "\" data-ms=\"" + Fixed(total, 6) + "\" data-width=\""
        + Fixed(layout.X(total), 3) + "\">";
    // The running position stays unrounded and only its text is rounded, so rounding does not add
    // up along the stack.
    double at = ChartLayout::BarsAt;
    for (size_t part = 0; part < parts.size(); ++part) {
        // A part without time gets no rectangle, but the index still advances, so later parts keep
        // their colours.
        if (parts[part] <= 0)
            continue;
        svg += "<rect x=\"" + Fixed(at, 3) + "\" y=\"" + std::to_string(y) + "\" width=\""
            + Fixed(layout.X(parts[part]), 3) + "\" height=\"" + std::to_string(ChartLayout::BarHeight) + "\" fill=\""
            + ChartParts()[part].colour + "\"><title>" + HtmlEscaped(ChartParts()[part].name) + ": "
            + MillisecondsText(parts[part]) + " ms</title></rect>";
        at += layout.X(parts[part]);
    }
    return svg + "<text class=\"value\" x=\"" + Fixed(at + 5, 1) + "\" y=\""
        + std::to_string(y + ChartLayout::BarHeight - 1) + "\">" + MillisecondsText(total) + "</text></g>";
}

std::string Chart(RunReport const& run)
{
    auto const rows = ChartRows(run);
    // The maximum covers both runs, so that upper and lower bars share one scale and can be
    // compared by eye.
    double largest = 0;
    for (auto const& row : rows)
        largest = std::max({ largest, Sum(row.delivered), Sum(row.production) });
    ChartLayout layout;
    layout.tick = TickStep(largest);
    // Rounds up to a whole number of ticks so the longest bar stays inside the grid: 58.8 with a
    // tick of 20 gives 60. With nothing to show the end is 1, which keeps X from dividing by zero.
    layout.scaleEnd = largest <= 0 ? 1 : std::ceil(largest / layout.tick) * layout.tick;
    // Must follow the number of rows, as the axis draws its lines down to this height. An entry
    // and 48 steps need 48 + 49 * 26 + 8 = 1330.
    layout.height = ChartLayout::Top + static_cast<int>(rows.size()) * ChartLayout::RowHeight + 8;

    auto const width = std::to_string(ChartLayout::Width);
    auto const height = std::to_string(layout.height);
    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\""
        + height + "\" viewBox=\"0 0 " + width + " " + height
        + "\" role=\"img\" aria-label=\"modelled time per step, every debug level and DEBUG_ERROR only, stacked by part\">\n";
    svg += ChartLegend() + ChartAxis(layout);
    // Sized before the slices start and not resized while they run. Each slice fills only its own
    // elements, so no lock is needed, and joining them afterwards restores the row order whichever
    // slice ends first.
    std::vector<std::string> bars(rows.size());
    InSlices(rows.size(), [&](size_t from, size_t to) {
        for (size_t index = from; index < to; ++index) {
            auto const& row = rows[index];
            // Depends on the index alone, so a slice needs nothing from the rows before it. Row 2
            // starts at 48 + 52 = 100, with its bars at 103 and 114.
            int const y = ChartLayout::Top + static_cast<int>(index) * ChartLayout::RowHeight;
            auto& out = bars[index];
            out = "<g class=\"" + row.cssClass + "\" id=\"chart-" + row.id + "\"><title>" + HtmlEscaped(row.title)
                + ": " + MillisecondsText(Sum(row.delivered)) + " ms with every debug level, "
                + MillisecondsText(Sum(row.production)) + " ms with DEBUG_ERROR only</title>";
            // Leads to the timeline row with the same id.
            out += "<a href=\"#" + row.id + "\"><text class=\"label\" x=\"0\" y=\"" + std::to_string(y + 17) + "\">"
                + HtmlEscaped(row.label) + "</text></a>";
            out += ChartBar(layout, row.delivered, "delivered", y + 3);
            out += ChartBar(layout, row.production, "production", y + 3 + ChartLayout::BarHeight + 1);
            out += "</g>\n";
        }
    });
    for (auto const& bar : bars)
        svg += bar;
    return svg + "</svg>\n";
}

// ---- the page's sections ------------------------------------------------------------

char const* const Style = R"(
body { font: 14px/1.4 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; margin: 24px; color: #1d1d1f; background: #fafafa; }
h1 { margin: 0 0 4px 0; font-size: 26px; }
h2 { margin: 32px 0 8px 0; font-size: 19px; border-bottom: 1px solid #ccc; }
p.description { max-width: 70em; margin: 4px 0 12px 0; }
nav a { margin-right: 14px; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 2px 16px; margin: 8px 0; }
dl.facts dt { color: #555; }
dl.facts dd { margin: 0; }
figure { display: inline-block; margin: 0 24px 0 0; vertical-align: top; }
figure img { border: 1px solid #999; }
figcaption { color: #555; }
table { border-collapse: collapse; background: #fff; }
th, td { border: 1px solid #d0d0d0; padding: 3px 6px; vertical-align: top; text-align: left; }
th { background: #eceff3; }
td.figure, th.figure { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.timeline tr.refused td { background: #fde8e4; }
table.timeline tr.entry td { background: #f2f6fa; }
table.timeline td.time, table.timeline td.kind { white-space: nowrap; font-variant-numeric: tabular-nums; }
table.timeline td.serial { min-width: 26em; }
table.timeline img.thumbnail { display: block; margin-top: 4px; border: 1px solid #999; }
pre.serial { margin: 0; font: 12px/1.3 "DejaVu Sans Mono", monospace; white-space: pre-wrap; color: #124; }
table.figures tr.total td { font-weight: bold; border-top: 2px solid #888; }
p.footnote { color: #555; font-size: 12px; }
svg.chart { background: #fff; border: 1px solid #d0d0d0; font: 11px "DejaVu Sans", sans-serif; }
svg.chart .grid { stroke: #e3e3e3; }
svg.chart .tick { fill: #666; text-anchor: middle; }
svg.chart .label { fill: #1d1d1f; }
svg.chart .entry .label { font-style: italic; }
svg.chart .value { fill: #444; font-size: 9px; }
svg.chart .runs { fill: #555; }
)";

// Escapes the text itself, so callers pass plain text; escaping it first would show the entities.
std::string Figure(std::string const& text)
{
    return "<td class=\"figure\">" + HtmlEscaped(text) + "</td>";
}

std::string Thumbnail(std::string const& file, std::string const& alt)
{
    // Percent-coding leaves no quotes, angle brackets or ampersands, so the result can stand in an
    // attribute without HtmlEscaped. The image is the full file, scaled by the browser.
    auto const url = UrlOfFile(file);
    return "<a href=\"" + url + "\"><img class=\"thumbnail\" src=\"" + url + "\" width=\"256\" height=\"192\" alt=\""
        + HtmlEscaped(alt) + "\"></a>";
}

std::string SerialCell(std::string const& serial)
{
    if (serial.empty())
        return "<td></td>";
    // The terminal's line ends are CR LF; the page shows lines.
    std::string lines;
    // Drops every carriage return, not only those before a line feed; HtmlEscaped would otherwise
    // show them as \x0D.
    for (char character : serial) {
        if (character != '\r')
            lines += character;
    }
    // The last line end closes the last line; a blank line before or after stays. HTML drops
    // a line end straight after <pre>, so a blank first line gets a second one.
    if (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    // A serial text of CR LF, "Hello", CR LF is reduced to a line feed and "Hello", then gets a
    // second line feed in front. The browser drops one, and the blank line remains.
    return "<td class=\"serial\"><pre class=\"serial\">" + std::string(lines.starts_with('\n') ? "\n" : "")
        + HtmlEscaped(lines, true) + "</pre></td>";
}

std::string Timeline(RunReport const& run)
{
    auto const& costs = run.costs;
    // The whole modelled time of a set of counters, where the chart splits it into parts.
    auto ms
        = [&](CostCounters const& counters) { return MillisecondsText(ModelledNanoseconds(counters, costs) / 1e6); };
    std::string html
        = "<table class=\"timeline\">\n<thead><tr><th>step</th><th>time</th><th>kind</th><th>what</th><th>result</th>"
          "<th>note</th><th>serial console</th><th class=\"figure\">debug lines<br>all / error</th>"
          "<th class=\"figure\">modelled ms<br>all / error</th></tr></thead>\n<tbody>\n";
    auto const entryOf = [](PlayResult const& result) {
        return result.operations.empty() ? CostCounters {} : result.operations.front().cost;
    };
    // This id, like "step-" with a number below, is the target of the chart's links.
    html += "<tr class=\"entry\" id=\"entry\"><td></td><td class=\"time\">" + Seconds(0)
        + "</td><td>driver entry</td><td>the entry point</td><td>" + HtmlEscaped(StatusName(run.delivered.entryStatus))
        + "</td><td></td>" + SerialCell(run.delivered.entryStreams.serial)
        + Figure(std::to_string(run.delivered.entryStreams.debugLines) + " / "
            + std::to_string(run.production.entryStreams.debugLines))
        + Figure(ms(entryOf(run.delivered)) + " / " + ms(entryOf(run.production))) + "</tr>\n";
    for (size_t index = 0; index < run.delivered.steps.size(); ++index) {
        auto const& step = run.delivered.steps[index];
        // Null when the production run has no step at this position; its figures then read "-",
        // which keeps a missing step apart from one that cost nothing.
        auto const* production = index < run.production.steps.size() ? &run.production.steps[index] : nullptr;
        // The scenario step is found by the record's own index, not by the loop's, and that index
        // must lie within the scenario, as the access is unchecked. The note and the kind of
        // action come from there, the results from the record.
        auto const& source = run.scenario.steps[step.index];
        auto const number = std::to_string(step.Number());
        // The cell with the step's description is left open, so that a screenshot's thumbnail can
        // go inside it before it is closed.
        html += "<tr class=\"step" + std::string(step.refused ? " refused" : "") + "\" id=\"step-" + number
            + "\"><td class=\"figure\">" + number + "</td><td class=\"time\">" + Seconds(step.atMilliseconds)
            + "</td><td class=\"kind\">" + HtmlEscaped(step.kind) + "</td><td>" + HtmlEscaped(step.what);
        if (auto const* screenshot = std::get_if<ScreenshotStep>(&source.action))
            html
                += Thumbnail(screenshot->name + ".png", "the screen at step " + number + " (" + screenshot->name + ")");
        html += "</td><td>" + HtmlEscaped(step.result) + "</td><td>" + HtmlEscaped(source.note) + "</td>"
            + SerialCell(step.streams.serial)
            + Figure(std::to_string(step.streams.debugLines) + " / "
                + (production ? std::to_string(production->streams.debugLines) : "-"))
            + Figure(ms(step.cost) + " / " + (production ? ms(production->cost) : "-")) + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    return html;
}

// Takes the same table structure as the terminal's formatter. The first column stays a plain cell
// and the rest go through Figure, which aligns them to the right.
std::string TableHtml(FigureTable const& table)
{
    std::string html = "<table class=\"figures\">\n<thead>\n";
    for (auto const& header : table.header) {
        html += "<tr>";
        for (size_t column = 0; column < header.size(); ++column)
            html += std::string(column == 0 ? "<th>" : "<th class=\"figure\">") + HtmlEscaped(header[column]) + "</th>";
        html += "</tr>\n";
    }
    html += "</thead>\n<tbody>\n";
    for (auto const& row : table.rows) {
        html += row.total ? "<tr class=\"total\">" : "<tr>";
        for (size_t column = 0; column < row.cells.size(); ++column)
            html += column == 0 ? "<td>" + HtmlEscaped(row.cells[column]) + "</td>" : Figure(row.cells[column]);
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    for (auto const& footnote : table.footnotes)
        html += "<p class=\"footnote\">" + HtmlEscaped(footnote) + "</p>\n";
    return html;
}

std::string Facts(ReportPage const& page)
{
    auto const& run = page.run;
    double const all = ModelledNanoseconds(run.delivered.total, run.costs) / 1e6;
    double const production = ModelledNanoseconds(run.production.total, run.costs) / 1e6;
    std::string units;
    // A unit cost without a value is listed as 0 rather than left out.
    for (auto const& name : UnitCostNames())
        units += (units.empty() ? "" : ", ") + name + " " + Plain(UnitCostValue(run.costs, name).value_or(0));
    // Escapes both term and value, so the calls below pass plain text.
    auto fact = [](std::string const& term, std::string const& value) {
        return "<dt>" + HtmlEscaped(term) + "</dt><dd>" + HtmlEscaped(value) + "</dd>\n";
    };
    // The number of steps comes from the delivered run, the time of the last one from the
    // scenario. The logging cost is subtracted before rounding, so it can differ by a tenth from
    // the two figures shown: 10.04 and 5.06 read as 10.0 and 5.1, their difference as 5.0.
    return "<dl class=\"facts\">\n" + fact("scenario file", run.scenario.source)
        + fact("driver entry", StatusName(run.delivered.entryStatus))
        + fact("steps",
            CountOf(run.delivered.steps.size(), "step") + ", the last at "
                + Seconds(run.scenario.steps.empty() ? 0 : run.scenario.steps.back().atMilliseconds))
        + fact("modelled driver time",
            Fixed(all, 1) + " ms with every debug level, " + Fixed(production, 1)
                + " ms with DEBUG_ERROR only: the verbose logging costs " + Fixed(all - production, 1) + " ms")
        + fact("unit costs", units) + fact("wall time", Fixed(run.wallSeconds, 2) + " s for both runs")
        + fact("animation",
            CountOf(run.animationFrames, "frame") + ", " + std::to_string(page.speedUp) + " times faster than the boot")
        + "</dl>\n";
}

}

// Makes text fit for element content and for quoted attributes, and shows bytes that are not
// printable or not valid UTF-8 as \xNN instead of dropping them. The page is declared as UTF-8, so
// well-formed sequences pass unchanged.
std::string HtmlEscaped(std::string_view text, bool keepLineEnds)
{
    std::string html;
    // A first estimate only: entities and \xNN make the result longer, and the string grows as
    // needed.
    html.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        auto const byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            auto const length = Utf8Length(text.substr(at));
            if (length == 0) {
                // Only one byte is consumed, so reading picks up again at the next one: a lone
                // 0xC3 before "(" gives \xC3 and then the bracket itself.
                html += Hex2(byte);
                ++at;
            } else {
                html.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (byte) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '"':
            html += "&quot;";
            break;
        case '\'':
            html += "&#39;";
            break;
        default:
            // A tab is kept, and a line feed only on request, as for the serial console's
            // preformatted text; elsewhere it shows as \x0A. Other control bytes, such as escape,
            // become \xNN.
            if ((byte == '\n' && keepLineEnds) || (byte >= 0x20 && byte != 0x7F) || byte == '\t')
                html += static_cast<char>(byte);
            else
                html += Hex2(byte);
            break;
        }
        ++at;
    }
    return html;
}

// Codes a name as a single path segment, so a slash is coded too: "a b/c.png" becomes
// "a%20b%2Fc.png".
std::string UrlOfFile(std::string_view name)
{
    std::string url;
    // The unsigned type matters for bytes from 0x80 up: a negative value would print as more than
    // two hex digits and be cut off by the small buffer.
    for (unsigned char character : name) {
        bool const plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '-' || character == '.' || character == '_'
            || character == '~';
        if (plain) {
            url += static_cast<char>(character);
        } else {
            // Exactly enough for the percent sign, two digits and the closing zero.
            char coded[4];
            std::snprintf(coded, sizeof(coded), "%%%02X", character);
            url += coded;
        }
    }
    return url;
}

// The names in ChartParts' order, copied once on first use; the reference stays valid for the rest
// of the program.
std::vector<std::string> const& ChartPartNames()
{
    static std::vector<std::string> const names = [] {
        std::vector<std::string> list;
        for (auto const& part : ChartParts())
            list.push_back(part.name);
        return list;
    }();
    return names;
}

std::string ReportPageHtml(ReportPage const& page)
{
    auto const& run = page.run;
    auto const& scenario = run.scenario;
    // The chart and the timeline are most of a long boot's page: made beside the rest.
    auto chart = std::async(std::launch::async, [&run] { return Chart(run); });
    // Both tasks hold a reference to the run. Should something below throw, the futures of
    // std::async wait for their tasks when destroyed, so neither outlives this call.
    auto timeline = std::async(std::launch::async, [&run] { return Timeline(run); });
    // A scenario without a name is titled by its source.
    auto const title = scenario.name.empty() ? scenario.source : scenario.name;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        + HtmlEscaped(title) + ": boot report</title>\n<style>" + Style + "</style>\n</head>\n<body>\n<header>\n<h1>"
        + HtmlEscaped(title) + "</h1>\n";
    if (!scenario.description.empty())
        html += "<p class=\"description\">" + HtmlEscaped(scenario.description) + "</p>\n";
    html += Facts(page);
    // The link to the notes appears under the same condition as the section below, so it does not
    // point nowhere.
    html += "<nav><a href=\"#boot\">the boot</a><a href=\"#chart\">time per step</a><a href=\"#timeline\">timeline</a>"
            "<a href=\"#costs\">cost table</a>"
        + std::string(run.delivered.notes.empty() ? "" : "<a href=\"#notes\">notes</a>")
        + "<a href=\"#files\">files</a></nav>\n</header>\n";

    html += "<section id=\"boot\">\n<h2>The boot</h2>\n";
    // An empty file name means there is no animation, and the figure is left out; the last screen
    // is treated the same way.
    if (!page.animation.empty()) {
        html += "<figure><img class=\"animation\" src=\"" + UrlOfFile(page.animation)
            + "\" width=\"512\" height=\"384\" alt=\"the boot, animated\"><figcaption>the boot, "
            + std::to_string(page.speedUp) + " times faster than it ran (<a href=\"" + UrlOfFile(page.animation)
            + "\">full size</a>)</figcaption></figure>\n";
    }
    if (!page.lastScreen.empty()) {
        html += "<figure><a href=\"" + UrlOfFile(page.lastScreen) + "\"><img class=\"last\" src=\""
            + UrlOfFile(page.lastScreen)
            + "\" width=\"512\" height=\"384\" alt=\"the last screen\"></a><figcaption>the last screen</figcaption></figure>\n";
    }
    html += "</section>\n";

    // Waits for the chart if it is not ready and passes on an exception from its thread. A
    // future's result can be taken only once, here and for the timeline below.
    html
        += "<section id=\"chart\">\n<h2>Modelled time per step</h2>\n<p>Every debug level (the delivered mask) and DEBUG_ERROR only (the "
           "production mask), stacked by what the time goes to.</p>\n"
        + chart.get() + "</section>\n";
    html += "<section id=\"timeline\">\n<h2>Timeline</h2>\n" + timeline.get() + "</section>\n";
    html += "<section id=\"costs\">\n<h2>Cost table</h2>\n" + TableHtml(CostTable(run)) + "</section>\n";
    // Only the delivered run's notes are listed; the production run's are not.
    if (!run.delivered.notes.empty()) {
        html += "<section id=\"notes\">\n<h2>Notes</h2>\n<ul>\n";
        for (auto const& note : run.delivered.notes)
            html += "<li>" + HtmlEscaped(note) + "</li>\n";
        html += "</ul>\n</section>\n";
    }
    html += "<section id=\"files\">\n<h2>Files</h2>\n<ul>\n";
    // Listed in the order given, with the name coded for the link and escaped for the text.
    for (auto const& file : page.files)
        html += "<li><a href=\"" + UrlOfFile(file) + "\">" + HtmlEscaped(file) + "</a></li>\n";
    html += "</ul>\n</section>\n</body>\n</html>\n";
    return html;
}

}
