/*
 * Plays a scenario against a simulated server and returns its statuses, costs, logs, trace and
 * final screen. Run sets up the platform, boots the server and visits the steps in order, each
 * going to the Take overload for its action type. A Take reads the running counters before and
 * after its action and records the difference as an operation. Screen changes take a second path:
 * UpdateShownScreen patches one picture of fixed size and gathers the changed area, which
 * ObserveFrame hands to the frame callback and then empties. The platform has to be built before
 * the boot and before the first sample, and one player serves one run because its result is moved
 * out.
 */
#include "ScenarioPlayer.h"

#include "Server.h"

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/HeaderTextProvider.h>
#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Devices/UgaController.h>
#include <Emulator/Machine/AccessRecord.h>
#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Protocol/SimpleTextOut.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Emulator {

namespace {

constexpr EFI_GUID SimpleTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
constexpr uint32_t DriverStartCode = 0x03040002;   // DXE core: a driver image starts

// Digits is a minimum width, so a larger value is printed in full: 5 gives 0x00000005, and 5 with
// one digit gives 0x5. The longest 64-bit value takes 18 characters and a terminator, which fits
// the buffer.
std::string Hex(uint64_t value, int digits = 8)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Shortens a text for a one-line result. A text of 60 bytes keeps its first 45 and gains three
// dots, so at most 48 bytes stand between the quotes. Line breaks and tabs become spaces, since a
// break would split the "#" comment line the text goes into in the trace.
std::string Quoted(std::string const& text)
{
    constexpr size_t Shown = 48;
    std::string shown = text.size() > Shown ? text.substr(0, Shown - 3) + "..." : text;
    for (auto& character : shown) {
        if (character == '\n' || character == '\r' || character == '\t')
            character = ' ';
    }
    return "\"" + shown + "\"";
}

// Widens each byte to one 16-bit unit and decodes nothing, so ASCII is what comes through with its
// meaning kept.
std::u16string Wide(std::string const& text)
{
    return std::u16string(text.begin(), text.end());
}

// Holds references to the scenario and the options, so both must outlive it. The slots in
// m_controllers and m_connected share their index with the scenario's list of controllers, and the
// steps name controllers by that index.
class Player {
public:
    Player(Scenario const& scenario, PlayOptions const& options)
        : m_scenario(scenario)
        , m_options(options)
    {
    }

