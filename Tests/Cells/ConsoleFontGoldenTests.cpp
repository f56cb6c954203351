// Screens are read with the golden copy of the console's glyphs, not with the driver's own
// table: a glyph changed in the driver then shows as cells no glyph explains, in OVMF's
// client runs as on the emulator. This test names the glyph that moved. After a deliberate
// change of the font, `./splash golden` writes the golden anew (SPLASH_UPDATE_GOLDEN=1).

#include <gtest/gtest.h>

#include "ScreenCells.h"

#include <cstdlib>
#include <fstream>

namespace {

TEST(ConsoleFontGolden, TheDriversGlyphsAreTheGoldenOnes)
{
    auto const& driver = ScreenCells::DriverFont();
    if (std::getenv("SPLASH_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(ScreenCells::ConsoleFontGoldenPath(), std::ios::binary) << ScreenCells::FontGoldenText(driver);
        GTEST_SKIP() << "wrote " << ScreenCells::ConsoleFontGoldenPath().string();
    }
    auto const& golden = ScreenCells::ConsoleFont();
    ASSERT_EQ(driver.glyphs.size(), golden.glyphs.size())
        << "the golden " << ScreenCells::ConsoleFontGoldenPath().string();
    for (size_t index = 0; index < driver.glyphs.size(); ++index) {
        EXPECT_EQ(driver.glyphs[index].first, golden.glyphs[index].first) << "glyph " << index;
        EXPECT_EQ(driver.glyphs[index].second, golden.glyphs[index].second)
            << ScreenCells::CharacterName(driver.glyphs[index].first)
            << " is not drawn as the golden has it; after a deliberate change, ./splash golden";
    }
}

}
