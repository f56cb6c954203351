// The ConOut variable as the serial echo reads it: any bytes, or device paths built from
// the nodes a real ConOut holds (the root bridge, PCI, the serial port's ACPI node, UART,
// the terminal's vendor node, the display's ACPI address) mixed with random nodes, lying
// node lengths, instance ends and missing, short or surplus end nodes; with zero to two
// more terminals installed for the input at paths of its own.
//
// One booted server serves the whole run, with a terminal at the usual serial path and a
// GOP console (so that each input's progress line is drawn by the redraw event, not on the
// BMC adapter). Each input sets ConOut, reports a progress code, and removes its terminals.
//
// Oracle: the input's path read by a walker of this target's own. If it is a whole device
// path, the first instance with a UART node after its first node leads to the terminal
// whose path is the longest prefix of that instance, and that terminal alone receives the
// line; otherwise no terminal receives anything. The echo gives back all the pool it takes.

#include <Support/DriverChecks.h>
#include <Support/FuzzCheck.h>
#include <Support/FuzzInput.h>

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Scenario/Server.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Fuzz::FuzzInput;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t BootingCode = 0x0381100F;   // "Booting...", the highest progress value
constexpr char const* BootingEcho = "Booting...\r\n";
constexpr uint8_t EndType = 0x7F;
constexpr uint8_t EndEntire = 0xFF;
constexpr uint8_t EndInstance = 0x01;

struct Node {
    uint8_t type;
    uint8_t subtype;
    Bytes bytes;   // the whole node, header included
};

// The nodes of a path up to its end node; nothing if it is not a whole path.
std::optional<std::vector<Node>> NodesOf(Bytes const& path)
{
    std::vector<Node> nodes;
    size_t offset = 0;
    while (offset + 4 <= path.size()) {
        size_t const length = path[offset + 2] | size_t { path[offset + 3] } << 8;
        if (path[offset] == EndType)
            return nodes;
        if (length < 4 || length > path.size() - offset)
            return std::nullopt;
        nodes.push_back(
            { path[offset], path[offset + 1], Bytes(path.begin() + offset, path.begin() + offset + length) });
        offset += length;
    }
    return std::nullopt;
}

// The instances of a whole multi-instance path: each node at least four bytes long, every
// node before the final end leaving room for it, and the final end exactly four bytes.
// A node of the end type with another subtype closes an instance.
std::optional<std::vector<std::vector<Node>>> InstancesOf(Bytes const& path)
{
    std::vector<std::vector<Node>> instances(1);
    size_t offset = 0;
    while (true) {
        if (path.size() < 4 || offset > path.size() - 4)
            return std::nullopt;
        uint8_t const type = path[offset];
        uint8_t const subtype = path[offset + 1];
        size_t const length = path[offset + 2] | size_t { path[offset + 3] } << 8;
        if (type == EndType && subtype == EndEntire)
            return length == 4 ? std::optional(instances) : std::nullopt;
        if (length < 4 || length > path.size() - offset - 4)
            return std::nullopt;
        if (type == EndType)
            instances.emplace_back();
        else
            instances.back().push_back({ type, subtype, Bytes(path.begin() + offset, path.begin() + offset + length) });
        offset += length;
    }
}

Bytes Join(std::vector<Node> const& nodes)
{
    Bytes bytes;
    for (auto const& node : nodes)
        bytes.insert(bytes.end(), node.bytes.begin(), node.bytes.end());
    return bytes;
}

void AppendEnd(Bytes& path, uint8_t subtype, uint16_t length = 4)
{
    path.push_back(EndType);
    path.push_back(subtype);
    path.push_back(static_cast<uint8_t>(length));
    path.push_back(static_cast<uint8_t>(length >> 8));
}

// Nodes as a real ConOut has them, and others.
std::vector<Node> const& KnownNodes()
{
    static auto const nodes = [] {
        std::vector<Node> known;
        for (auto const& path :
            { Emulator::SerialConsolePath(), Emulator::SerialConsolePath(0x03), Emulator::GraphicsConsolePath() }) {
            auto const each = NodesOf(path);
            known.insert(known.end(), each->begin(), each->end());
        }
        return known;
    }();
    return nodes;
}

Node RandomNode(FuzzInput& input)
{
    Node node { input.Byte(), input.Byte(), {} };
    auto const data = input.Block(24);
    uint16_t length = static_cast<uint16_t>(data.size() + 4);
    if (input.Range(0, 3) == 0)
        length = input.Take<uint16_t>();
    node.bytes.push_back(node.type);
    node.bytes.push_back(node.subtype);
    node.bytes.push_back(static_cast<uint8_t>(length));
    node.bytes.push_back(static_cast<uint8_t>(length >> 8));
    node.bytes.insert(node.bytes.end(), data.begin(), data.end());
    return node;
}

// Nodes of a path: runs of the known ones in their order, single known ones, random ones.
std::vector<Node> NodesFrom(FuzzInput& input)
{
    auto const& known = KnownNodes();
    std::vector<Node> nodes;
    size_t const count = input.Range(0, 8);
    for (size_t index = 0; index < count && !input.Empty(); ++index) {
        switch (input.Range(0, 3)) {
        case 0: {
            size_t const first = input.Range(0, known.size() - 1);
            size_t const run = input.Range(1, known.size() - first);
            nodes.insert(nodes.end(), known.begin() + first, known.begin() + first + run);
            break;
        }
        case 1:
            nodes.push_back(known[input.Range(0, known.size() - 1)]);
            break;
        default:
            nodes.push_back(RandomNode(input));
            break;
        }
    }
    return nodes;
}