    PlayResult Run()
    {
        // A copy, so the overrides below leave the scenario as it was read.
        auto serverOptions = m_scenario.platform.server;
        if (m_options.debugErrorLevel)
            serverOptions.DebugErrorLevel = m_options.debugErrorLevel;
        // The HII database and font the console binds with are there before the driver starts.
        serverOptions.HiiPresent = m_scenario.platform.hiiPresent;
        m_server = std::make_unique<Server>(serverOptions);
        // Comes before the boot so that ConOut and the header text are already there when the
        // driver looks for them, and before the first sample so that the set-up is not charged to
        // the driver's entry.
        BuildPlatform();
        if (m_options.trace) {
            m_server->Hardware().Log().Enable();
            m_result.trace = "# " + (m_scenario.name.empty() ? m_scenario.source : m_scenario.name)
                + ": configuration, port and register accesses; frame-buffer stores are counted, not recorded,\n"
                + "# and the debug UART's accesses are left out (its bytes are debug.log)\n"
                + "# the pre-memory phase (mode program and initial splash), then the driver's entry\n";
        }

        // The difference to this sample covers the whole of Boot, the pre-memory phase as well as
        // the driver's entry.
        auto const before = Sample();
        auto const entryStreams = StreamsMark();
        m_result.entryStatus = m_server->Boot();
        // A failed boot ends the run here: the result then carries the entry status and the error,
        // but no steps, totals, logs or final screen, and a trace holds no more than its header.
        if (!m_server->BootError().empty()) {
            m_result.bootError = m_server->BootError();
            return std::move(m_result);
        }
        m_result.preMemoryDebugLog = m_server->PreMemoryDebugLog();
        auto const entryCost = Sample() - before;
        m_result.entryStreams = StreamsSince(entryStreams);
        // The driver's entry belongs to no step, hence the empty step number; the operations added
        // by Record carry the index of theirs.
        m_result.operations.push_back({ OperationKind::DriverEntry, std::nullopt, entryCost });
        MarkTrace("driver entry returned " + StatusName(m_result.entryStatus));
        if (m_options.observeScreen) {
            (void)UpdateShownScreen();
            // The first frame below shows the full picture, so what the boot drew is dropped here.
            // Otherwise the first step would report it again as its own change.
            m_unframed = {};
            if (m_options.onFrame)
                m_options.onFrame(m_shown, 0, RowRange { 0, m_shown.height });
        }
        // Null pointers tell the callback that this is the state after the driver's entry, before
        // any step.
        Inspect(nullptr, nullptr);

        auto const& steps = m_scenario.steps;
        m_result.steps.reserve(steps.size());
        for (size_t index = 0; index < steps.size(); ++index) {
            StepOutcome outcome;
            outcome.index = index;
            outcome.atMilliseconds = steps[index].atMilliseconds;
            outcome.kind = StepKindName(steps[index].action);
            // Take for driver starts spreads its frames up to this time. The last step gets its
            // own time and so a span of zero. The span is an unsigned difference, which needs the
            // steps in order of time.
            m_nextStepAt = index + 1 < steps.size() ? steps[index + 1].atMilliseconds : outcome.atMilliseconds;
            auto const& note = steps[index].note;
            // The mark comes before the step's accesses, its result after them.
            MarkTrace("step " + std::to_string(outcome.Number()) + " of " + std::to_string(steps.size()) + " at "
                + std::to_string(outcome.atMilliseconds) + " ms: " + outcome.kind
                + (note.empty() ? "" : " (" + note + ")"));
            auto const start = Sample();
            auto const streams = StreamsMark();
            // The alternative held by the action selects the overload, so a new kind of step needs
            // a Take of its own before this compiles.
            std::visit([&](auto const& action) { Take(action, outcome); }, steps[index].action);
            // Measured before the frame, step and inspect callbacks run, so whatever they do to
            // the server is not charged to this step.
            outcome.cost = Sample() - start;
            outcome.streams = StreamsSince(streams);
            MarkTrace(
                "step " + std::to_string(outcome.Number()) + " result: " + outcome.what + " -> " + outcome.result);
            // Sets the flag but never clears it: driver starts make frames of their own during the
            // step, and then nothing may be left to change here although the screen did.
            if (ObserveFrame(outcome.atMilliseconds))
                outcome.screenChanged = true;
            if (m_options.onStep)
                m_options.onStep(outcome, steps.size());
            Inspect(&steps[index], &outcome);
            // Moved last, because the two callbacks above still read the outcome.
            m_result.steps.push_back(std::move(outcome));
        }

        // What a real DXE core would stop at (an assertion) or get wrong (its locks).
        for (auto const& violation : m_server->Uefi().TplViolations()) {
            m_result.notes.push_back(std::string(ServiceName(violation.service)) + " was called "
                + std::to_string(violation.calls) + (violation.calls == 1 ? " time" : " times") + " at TPL "
                + std::to_string(violation.tpl) + ", above the highest TPL UEFI allows it at ("
                + std::to_string(HighestServiceTpl(violation.service)) + ")");
        }
        for (size_t index = 0; index < m_controllers.size(); ++index) {
            // A slot stays empty when its controller was never added or could not be made, so it
            // has no counters to read.
            if (!m_controllers[index] || m_controllers[index]->frameBuffer->Counters().Wrapped == 0)
                continue;
            m_result.notes.push_back("\"" + m_scenario.platform.gopControllers[index].name + "\" was asked for "
                + std::to_string(m_controllers[index]->frameBuffer->Counters().Wrapped)
                + " Blt rectangles that wrap below zero, which a GOP checking its range by addition would draw outside its frame buffer");
        }
        // Adds up the operations, not the step costs. Both cover the same accesses, and adding the
        // two would count them twice.
        for (auto const& operation : m_result.operations)
            m_result.total += operation.cost;
        // Each terminal's log is appended whole in the order of the ConOut instances, so the bytes
        // of two terminals are not interleaved by time.
        for (auto const& terminal : m_terminals)
            m_result.serialLog += terminal->Log();
        m_result.debugLog = m_server->TakeDebugLog();
        (void)UpdateShownScreen();
        // The look before this also happens with observeScreen off. It is then the only one of the
        // run and builds the picture from nothing.
        m_result.finalScreen = m_shown;
        // Picks up the records made after the last mark, for instance by an inspect callback.
        FlushTrace();
        // A member is not moved by a plain return, so the move is spelled out; it saves copying
        // the logs and the picture, and leaves this player without a result.
        return std::move(m_result);
    }

private:
    void BuildPlatform()
    {
        auto& uefi = m_server->Uefi();
        auto const& console = m_scenario.platform.console;
        // A malformed value wins over the list of instances. With neither a malformed value nor
        // conOutPresent, the variable is not set at all.
        if (console.malformed) {
            auto const value = MalformedConOutValue(*console.malformed);
            SetConOut(uefi, value);
        } else if (console.conOutPresent) {
            std::vector<std::vector<uint8_t>> instances;
            for (auto const& instance : console.conOut) {
                switch (instance.kind) {
                case ConOutInstance::Kind::Graphics:
                    instances.push_back(GraphicsConsolePath());
                    break;
                case ConOutInstance::Kind::UartFirst:
                    instances.push_back(UartFirstConsolePath());
                    break;
                case ConOutInstance::Kind::Serial:
                    instances.push_back(SerialConsolePath(instance.pciDevice));
                    // The terminal is installed on the very path just added, so the device and the
                    // ConOut entry name the same place. Without a terminal the path still stays in
                    // ConOut, as a serial device nobody listens on.
                    if (instance.terminal) {
                        if (auto terminal = SerialTerminal::Install(uefi, instances.back()))
                            m_terminals.push_back(std::move(terminal));
                    }
                    break;
                }
            }
            // Also reached with an empty list, so a variable that is present without instances
            // differs from one that is absent.
            SetConOut(uefi, ConOutValue(instances));
        }
        auto const& header = m_scenario.platform.headerText;
        if (header.present) {
            m_headerText = HeaderTextProvider::Install(uefi, header.line);
            // A missing provider is noted in the result and does not stop the run.
            if (!m_headerText)
                m_result.notes.push_back("the header-text provider could not be installed");
        }
        // One empty slot for each controller the scenario describes; an add step fills it later.
        // Sized here because the first sample and the steps index these lists.
        m_controllers.assign(m_scenario.platform.gopControllers.size(), std::nullopt);
        m_connected.assign(m_controllers.size(), false);
    }

