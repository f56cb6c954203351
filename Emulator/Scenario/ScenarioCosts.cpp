/*
 * Keeps the table that ties each unit cost's text name to its member in UnitCosts, and turns
 * counted hardware work into nanoseconds with those costs. Reading, setting and listing costs by
 * name go through that one table, so they agree on what exists. Setting a cost checks its range
 * first and reports a refusal as text. Number text is parsed separately, under a stricter grammar
 * than the library's. Counters can be added or subtracted field by field, then priced either as a
 * floor or as a full model split into named parts.
 */
#include "ScenarioCosts.h"

#include <charconv>
#include <cmath>

namespace Emulator {

namespace {

// One entry per unit cost: a nanosecond figure or a line rate.
struct UnitCostField {
    // Exactly one of the two member pointers is set in a row. The functions below test one of them
    // and take the other for granted, so a row with neither would dereference a null member
    // pointer.
    char const* name;
    double UnitCosts::*nanoseconds;
    uint32_t UnitCosts::*baud;
};

// A new cost needs a row here to be settable by name. Row order is also the order in which names
// are listed and shown in the unknown-name message.
constexpr UnitCostField UnitCostFields[] = {
    { "mmioStoreNs", &UnitCosts::mmioStoreNs, nullptr },
    { "mmioReadNs", &UnitCosts::mmioReadNs, nullptr },
    { "configReadNs", &UnitCosts::configReadNs, nullptr },
    { "configWriteNs", &UnitCosts::configWriteNs, nullptr },
    { "portAccessNs", &UnitCosts::portAccessNs, nullptr },
    { "bltCallNs", &UnitCosts::bltCallNs, nullptr },
    { "bltPixelNs", &UnitCosts::bltPixelNs, nullptr },
    { "debugBaud", nullptr, &UnitCosts::debugBaud },
    { "consoleBaud", nullptr, &UnitCosts::consoleBaud },
};

// A second of a store is already absurd; past it a typing slip is likelier than intent.
constexpr double LongestUnitNs = 1e9;
// The lower limit keeps the divisions by a baud rate away from zero, and the upper one fits
// uint32_t. UnitCostRule spells out these limits and LongestUnitNs as text, so change both
// together.
constexpr double SlowestBaud = 50;
constexpr double FastestBaud = 4000000;

UnitCostField const* FindUnitCost(std::string_view name)
{
    for (auto const& field : UnitCostFields) {
        if (name == field.name)
            return &field;
    }
    return nullptr;
}

bool IsDigit(char character)
{
    return character >= '0' && character <= '9';
}

}

std::vector<std::string> const& UnitCostNames()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static std::vector<std::string> const names = [] {
        std::vector<std::string> list;
        for (auto const& field : UnitCostFields)
            list.push_back(field.name);
        return list;
    }();
    return names;
}

std::optional<double> UnitCostValue(UnitCosts const& costs, std::string_view name)
{
    auto const* field = FindUnitCost(name);
    if (field == nullptr)
        return std::nullopt;
    return field->nanoseconds ? costs.*(field->nanoseconds) : static_cast<double>(costs.*(field->baud));
}

// An empty result means success; otherwise it holds the reason for the refusal and costs is left
// untouched.
std::optional<std::string> SetUnitCost(UnitCosts& costs, std::string_view name, double value)
{
    auto const* field = FindUnitCost(name);
    if (field == nullptr)
        return UnknownUnitCost(name);
    if (field->nanoseconds) {
        // The finite test is needed for NaN, which compares false with both limits and would
        // otherwise be stored.
        if (!std::isfinite(value) || value < 0 || value > LongestUnitNs)
            return UnitCostRule(name);
        costs.*(field->nanoseconds) = value;
        return std::nullopt;
    }
    // Comparing with floor refuses fractions: 9600.5 becomes 9600 and differs. What passes is a
    // whole number in range, so the cast below loses nothing.
    if (!std::isfinite(value) || value < SlowestBaud || value > FastestBaud || value != std::floor(value))
        return UnitCostRule(name);
    costs.*(field->baud) = static_cast<uint32_t>(value);
    return std::nullopt;
}

// A name that is not in the table gets the nanosecond wording, so SetUnitCost rules out unknown
// names before asking for this text.
std::string UnitCostRule(std::string_view name)
{
    auto const* field = FindUnitCost(name);
    if (field != nullptr && field->baud)
        return "a baud rate, a whole number from 50 to 4000000";
    return "a cost in nanoseconds from 0 to 1e9";
}

std::string UnknownUnitCost(std::string_view name)
{
    std::string names;
    for (auto const& known : UnitCostNames())
        names += (names.empty() ? "" : ", ") + known;
    return "unknown cost \"" + std::string(name) + "\"; expected one of: " + names;
}

