#pragma once

// The boot as one page an engineer opens in a browser: the scenario, the steps as a
// timeline with their screenshots and serial lines, the animated boot, a chart of the
// modelled time per step with both debug masks, and the cost table. Plain HTML and CSS
// with the chart as inline SVG: no script, nothing fetched; the images are the run's own
// files next to the page.

#include "ScenarioReport.h"

#include <string>
#include <string_view>
#include <vector>

namespace Emulator {

struct ReportPage {
    RunReport const& run;
    unsigned speedUp { 10 };          // of the animation
    std::string animation;            // its file name next to the page; empty: none written
    std::string lastScreen;           // the last screen's file name; empty: none written
    std::vector<std::string> files;   // every output's file name, for the list at the end
};

[[nodiscard]] std::string ReportPageHtml(ReportPage const& page);

// Text as HTML shows it: the markup characters as entities, a control byte or a byte that
// is not UTF-8 as "\xNN", so nothing a scenario or the driver wrote can become markup.
// Line ends stay when keepLineEnds is set (inside <pre>).
[[nodiscard]] std::string HtmlEscaped(std::string_view text, bool keepLineEnds = false);

// A file name as a relative URL: every byte but letters, digits and "-._~" percent-coded.
[[nodiscard]] std::string UrlOfFile(std::string_view name);

// The parts the chart stacks, in its order: each ModelledTimeParts entry belongs to one.
[[nodiscard]] std::vector<std::string> const& ChartPartNames();

}