    // A frame for the animation when the screen changed since the last one.
    bool ObserveFrame(uint64_t atMilliseconds)
    {
        if (!m_options.observeScreen)
            return false;
        (void)UpdateShownScreen();
        // Takes the gathered area rather than the result of the look above, so a change that a
        // screenshot has already fetched still gets its frame.
        auto const changed = m_unframed;
        if (changed.Empty())
            return false;
        // Emptied even without a callback, since the caller still learns of the change from the
        // return value and must not be told twice.
        m_unframed = {};
        if (m_options.onFrame)
            m_options.onFrame(m_shown, atMilliseconds, changed);
        return true;
    }

    // Where each serial line's bytes stand, so a step's share can be cut out afterwards.
    struct StreamPositions {
        std::vector<size_t> terminals;
        size_t debug { 0 };
    };

    // A position is the length of a log, which is also the index of the first byte that comes
    // after the mark.
    StreamPositions StreamsMark() const
    {
        StreamPositions positions;
        for (auto const& terminal : m_terminals)
            positions.terminals.push_back(terminal->Log().size());
        positions.debug = m_server->Topology().uart.Received().size();
        return positions;
    }

    StreamsDuring StreamsSince(StreamPositions const& mark) const
    {
        StreamsDuring streams;
        for (size_t index = 0; index < m_terminals.size(); ++index) {
            auto const& log = m_terminals[index]->Log();
            // A terminal the mark does not know is taken from its first byte.
            auto const from = index < mark.terminals.size() ? mark.terminals[index] : 0;
            if (from < log.size())
                streams.serial += log.substr(from);
        }
        auto const debug = m_server->Topology().uart.Received();
        // Counts line ends, so a line begun in one step and finished in the next belongs to the
        // next. With the mark at 10 and "ab\nc\nd" received since, the ends at 12 and 14 give two
        // lines, and the "d" waits for its own.
        for (auto at = debug.find('\n', mark.debug); at != std::string_view::npos; at = debug.find('\n', at + 1))
            ++streams.debugLines;
        return streams;
    }

    // The pixels each display's screen changed since the last look, compared row by row
    // where the display says rows changed; a new shape counts every pixel. A display that
    // changed at all counts one console drawing.
    void TallyConsoleChanges()
    {
        m_seenScreens.resize(m_controllers.size());
        for (size_t index = 0; index < m_controllers.size(); ++index) {
            if (!m_controllers[index])
                continue;
            auto const* frameBuffer = m_controllers[index]->frameBuffer;
            auto const& screen = frameBuffer->Screen();
            auto& seen = m_seenScreens[index];
            uint64_t changed = 0;
            // The first look at a display is a baseline and counts nothing. After that a new size
            // counts in full: a change from 800 x 600 to 1024 x 768 adds 786432 pixels.
            if (!seen.present || seen.image.width != screen.width || seen.image.height != screen.height) {
                changed = seen.present ? screen.pixels.size() : 0;
                seen.image = screen;
                seen.present = true;
            } else if (frameBuffer->ScreenVersion() != seen.version) {
                for (uint32_t y = 0; y < screen.height; ++y) {
                    // Rows no newer than the last look are skipped without comparing a pixel. In
                    // newer rows the pixels decide, so a pixel rewritten with its old colour, or
                    // changed and changed back between two looks, does not count.
                    if (frameBuffer->RowVersion(y) <= seen.version)
                        continue;
                    size_t const start = size_t { y } * screen.width;
                    for (size_t at = start; at < start + screen.width; ++at) {
                        if (seen.image.pixels[at] != screen.pixels[at]) {
                            seen.image.pixels[at] = screen.pixels[at];
                            ++changed;
                        }
                    }
                }
            }
            seen.version = frameBuffer->ScreenVersion();
            if (changed != 0) {
                m_consoleChangedPixels += changed;
                // At most one drawing per display and look, so several draws between two samples
                // count as one. The figure therefore depends on where samples are taken.
                ++m_consoleDrawings;
            }
        }
    }

    // Returns running totals, which gain meaning as the difference of two samples. It is not
    // const: the tally goes first so that the screen changes up to this moment are in the sample.
    CostCounters Sample()
    {
        TallyConsoleChanges();
        auto const machine = m_server->Hardware().Counters();
        auto const uart = m_server->Topology().uart.Counters();
        CostCounters counters;
        counters.frameBufferStores = machine.frameBufferStores;
        // The stores to the frame buffer are part of the memory writes, so they are taken out
        // here: 1000 writes with 960 of them stores leave 40 others.
        counters.otherMemoryWrites = machine.memoryWrites - machine.frameBufferStores;
        counters.memoryReads = machine.memoryReads;
        counters.configurationReads = machine.configurationReads;
        counters.configurationWrites = machine.configurationWrites;
        counters.portReads = machine.portReads;
        counters.portWrites = machine.portWrites;
        counters.debugUartPortReads = uart.portReads;
        counters.debugUartPortWrites = uart.portWrites;
        counters.debugBytes = m_server->Topology().uart.Received().size();
        for (auto const& terminal : m_terminals)
            counters.serialConsoleBytes += terminal->Log().size();
        for (auto const& controller : m_controllers) {
            if (!controller)
                continue;
            auto const& blts = controller->frameBuffer->Counters();
            counters.bltCalls += blts.TotalCalls();
            for (auto pixels : blts.Pixels)
                counters.bltPixels += pixels;
        }
        counters.consoleDrawings = m_consoleDrawings;
        counters.consoleChangedPixels = m_consoleChangedPixels;
        return counters;
    }