// The grammar is walked by hand before converting, because from_chars alone would also take "inf",
// "nan", "01" or "1.". Text such as "-2.5e3" passes and gives -2500; empty text, a leading plus or
// surrounding spaces give no value.
std::optional<double> ParseNumberText(std::string_view text)
{
    // The JSON grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    size_t at = 0;
    // Moves the shared position past a run of digits and returns its length, so zero means a
    // required digit is absent.
    auto digits = [&] {
        size_t const from = at;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
        return at - from;
    };
    if (at < text.size() && text[at] == '-')
        ++at;
    size_t const integerAt = at;
    auto const integerDigits = digits();
    // A lone "0" has one digit and passes, while "01" has two starting with zero and is refused.
    if (integerDigits == 0 || (integerDigits > 1 && text[integerAt] == '0'))
        return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0)
            return std::nullopt;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() == 0)
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    double value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Well-formed text can still be too large for a double: "1e999" passes the grammar and is
    // refused here.
    if (error != std::errc {} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A counter added to the struct must be added here and in operator- too, or it silently drops out
// of sums and differences.
CostCounters& CostCounters::operator+=(CostCounters const& other)
{
    frameBufferStores += other.frameBufferStores;
    otherMemoryWrites += other.otherMemoryWrites;
    memoryReads += other.memoryReads;
    configurationReads += other.configurationReads;
    configurationWrites += other.configurationWrites;
    portReads += other.portReads;
    portWrites += other.portWrites;
    debugUartPortReads += other.debugUartPortReads;
    debugUartPortWrites += other.debugUartPortWrites;
    debugBytes += other.debugBytes;
    serialConsoleBytes += other.serialConsoleBytes;
    bltCalls += other.bltCalls;
    bltPixels += other.bltPixels;
    consoleDrawings += other.consoleDrawings;
    consoleChangedPixels += other.consoleChangedPixels;
    return *this;
}

// Gives the work done between two snapshots, so earlier must be the older snapshot of the same
// running counters.
CostCounters CostCounters::operator-(CostCounters const& earlier) const
{
    CostCounters difference;
    difference.frameBufferStores = frameBufferStores - earlier.frameBufferStores;
    difference.otherMemoryWrites = otherMemoryWrites - earlier.otherMemoryWrites;
    difference.memoryReads = memoryReads - earlier.memoryReads;
    difference.configurationReads = configurationReads - earlier.configurationReads;
    difference.configurationWrites = configurationWrites - earlier.configurationWrites;
    difference.portReads = portReads - earlier.portReads;
    difference.portWrites = portWrites - earlier.portWrites;
    difference.debugUartPortReads = debugUartPortReads - earlier.debugUartPortReads;
    difference.debugUartPortWrites = debugUartPortWrites - earlier.debugUartPortWrites;
    difference.debugBytes = debugBytes - earlier.debugBytes;
    difference.serialConsoleBytes = serialConsoleBytes - earlier.serialConsoleBytes;
    difference.bltCalls = bltCalls - earlier.bltCalls;
    difference.bltPixels = bltPixels - earlier.bltPixels;
    difference.consoleDrawings = consoleDrawings - earlier.consoleDrawings;
    difference.consoleChangedPixels = consoleChangedPixels - earlier.consoleChangedPixels;
    return difference;
}

namespace {

constexpr double BitsPerByte = 10;   // 8N1: start, eight data bits, stop

}

// Charges console drawing by drawings and changed pixels, where the full model uses Blt calls and
// all their pixels. Memory reads, other memory writes, port accesses and debug output are left
// out. For serial output, 1152 bytes at 115200 baud are 11520 bits, or 1e8 ns.
double FloorNanoseconds(CostCounters const& counters, UnitCosts const& costs)
{
    return static_cast<double>(counters.frameBufferStores) * costs.mmioStoreNs
        + static_cast<double>(counters.configurationReads) * costs.configReadNs
        + static_cast<double>(counters.configurationWrites) * costs.configWriteNs
        + static_cast<double>(counters.serialConsoleBytes) * BitsPerByte * 1e9 / costs.consoleBaud
        + static_cast<double>(counters.consoleDrawings) * costs.bltCallNs
        + static_cast<double>(counters.consoleChangedPixels) * costs.bltPixelNs;
}

std::vector<std::pair<std::string, double>> ModelledTimeParts(CostCounters const& counters, UnitCosts const& costs)
{
    // Debug UART accesses are part of the port totals and are taken out here, since that output is
    // charged by bytes at the line rate below. With 100 reads and 50 writes, of which 30 and 20
    // are the UART's, 100 remain.
    auto const otherPorts
        = counters.portReads + counters.portWrites - counters.debugUartPortReads - counters.debugUartPortWrites;
    auto const stores = static_cast<double>(counters.frameBufferStores + counters.otherMemoryWrites);
    return {
        { "MMIO stores", stores * costs.mmioStoreNs },
        { "MMIO reads", static_cast<double>(counters.memoryReads) * costs.mmioReadNs },
        { "configuration reads", static_cast<double>(counters.configurationReads) * costs.configReadNs },
        { "configuration writes", static_cast<double>(counters.configurationWrites) * costs.configWriteNs },
        { "port accesses", static_cast<double>(otherPorts) * costs.portAccessNs },
        { "debug UART", static_cast<double>(counters.debugBytes) * BitsPerByte * 1e9 / costs.debugBaud },
        { "serial console", static_cast<double>(counters.serialConsoleBytes) * BitsPerByte * 1e9 / costs.consoleBaud },
        { "GOP Blt",
            static_cast<double>(counters.bltCalls) * costs.bltCallNs
                + static_cast<double>(counters.bltPixels) * costs.bltPixelNs },
    };
}

// Sums the same parts that ModelledTimeParts reports, so the total cannot drift from the
// breakdown.
double ModelledNanoseconds(CostCounters const& counters, UnitCosts const& costs)
{
    double total = 0;
    for (auto const& [what, nanoseconds] : ModelledTimeParts(counters, costs)) {
        (void)what;
        total += nanoseconds;
    }
    return total;
}

std::string SlotOperationKind(SplashSlot slot)
{
    // The cast makes the slot print as its number, followed by its name.
    return "slot " + std::to_string(static_cast<unsigned>(slot)) + " " + SplashSlotName(slot);
}

}
