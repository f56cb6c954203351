#include <Emulator/Machine/PngFile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace Emulator::Testing {
namespace {

class MachinePng : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_directory = std::filesystem::temp_directory_path()
            / ("machine-png-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_directory);
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    std::filesystem::path m_directory;
};

TEST_F(MachinePng, RoundTripKeepsEveryColourAndDropsTheTopByte)
{
    for (auto const& [width, height] : { std::pair { 1u, 1u }, std::pair { 63u, 2u }, std::pair { 64u, 65u } }) {
        ScreenImage image { .width = width, .height = height, .pixels = {} };
        for (uint32_t i = 0; i < width * height; ++i)
            image.pixels.push_back((i * 0x010203u * 37u) ^ 0xFF000000u * (i & 1));
        auto const path = m_directory / "image.png";
        ASSERT_FALSE(WritePng(path, image).has_value());

        auto result = ReadPng(path);
        auto* read = std::get_if<ScreenImage>(&result);
        ASSERT_NE(read, nullptr) << std::get<PngError>(result).message;
        EXPECT_EQ(read->width, width);
        EXPECT_EQ(read->height, height);
        for (auto& pixel : image.pixels)
            pixel &= 0x00FFFFFF;
        EXPECT_EQ(read->pixels, image.pixels) << width << " x " << height;
    }
}

TEST_F(MachinePng, FailuresAreValues)
{
    uint32_t const pixel = 0;
    EXPECT_TRUE(WritePng(m_directory / "missing" / "dir" / "a.png", 1, 1, std::span(&pixel, 1)).has_value());
    EXPECT_TRUE(WritePng(m_directory / "size.png", 2, 1, std::span(&pixel, 1)).has_value());
    EXPECT_TRUE(WritePng(m_directory / "empty.png", 0, 0, {}).has_value());

    auto missing = ReadPng(m_directory / "none.png");
    EXPECT_TRUE(std::holds_alternative<PngError>(missing));

    auto const garbage = m_directory / "garbage.png";
    std::FILE* file = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a picture", file);
    std::fclose(file);
    auto bad = ReadPng(garbage);
    EXPECT_TRUE(std::holds_alternative<PngError>(bad));
}

}
}