    // What the operator sees: the newest display a console bound to, else the BMC video
    // function. Always 1024 x 768, so the frames of the animation match: a smaller screen
    // sits in the top left corner on black, a larger one is cut. Brought up to date from the
    // rows the display changed since the last look (every row when another display shows);
    // returns the rows that changed.
    RowRange UpdateShownScreen()
    {
        constexpr uint32_t Width = SPLASH_SCREEN_WIDTH;
        constexpr uint32_t Height = SPLASH_SCREEN_HEIGHT;
        // Serves as the identity of the display and is compared, never dereferenced.
        void const* source = nullptr;
        ScreenImage const* screen = nullptr;
        // Asked for every row of every look: the two kinds of screen, without a std::function.
        GraphicsFrameBuffer const* shownFrameBuffer = nullptr;
        DisplayAdapter const* shownVideo = nullptr;
        // Needs one of the two pointers set. The row loop below asks for a version only when
        // everyRow is false, and that implies a screen was found.
        auto rowVersion = [&](uint32_t y) {
            return shownFrameBuffer != nullptr ? shownFrameBuffer->RowVersion(y) : shownVideo->RowVersion(y);
        };
        uint64_t version = 0;
        // Counts down and stops at the first match, so with three controllers the order is 2, 1,
        // 0. The bound display with the highest index is shown, whatever order the steps connected
        // them in.
        for (size_t index = m_controllers.size(); index-- > 0 && screen == nullptr;) {
            if (m_controllers[index] && m_connected[index]) {
                auto const* frameBuffer = m_controllers[index]->frameBuffer;
                screen = &frameBuffer->Screen();
                source = frameBuffer;
                shownFrameBuffer = frameBuffer;
                version = frameBuffer->ScreenVersion();
            }
        }
        if (screen == nullptr && m_server->Topology().video != nullptr) {
            auto const* video = m_server->Topology().video;
            screen = &video->Screen();
            source = video;
            shownVideo = video;
            version = video->ScreenVersion();
        }

        // Versions can be compared only within one display at one size, so a change of either
        // forces a full pass. So does having no screen at all, which paints the picture black.
        bool const everyRow = m_shown.pixels.empty() || source != m_shownSource || screen == nullptr
            || screen->width != m_shownWidth || screen->height != m_shownHeight;
        // Has to follow the test above, which recognises the first look by the empty picture.
        if (m_shown.pixels.empty())
            m_shown = { Width, Height, std::vector<uint32_t>(size_t { Width } * Height, 0) };
        // Nothing was drawn since the last look. The area still waiting for a frame is left as it
        // is.
        if (!everyRow && version == m_shownVersion)
            return {};

        // Starts inside out, with first at the bottom and end at zero, so the first real change
        // sets all four edges through min and max, and an untouched range reads as empty.
        RowRange changed { Height, 0, Width, 0 };
        // After one look at the same screen, only what it changed since: a progress update
        // is a few hundred pixels of 16 rows.
        auto const* changes = everyRow || screen->width < Width ? nullptr
            : shownFrameBuffer != nullptr                       ? shownFrameBuffer->ChangesSince(m_shownVersion)
                                                                : shownVideo->ChangesSince(m_shownVersion);
        // A null list means that the row loop below does the work: on a full pass, for a screen
        // narrower than the picture, or when the display offers no list that reaches back far
        // enough to be used.
        if (changes != nullptr) {
            for (auto const& change : *changes) {
                if (change.y >= std::min(screen->height, Height))
                    continue;
                // Clips to the picture: columns 1000 to 1100 of a wider screen become 1000 to
                // 1024, and a run starting at 1024 or beyond is dropped.
                uint32_t const end = std::min(change.columns.end, Width);
                if (change.columns.first >= end)
                    continue;
                auto const from = screen->pixels.cbegin()
                    + std::ptrdiff_t(size_t { change.y } * screen->width + change.columns.first);
                auto row = m_shown.pixels.begin() + std::ptrdiff_t(size_t { change.y } * Width + change.columns.first);
                // A run that matches the picture already is left out, so the returned range covers
                // real differences and no frame is made for a redraw that looks the same.
                if (std::equal(from, from + (end - change.columns.first), row))
                    continue;
                std::copy(from, from + (end - change.columns.first), row);
                // Both edges use min and max because the list is not assumed to be sorted. The row
                // loop below goes downwards and can simply set its end.
                changed.first = std::min(changed.first, change.y);
                changed.end = std::max(changed.end, change.y + 1);
                changed.left = std::min(changed.left, change.columns.first);
                changed.right = std::max(changed.right, end);
            }
        }
        // One row of padding for narrow or missing rows, left empty when the list of changes was
        // used.
        std::vector<uint32_t> fitted(changes != nullptr ? 0 : Width, 0);
        for (uint32_t y = 0; changes == nullptr && y < Height; ++y) {
            bool const shownRow = screen != nullptr && y < screen->height;
            // Rows below a short screen are black and stay so; they need writing on a full pass
            // alone.
            if (!everyRow && (!shownRow || rowVersion(y) <= m_shownVersion))
                continue;
            auto row = m_shown.pixels.begin() + std::ptrdiff_t(size_t { y } * Width);
            // A screen at least as wide is compared and copied in place; a narrower one is
            // padded with black first.
            auto source = fitted.cbegin();
            if (shownRow && screen->width >= Width) {
                source = screen->pixels.cbegin() + std::ptrdiff_t(size_t { y } * screen->width);
            } else {
                // Wiped for each row, otherwise the rows below a short screen would repeat the
                // last row copied. An 800 x 600 screen thus gets black from column 800 and from
                // row 600.
                std::fill(fitted.begin(), fitted.end(), 0);
                if (shownRow)
                    std::copy_n(screen->pixels.begin() + std::ptrdiff_t(size_t { y } * screen->width), screen->width,
                        fitted.begin());
            }
            if (std::equal(source, source + Width, row))
                continue;
            std::copy(source, source + Width, row);
            changed.first = std::min(changed.first, y);
            changed.end = y + 1;
            // This path reports the full width even when a single pixel of the row differs.
            changed.left = 0;
            changed.right = Width;
        }
        // Stores the display pointer; the iterator of the same name ended with the loop. All four
        // values are kept even when no pixel differed, so the next look starts from this version.
        m_shownSource = source;
        m_shownVersion = version;
        m_shownWidth = screen != nullptr ? screen->width : 0;
        m_shownHeight = screen != nullptr ? screen->height : 0;
        if (changed.Empty())
            return {};
        // Until a frame is made of them, changes seen by a screenshot or the final look add up.
        m_unframed = m_unframed.Empty()
            ? changed
            : RowRange { std::min(m_unframed.first, changed.first), std::max(m_unframed.end, changed.end),
                  std::min(m_unframed.left, changed.left), std::max(m_unframed.right, changed.right) };
        // The rows of this look alone. The union is kept in m_unframed, where rows 10 to 26
        // followed by rows 40 to 56 become 10 to 56.
        return changed;
    }

