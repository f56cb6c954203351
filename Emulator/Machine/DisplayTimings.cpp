/*
 * Checks a raster one axis at a time, horizontal first, and returns the first problem found as
 * text, or an empty view when both axes pass. Blanking is not examined.
 */
#include "DisplayTimings.h"

namespace Emulator {

namespace {

std::string_view AxisProblem(RasterAxis const& axis, bool horizontal)
{
    if (axis.display == 0)
        return horizontal ? "no pixels displayed per line" : "no lines displayed";
    // A display equal to the total passes here but still fails below, because no sync start can be
    // both at or after it and before the total.
    if (axis.display > axis.total)
        return horizontal ? "display end past the horizontal total" : "display end past the vertical total";
    if (axis.syncStart < axis.display)
        return horizontal ? "horizontal sync inside the displayed pixels" : "vertical sync inside the displayed lines";
    if (axis.syncStart >= axis.total)
        return horizontal ? "horizontal sync past the horizontal total" : "vertical sync past the vertical total";
    if (axis.syncEnd <= axis.syncStart)
        return horizontal ? "empty horizontal sync" : "empty vertical sync";
    return {};
}

}

std::string_view TimingProblem(DisplayTimings const& timings)
{
    if (auto problem = AxisProblem(timings.horizontal, true); !problem.empty())
        return problem;
    return AxisProblem(timings.vertical, false);
}

}
