// What the cell tests share: a console on the emulated server driven by a small client
// that records, beside every call, the bytes a PC-ANSI terminal driver sends for it (as a
// console splitter hands each call to both), and the written text as a grid of cells, the
// oracle the decoded screens are held against.

#pragma once

#include <Driver/ConsoleTestSupport.h>

#include <CellComparison.h>
#include <ClientRun.h>
#include <ScreenCells.h>
#include <TerminalReplay.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace CellTest {

using ScreenCells::TerminalCell;
using ScreenCells::TerminalScreen;

// The byte a PC-ANSI stream carries for a character, the inverse of the replay's table.
inline std::string Cp437Bytes(char16_t character)
{
    if (character < 0x80)
        return std::string(1, char(character));
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        if (ScreenCells::Cp437ToUnicode((unsigned char)byte) == character)
            return std::string(1, char(byte));
    }
    for (unsigned byte : { 0x10u, 0x11u, 0x18u, 0x19u, 0x1Au, 0x1Eu, 0x1Fu }) {
        if (ScreenCells::Cp437ToUnicode((unsigned char)byte) == character)
            return std::string(1, char(byte));
    }
    return "?";
}

// The ANSI colour number of an attribute colour index 0..7.
inline unsigned AnsiOf(unsigned index)
{
    constexpr unsigned ansi[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
    return ansi[index & 7];
}

// One client on the console: each call goes to the console and is written to the serial
// stream as a PC-ANSI terminal driver writes it; Grid() is what the calls asked for, for
// scripts that place their text (no wrapping, no scrolling).
class SplitClient {
public:
    explicit SplitClient(ConsoleTest::ConsoleOptions options = {})
        : console(std::move(options))
    {
    }

    void SetMode(UINTN mode)
    {
        EXPECT_EQ(console.SetMode(mode), EFI_SUCCESS);
        UINTN columns = 0, rows = 0;
        EXPECT_EQ(console.QueryMode(mode, columns, rows), EFI_SUCCESS);
        m_columns = unsigned(columns);
        m_rows = unsigned(rows);
        m_mode = int(mode);
        serial += "\x1B[2J\x1B[01;01H";
        BlankGrid();
    }
    void Clear()
    {
        EXPECT_EQ(console.Clear(), EFI_SUCCESS);
        serial += "\x1B[2J\x1B[01;01H";
        BlankGrid();
    }
    void SetAttribute(unsigned attribute)
    {
        EXPECT_EQ(console.SetAttribute(attribute), EFI_SUCCESS);
        m_attribute = attribute;
        char text[32];
        std::snprintf(text, sizeof(text), "\x1B[%cm\x1B[%um\x1B[%um", (attribute & 0x08) != 0 ? '1' : '0',
            30 + AnsiOf(attribute & 7), 40 + AnsiOf((attribute >> 4) & 7));
        serial += text;
    }
    void SetCursor(unsigned column, unsigned row)
    {
        EXPECT_EQ(console.SetCursor(column, row), EFI_SUCCESS);
        m_column = column;
        m_row = row;
        m_grid.cursorColumn = column;
        m_grid.cursorRow = row;
        char text[32];
        std::snprintf(text, sizeof(text), "\x1B[%02u;%02uH", row + 1, column + 1);
        serial += text;
    }
    // Text with CR and LF as the console takes them; the grid follows only text that stays
    // on its row.
    void Output(std::u16string const& text)
    {
        EXPECT_EQ(console.Output(text), EFI_SUCCESS);
        for (char16_t character : text) {
            serial += Cp437Bytes(character);
            if (character == u'\r') {
                m_column = 0;
            } else if (character == u'\n') {
                m_row = std::min(m_row + 1, m_rows - 1);
            } else if (m_column < m_columns && m_row < m_rows) {
                auto& cell = m_grid.cells[m_row * m_columns + m_column];
                cell.character = character;
                cell.foreground = m_attribute & 0x0F;
                cell.background = (m_attribute >> 4) & 0x07;
                ++m_column;
            }
        }
        m_grid.cursorColumn = m_column;
        m_grid.cursorRow = m_row;
    }
    void Write(unsigned column, unsigned row, unsigned attribute, std::u16string const& text)
    {
        SetAttribute(attribute);
        SetCursor(column, row);
        Output(text);
    }

    [[nodiscard]] TerminalScreen const& Grid() const { return m_grid; }
    [[nodiscard]] Emulator::ScreenImage const& Screen() const { return console.gop->Screen(); }
    [[nodiscard]] ScreenCells::TextGeometry Geometry() const
    {
        return ScreenCells::TextGeometry::Centred(m_columns, m_rows, console.ScreenWidth(), console.ScreenHeight());
    }
    [[nodiscard]] unsigned Columns() const { return m_columns; }
    [[nodiscard]] unsigned Rows() const { return m_rows; }
    [[nodiscard]] int Mode() const { return m_mode; }

    // The screen as a client run keeps it: NN-label.png and its mark.
    void TakeScreen(std::filesystem::path const& directory, std::string const& file)
    {
        ASSERT_FALSE(console.gop->WritePng(directory / file).has_value());
        marks.push_back({ file, serial.size(), m_columns, m_rows, m_mode });
    }
    void WriteRun(std::filesystem::path const& directory) const
    {
        std::ofstream(directory / "serial.raw", std::ios::binary) << serial;
        std::string json = "{\n  \"terminal\": \"pcansi\",\n  \"screens\": [\n";
        for (std::size_t index = 0; index < marks.size(); ++index) {
            auto const& mark = marks[index];
            json += "    {\"file\": \"" + mark.file + "\", \"serialOffset\": " + std::to_string(mark.serialOffset)
                + ", \"columns\": " + std::to_string(mark.columns) + ", \"rows\": " + std::to_string(mark.rows)
                + ", \"mode\": " + std::to_string(mark.mode) + "}" + (index + 1 < marks.size() ? ",\n" : "\n");
        }
        json += "  ]\n}\n";
        std::ofstream(directory / "marks.json", std::ios::binary) << json;
    }

    ConsoleTest::ConsoleServer console;
    std::string serial;
    std::vector<ScreenCells::ClientScreen> marks;

private:
    void BlankGrid()
    {
        m_grid = {};
        m_grid.columns = m_columns;
        m_grid.rows = m_rows;
        m_grid.cells.assign(
            std::size_t { m_columns } * m_rows, TerminalCell { U' ', m_attribute & 0x0F, (m_attribute >> 4) & 0x07 });
        m_column = m_row = 0;
    }

    unsigned m_columns { 80 };
    unsigned m_rows { 25 };
    int m_mode { 0 };
    unsigned m_attribute { 0x07 };
    unsigned m_column { 0 };
    unsigned m_row { 0 };
    TerminalScreen m_grid;
};

// A fresh directory under the system's temporary directory.
inline std::filesystem::path FreshDirectory(std::string const& name)
{
    auto const directory
        = std::filesystem::temp_directory_path() / ("splash-cells-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

}