    void Record(std::string kind, size_t step, CostCounters cost)
    {
        m_result.operations.push_back({ std::move(kind), step, cost });
    }

    // A progress code is drawn through the console when Blt calls happen, through the
    // hardware back end when frame-buffer stores do.
    static char const* ProgressKind(CostCounters const& cost)
    {
        // Blt calls are tested first, so a code that caused both Blt calls and direct stores
        // counts as drawn through the console.
        if (cost.bltCalls > 0)
            return OperationKind::ProgressConsole;
        if (cost.frameBufferStores > 0)
            return OperationKind::ProgressHardware;
        return OperationKind::ProgressNotDrawn;
    }

    void Take(StatusCodeStep const& code, StepOutcome& outcome)
    {
        // Type 1 is left unsaid. A value of 5 with type 2 reads "0x00000005 type 0x2".
        outcome.what = Hex(code.value) + (code.codeType == 1 ? "" : " type " + Hex(code.codeType, 1));
        auto const before = Sample();
        m_server->ReportStatusCode(code.codeType, code.value);
        // Sampling twice loses nothing: the first call moves the screen changes into running
        // totals, and the second still finds them there.
        Record(ProgressKind(Sample() - before), outcome.index, Sample() - before);
        outcome.result = "reported";
    }

    void Take(DriverStartsStep const& starts, StepOutcome& outcome)
    {
        outcome.what = std::to_string(starts.count) + " driver start" + (starts.count == 1 ? "" : "s");
        // One by one, so each start is counted by how it was drawn; the starts spread over
        // the time until the next step, and each line they bring is a frame of its own.
        auto const span = m_nextStepAt - outcome.atMilliseconds;
        for (unsigned start = 0; start < starts.count; ++start) {
            auto const before = Sample();
            m_server->ReportProgressCode(DriverStartCode);
            auto const cost = Sample() - before;
            Record(ProgressKind(cost), outcome.index, cost);
            // A start that drew nothing needs no look at the screen and no frame.
            if (cost.frameBufferStores > 0 || cost.bltCalls > 0) {
                // Multiplied before it is divided, so the fraction is not lost: three starts at
                // 1000 ms with the next step at 1300 ms get frames at 1000, 1100 and 1200. A count
                // of zero never enters the loop and so never divides.
                if (ObserveFrame(outcome.atMilliseconds + span * start / starts.count))
                    outcome.screenChanged = true;
            }
        }
        outcome.result = "reported";
    }