Bytes ConOutFrom(FuzzInput& input)
{
    if (input.Range(0, 7) == 0)
        return input.Block(512);
    Bytes path;
    size_t const instances = input.Range(0, 4);
    for (size_t index = 0; index < instances; ++index) {
        auto const nodes = NodesFrom(input);
        auto const bytes = Join(nodes);
        path.insert(path.end(), bytes.begin(), bytes.end());
        if (index + 1 < instances)
            AppendEnd(path, input.Range(0, 7) == 0 ? input.Byte() : EndInstance,
                input.Range(0, 7) == 0 ? input.Take<uint16_t>() : 4);
    }
    switch (input.Range(0, 7)) {
    case 0:
        break;   // no end node
    case 1:
        AppendEnd(path, EndEntire, input.Take<uint16_t>());
        break;
    case 2:
        AppendEnd(path, EndEntire);
        for (auto byte : input.Block(16))
            path.push_back(byte);
        break;
    case 3:
        path.resize(path.size() - std::min<size_t>(path.size(), input.Range(1, 6)));
        AppendEnd(path, EndEntire);
        break;
    default:
        AppendEnd(path, EndEntire);
        break;
    }
    return path;
}

struct Session {
    Emulator::Server server;
    std::unique_ptr<Emulator::SerialTerminal> terminal;
    Emulator::GopController* gop { nullptr };

    static Emulator::ServerOptions Options()
    {
        Emulator::ServerOptions options;
        options.HiiPresent = true;
        return options;
    }

    Session()
        : server(Options())
    {
        Fuzz::LoadHostImageResident();
        terminal = Emulator::SerialTerminal::Install(server.Uefi());
        auto const booted = server.Boot();
        FUZZ_CHECK(booted == EFI_SUCCESS, "the boot returned %llx: %s", (unsigned long long)booted,
            server.BootError().c_str());
        gop = server.AddGopController();
        FUZZ_CHECK(gop != nullptr && server.ConnectController(*gop) == EFI_SUCCESS, "no console on the GOP");
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static auto* session = new Session;   // the run's one boot, never destroyed
    auto& uefi = session->server.Uefi();
    FuzzInput input(data, size);

    // The input's own terminals, at paths of their own.
    struct Terminal {
        std::unique_ptr<Emulator::SerialTerminal> terminal;
        Bytes path;
    };
    std::vector<Terminal> terminals;
    size_t const more = input.Range(0, 2);
    for (size_t index = 0; index < more; ++index) {
        Bytes path = input.Bool() ? Emulator::SerialConsolePath(static_cast<uint8_t>(input.Range(0, 0x1E)))
                                  : Join(NodesFrom(input));
        auto nodes = NodesOf(path);
        if (!nodes) {
            AppendEnd(path, EndEntire);
            nodes = NodesOf(path);
        }
        if (!nodes || nodes->empty())
            continue;
        auto terminal = Emulator::SerialTerminal::Install(uefi, path);
        if (terminal)
            terminals.push_back({ std::move(terminal), Join(*nodes) });
    }

    Bytes const conOut = ConOutFrom(input);
    if (conOut.empty())
        Emulator::RemoveConOut(uefi);
    else
        Emulator::SetConOut(uefi, conOut);

    // Which terminal the line must reach, if any. The GOP's handle has a text output too,
    // the console's own: an instance that runs through the display's path to a UART node
    // leads there, and the line is drawn, not sent.
    std::vector<std::pair<Emulator::SerialTerminal*, Bytes>> candidates { { session->terminal.get(),
        Join(*NodesOf(Emulator::SerialConsolePath())) } };
    Bytes const display = Join(*NodesOf(Emulator::GraphicsConsolePath()));
    for (auto const& each : terminals)
        candidates.push_back({ each.terminal.get(), each.path });
    Emulator::SerialTerminal* expected = nullptr;
    if (auto const instances = conOut.empty() ? std::nullopt : InstancesOf(conOut)) {
        for (auto const& instance : *instances) {
            bool serial = false;
            for (size_t node = 1; node < instance.size(); ++node)
                serial = serial || (instance[node].type == 3 && instance[node].subtype == 14);
            if (!serial)
                continue;
            auto const bytes = Join(instance);
            size_t best = 0;
            if (display.size() <= bytes.size() && std::memcmp(display.data(), bytes.data(), display.size()) == 0)
                best = display.size();
            for (auto const& [terminal, path] : candidates) {
                if (path.size() <= bytes.size() && path.size() > best
                    && std::memcmp(path.data(), bytes.data(), path.size()) == 0) {
                    best = path.size();
                    expected = terminal;
                }
            }
            break;
        }
    }

    for (auto const& [terminal, path] : candidates)
        terminal->ClearLog();
    size_t const baseline = uefi.Pool().OutstandingBlocks();
    session->server.ReportProgressCode(BootingCode);
    Fuzz::CheckPool(uefi.Pool(), baseline, "after the echo");
    Fuzz::CheckTpl(uefi);
    for (auto const& [terminal, path] : candidates) {
        std::string const wanted = terminal == expected ? BootingEcho : "";
        FUZZ_CHECK(terminal->Log() == wanted, "a terminal received \"%s\", not \"%s\" (%zu bytes of ConOut)",
            terminal->Log().c_str(), wanted.c_str(), conOut.size());
    }
    Fuzz::CheckBlts(session->gop->Blts());
    return 0;
}
