/*
 * Checks writing and reading PNG files, one at a time and in a batch, against real files in a
 * temporary directory. Images go out through WritePng or PngBatch and come back through ReadPng,
 * which yields either a ScreenImage or a PngError. Failures are ordinary return values throughout:
 * an empty optional from a write means success, and a batch collects one such result per file
 * until Finish.
 */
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
        // The process id and the test name together keep tests that run at the same time, in one
        // process or several, out of each other's directory.
        m_directory = std::filesystem::temp_directory_path()
            / ("machine-png-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_directory);
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    std::filesystem::path m_directory;
};

// A batch encodes on threads of its own: every file as WritePng writes it, reported in the
// order written, a failure with its path; the image may change after Write.
TEST_F(MachinePng, ABatchWritesEveryFileAndReportsEachInOrder)
{
    ScreenImage image { 32, 16, std::vector<uint32_t>(32 * 16) };
    // Keeps a copy of each picture as it was at Write, since the loop overwrites the one image
    // while the batch may still be encoding.
    std::vector<ScreenImage> written;
    PngBatch batch;
    for (uint32_t file = 0; file < 6; ++file) {
        // The file number shifts every pixel by a multiple of 0x00402010, so pictures swapped
        // between files would not compare equal.
        for (uint32_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = (i * 0x00010307u + file * 0x00402010u) & 0x00FFFFFFu;
        batch.Write(m_directory / ("frame-" + std::to_string(file) + ".png"), image);
        written.push_back(image);
    }
    // The parent directory does not exist, so this seventh write must fail without disturbing the
    // six before it.
    batch.Write(m_directory / "no-such-directory" / "lost.png", image);
    auto const results = batch.Finish();
    ASSERT_EQ(results.size(), 7u);
    for (uint32_t file = 0; file < 6; ++file) {
        EXPECT_EQ(results[file].first, m_directory / ("frame-" + std::to_string(file) + ".png"));
        EXPECT_FALSE(results[file].second.has_value());
        auto read = ReadPng(results[file].first);
        ASSERT_TRUE(std::holds_alternative<ScreenImage>(read));
        EXPECT_EQ(std::get<ScreenImage>(read), written[file]);
    }
    ASSERT_TRUE(results[6].second.has_value());
    EXPECT_NE(results[6].second->message.find("lost.png"), std::string::npos);
    // Finish hands the results over, so a second call with no writes in between has nothing to
    // report.
    EXPECT_TRUE(batch.Finish().empty());
}

TEST_F(MachinePng, RoundTripKeepsEveryColourAndDropsTheTopByte)
{
    for (auto const& [width, height] : { std::pair { 1u, 1u }, std::pair { 63u, 2u }, std::pair { 64u, 65u } }) {
        ScreenImage image { .width = width, .height = height, .pixels = {} };
        // Multiplication binds tighter than the exclusive or, so odd pixels get their top byte
        // inverted and even ones do not.
        for (uint32_t i = 0; i < width * height; ++i)
            image.pixels.push_back((i * 0x010203u * 37u) ^ 0xFF000000u * (i & 1));
        auto const path = m_directory / "image.png";
        ASSERT_FALSE(WritePng(path, image).has_value());

        auto result = ReadPng(path);
        auto* read = std::get_if<ScreenImage>(&result);
        ASSERT_NE(read, nullptr) << std::get<PngError>(result).message;
        EXPECT_EQ(read->width, width);
        EXPECT_EQ(read->height, height);
        // The file does not carry the top byte, so it is cleared in the expected picture before
        // the comparison.
        for (auto& pixel : image.pixels)
            pixel &= 0x00FFFFFF;
        EXPECT_EQ(read->pixels, image.pixels) << width << " x " << height;
    }
}

TEST_F(MachinePng, FailuresAreValues)
{
    uint32_t const pixel = 0;
    // Three separate reasons to fail: a missing directory, a 2 x 1 picture with only one pixel
    // supplied, and a picture with no pixels.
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