    void Take(SplashCallStep const& call, StepOutcome& outcome)
    {
        outcome.what = SplashSlotName(call.slot);
        auto* splash = m_server->SplashProtocol();
        // Refused before any sample, so no operation is recorded for a call that never happened.
        if (splash == nullptr) {
            outcome.result = "no splash protocol installed";
            outcome.refused = true;
            return;
        }
        auto const before = Sample();
        // For slots that return a status. Those that return nothing write "done" or the answer
        // themselves and cannot be refused.
        auto report = [&](EFI_STATUS status) {
            outcome.result = StatusName(status);
            outcome.refused = EFI_ERROR(status);
        };
        switch (call.slot) {
        case SplashSlot::SetSplashActive:
            outcome.what += " " + std::to_string(call.active);
            splash->SetSplashActive(call.active);
            outcome.result = "done";
            break;
        case SplashSlot::IsSplashActive:
            outcome.result = splash->IsSplashActive() ? "TRUE" : "FALSE";
            break;
        case SplashSlot::ShowMessages: {
            // The slot takes an array of five pointers. They point into the scenario's own
            // strings, which outlive the call.
            CHAR8 const* texts[5];
            for (size_t index = 0; index < 5; ++index)
                texts[index] = reinterpret_cast<CHAR8 const*>(call.texts[index].c_str());
            report(splash->ShowMessages(call.kinds.data(), texts));
            break;
        }
        case SplashSlot::ShowMessageBox:
            outcome.what += " " + Quoted(call.heading);
            report(splash->ShowMessageBox(reinterpret_cast<CHAR8 const*>(call.heading.c_str()),
                reinterpret_cast<CHAR8 const*>(call.body.c_str())));
            break;
        case SplashSlot::ShowTextBox:
            outcome.what += " " + Quoted(call.text);
            splash->ShowTextBox(reinterpret_cast<CHAR8 const*>(call.text.c_str()));
            outcome.result = "done";
            break;
        case SplashSlot::ShowStatusLine: {
            // The slot may shorten the text in place, so it gets a copy it can write.
            outcome.what += " " + Quoted(call.text);
            std::vector<CHAR8> text(call.text.begin(), call.text.end());
            // The copy is made from the characters alone, so the terminator has to be added.
            text.push_back(0);
            report(splash->ShowStatusLine(text.data()));
            break;
        }
        case SplashSlot::ClearProgress:
            report(splash->ClearProgress());
            break;
        default: {
            outcome.what += " " + Quoted(call.text);
            auto const* text = reinterpret_cast<CHAR8 const*>(call.text.c_str());
            // Indexed by the number of the slot: 2, 3, 8 and 10 have setters, and the null entries
            // belong to slots handled by the cases above. A slot added or moved in the enumeration
            // needs this table changed with it, or a null pointer is called.
            SPLASH_SET_LINE const setters[] = { nullptr, nullptr, splash->SetNoticeLine, splash->SetBmcIpLine, nullptr,
                nullptr, nullptr, nullptr, splash->SetInfoLine, nullptr, splash->SetTagLine };
            report(setters[static_cast<unsigned>(call.slot)](text));
            break;
        }
        }
        // Runs before the closing sample, so work the slot left to notifications is charged to
        // this call.
        m_server->Uefi().DispatchPendingNotifications();
        Record(SlotOperationKind(call.slot), outcome.index, Sample() - before);
    }

    // Needs a filled slot, which both callers check first. Whether a console is bound is decided
    // by finding a text output protocol on the handle, not by the returned status, and a step that
    // ends without one counts as refused even if connecting succeeded.
    void Connect(size_t controller, StepOutcome& outcome)
    {
        auto const before = Sample();
        auto const status = m_server->ConnectController(m_controllers[controller]->handle);
        Record(OperationKind::GopConnect, outcome.index, Sample() - before);
        void* textOut = nullptr;
        bool const bound
            = m_server->Uefi().Handles().HandleProtocol(m_controllers[controller]->handle, &SimpleTextOutGuid, &textOut)
            == EFI_SUCCESS;
        m_connected[controller] = bound;
        outcome.result = StatusName(status) + (bound ? ", console bound" : ", no console on it");
        outcome.refused = !bound;
    }

    void Take(AddGopStep const& add, StepOutcome& outcome)
    {
        auto const& description = m_scenario.platform.gopControllers[add.controller];
        outcome.what = "\"" + description.name + "\"" + (add.connect ? " and connect" : "");
        // Each controller at its own PCI device, as a graphics driver names its output.
        GraphicsControllerPath path;
        // The first controller gets device 2, the second device 3, so no two have the same path.
        path.PciDevice = static_cast<uint8_t>(2 + add.controller);
        path.Present = description.devicePath;
        if (description.uga) {
            UgaControllerOptions options;
            // Cleared so that the controller offers the scenario's modes and none that the options
            // start with.
            options.Modes.clear();
            for (auto const& mode : description.modes)
                options.Modes.push_back({ mode.width, mode.height });
            options.InitialMode = description.initialMode;
            options.Path = path;
            if (auto* uga = m_server->AddUgaController(options))
                m_controllers[add.controller] = Display { uga->Handle(), &uga->FrameBuffer() };
        } else {
            GopControllerOptions options;
            options.Modes.clear();
            for (auto const& mode : description.modes)
                options.Modes.push_back({ mode.width, mode.height, 0 });
            options.InitialMode = description.initialMode;
            options.Path = path;
            if (auto* gop = m_server->AddGopController(options))
                m_controllers[add.controller] = Display { gop->Handle(), &gop->FrameBuffer() };
        }
        // One check for both branches: when the server gives no controller, the slot was not
        // filled.
        if (!m_controllers[add.controller]) {
            outcome.result = std::string("the ") + (description.uga ? "UGA" : "GOP") + " controller could not be made";
            outcome.refused = true;
            return;
        }
        // Stands for a step that only adds. When the step also connects, Connect replaces it with
        // its own result. Adding records no operation, so its cost shows in the step's cost alone.
        outcome.result = "added";
        if (add.connect)
            Connect(add.controller, outcome);
    }

    void Take(ConnectGopStep const& connect, StepOutcome& outcome)
    {
        outcome.what = "\"" + m_scenario.platform.gopControllers[connect.controller].name + "\"";
        // The slot is empty when no add step came before this one or when that step failed.
        if (!m_controllers[connect.controller]) {
            outcome.result = "the controller was not added";
            outcome.refused = true;
            return;
        }
        Connect(connect.controller, outcome);
    }

    void Take(InstallHiiStep const&, StepOutcome& outcome)
    {
        outcome.what = "HII database and font";
        // The console registers its font package from its notification on the database.
        auto const before = Sample();
        auto const status = m_server->InstallHii();
        Record(OperationKind::HiiArrival, outcome.index, Sample() - before);
        outcome.result = StatusName(status);
        outcome.refused = EFI_ERROR(status);
    }

    // Both pointers are valid during the callback alone: the outcome is moved into the result
    // right after it.
    void Inspect(ScenarioStep const* step, StepOutcome const* outcome)
    {
        if (!m_options.inspect)
            return;
        PlayView view { *m_server, {} };
        for (size_t index = 0; index < m_controllers.size(); ++index) {
            if (!m_controllers[index] || !m_connected[index])
                continue;
            // Looked up afresh at each inspection instead of being kept from Connect, so a display
            // that has lost its text output is left out of the view.
            void* textOut = nullptr;
            if (m_server->Uefi().Handles().HandleProtocol(m_controllers[index]->handle, &SimpleTextOutGuid, &textOut)
                != EFI_SUCCESS)
                continue;
            view.consoles.push_back({ m_scenario.platform.gopControllers[index].name,
                m_controllers[index]->frameBuffer->Screen(), static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(textOut) });
        }
        m_options.inspect(step, outcome, view);
    }

    // Gives the text output of each connected display in the order of the scenario's controllers.
    // The list is made anew for each step, because connecting may add to it.
    std::vector<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*> Consoles() const
    {
        std::vector<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*> consoles;
        for (size_t index = 0; index < m_controllers.size(); ++index) {
            if (!m_controllers[index] || !m_connected[index])
                continue;
            void* textOut = nullptr;
            if (m_server->Uefi().Handles().HandleProtocol(m_controllers[index]->handle, &SimpleTextOutGuid, &textOut)
                == EFI_SUCCESS)
                consoles.push_back(static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(textOut));
        }
        return consoles;
    }

    void Take(ConsoleTextStep const& text, StepOutcome& outcome)
    {
        outcome.what = Quoted(text.text);
        auto const consoles = Consoles();
        if (consoles.empty()) {
            outcome.result = "no console device is bound";
            outcome.refused = true;
            return;
        }
        auto const before = Sample();
        // A writable copy shared by all consoles; the string supplies the terminator that
        // OutputString needs.
        auto wide = Wide(text.text);
        EFI_STATUS status = EFI_SUCCESS;
        // Every bound console gets the text, as the console splitter hands it on.
        for (auto* console : consoles) {
            // Its status is dropped, so the step is judged by the text alone. The attribute is not
            // put back afterwards and also colours later text.
            if (text.attribute)
                (void)console->SetAttribute(console, *text.attribute);
            // A failure does not keep the text from the other consoles. If several fail, the
            // status of the last failure is reported.
            auto const written = console->OutputString(console, reinterpret_cast<CHAR16*>(wide.data()));
            if (EFI_ERROR(written))
                status = written;
        }
        m_server->Uefi().DispatchPendingNotifications();
        Record(OperationKind::ConsoleText, outcome.index, Sample() - before);
        outcome.result = StatusName(status);
        outcome.refused = EFI_ERROR(status);
    }

    void Take(ConsoleClearStep const&, StepOutcome& outcome)
    {
        auto const consoles = Consoles();
        if (consoles.empty()) {
            outcome.result = "no console device is bound";
            outcome.refused = true;
            return;
        }
        auto* splash = m_server->SplashProtocol();
        // Asked before the clear, because the kind of operation depends on whether the splash was
        // active when the clear began.
        bool const splashShown = splash != nullptr && splash->IsSplashActive();
        outcome.what = splashShown ? "with the splash active" : "with the splash off";
        auto const before = Sample();
        EFI_STATUS status = EFI_SUCCESS;
        for (auto* console : consoles) {
            auto const cleared = console->ClearScreen(console);
            if (EFI_ERROR(cleared))
                status = cleared;
        }
        m_server->Uefi().DispatchPendingNotifications();
        // Clearing under an active splash is counted apart from an ordinary text clear, so the two
        // costs are not mixed.
        Record(splashShown ? OperationKind::FullConsoleRedraw : OperationKind::ConsoleClearText, outcome.index,
            Sample() - before);
        outcome.result = StatusName(status);
        outcome.refused = EFI_ERROR(status);
    }

    void Take(ReadyToBootStep const&, StepOutcome& outcome)
    {
        // Signalling gives back no status here, so this step cannot be refused.
        outcome.what = "ReadyToBoot group";
        auto const before = Sample();
        m_server->SignalReadyToBoot();
        Record(OperationKind::ReadyToBoot, outcome.index, Sample() - before);
        outcome.result = "signalled";
    }

    void Take(ScreenshotStep const& screenshot, StepOutcome& outcome)
    {
        outcome.what = screenshot.name + ".png";
        outcome.result = "taken";
        // The look brings the picture up to date in the middle of the step. What it finds stays in
        // m_unframed, and the frame after the step still shows it.
        if (m_options.observeScreen && m_options.onScreenshot) {
            (void)UpdateShownScreen();
            m_options.onScreenshot(screenshot.name, m_shown);
        }
    }

    // Step marks between the machine's records, so the trace reads along the scenario.
    void MarkTrace(std::string const& mark)
    {
        if (!m_options.trace)
            return;
        // Writes out the earlier accesses first, so that they stand above the mark and those of
        // the next part below it.
        FlushTrace();
        m_result.trace += "# " + mark + "\n";
    }

    void FlushTrace()
    {
        if (!m_options.trace)
            return;
        auto const& records = m_server->Hardware().Log().Records();
        auto const& uart = m_server->Topology().uart.Label();
        // m_traced remembers the next record to write, so each record is considered once over the
        // run. It also moves past the debug UART's records that are left out.
        for (; m_traced < records.size(); ++m_traced) {
            // The debug UART's bytes are debug.log; here they would bury the registers.
            if (records[m_traced].device != uart)
                m_result.trace += FormatAccessRecord(records[m_traced]) + "\n";
        }
    }

    Scenario const& m_scenario;
    PlayOptions const& m_options;
    PlayResult m_result;
    // The server outlives the devices installed into its environment.
    std::unique_ptr<Server> m_server;
    std::vector<std::unique_ptr<SerialTerminal>> m_terminals;
    std::unique_ptr<HeaderTextProvider> m_headerText;
    // A display controller the server owns, GOP or UGA alike to the steps.
    struct Display {
        // The handle and the frame buffer are borrowed from the server and stay usable while the
        // server lives.
        EFI_HANDLE handle;
        GraphicsFrameBuffer const* frameBuffer;
    };
    std::vector<std::optional<Display>> m_controllers;   // none until added
    // True when the last connect left a console on the display. The shown screen and the list of
    // consoles both go by it.
    std::vector<bool> m_connected;
    // The screen as last shown (1024 x 768), the display it came from and the version of
    // that display's screen then.
    ScreenImage m_shown;
    void const* m_shownSource { nullptr };
    uint64_t m_shownVersion { 0 };
    uint32_t m_shownWidth { 0 };
    uint32_t m_shownHeight { 0 };
    RowRange m_unframed;   // rows changed since the last frame
    // Each display's screen as the cost tally last saw it.
    struct SeenScreen {
        // False until the first look, which then stores a baseline instead of counting the screen
        // as changed.
        bool present { false };
        ScreenImage image;
        uint64_t version { 0 };
    };
    std::vector<SeenScreen> m_seenScreens;
    // This and the pixel total below grow over the whole run and are never reset, as a sample has
    // to be comparable with any earlier one.
    uint64_t m_consoleDrawings { 0 };
    uint64_t m_consoleChangedPixels { 0 };
    uint64_t m_nextStepAt { 0 };
    size_t m_traced { 0 };
};

}

// Names UEFI status codes as they are on a 64-bit platform, where the top bit marks an error and
// the rest is its number. For example, 0x800000000000000E has number 14 and gives EFI_NOT_FOUND.
std::string StatusName(uint64_t status)
{
    // The position is the error number, so the order must stay. Number 0 has no name and falls
    // through to the hexadecimal form.
    static char const* const errors[] = { nullptr, "EFI_LOAD_ERROR", "EFI_INVALID_PARAMETER", "EFI_UNSUPPORTED",
        "EFI_BAD_BUFFER_SIZE", "EFI_BUFFER_TOO_SMALL", "EFI_NOT_READY", "EFI_DEVICE_ERROR", "EFI_WRITE_PROTECTED",
        "EFI_OUT_OF_RESOURCES", "EFI_VOLUME_CORRUPTED", "EFI_VOLUME_FULL", "EFI_NO_MEDIA", "EFI_MEDIA_CHANGED",
        "EFI_NOT_FOUND", "EFI_ACCESS_DENIED", "EFI_NO_RESPONSE", "EFI_NO_MAPPING", "EFI_TIMEOUT", "EFI_NOT_STARTED",
        "EFI_ALREADY_STARTED", "EFI_ABORTED" };
    if (status == 0)
        return "EFI_SUCCESS";
    constexpr uint64_t ErrorBit = 1ull << 63;
    if ((status & ErrorBit) != 0) {
        auto const code = status & ~ErrorBit;
        if (code < std::size(errors) && errors[code] != nullptr)
            return errors[code];
    }
    // Warnings, which lack the top bit, and error numbers above 21 end here as plain hexadecimal,
    // so a warning of 4 reads 0x4.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(status));
    return text;
}

PlayResult PlayScenario(Scenario const& scenario, PlayOptions const& options)
{
    // The player and its server last for this one expression; what the caller keeps is the result
    // moved out of it.
    return Player(scenario, options).Run();
}

}
