// PNG files in and out, and what lies behind the overlay.

#include <gtest/gtest.h>
#include <zlib.h>

#include "host/common/HostError.h"
#include "host/picture/Backdrop.h"
#include "host/picture/PictureSupport.h"
#include "host/picture/PngFile.h"
#include "support/Files.h"

namespace {

using pictures::pixel;
using pictures::Rgba;
using support::TempDir;

Image sample() {
  Image image;
  image.resize(3, 2);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 37);
  }
  return image;
}

TEST(PngFile, WritesAnImageThatReadsBackTheSameAndLeavesNoTemporaryFile) {
  TempDir dir;
  const Image image = sample();
  writePng(dir.path() / "a.png", image);
  const Image back = readPng(dir.path() / "a.png");
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PngFile, AFailedWriteNamesTheFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  // A picture cannot replace a folder: the write fails, and the folder stays as it was.
  const std::filesystem::path folder = dir.path() / "frame.png";
  std::filesystem::create_directory(folder);
  dir.write("frame.png/kept", "mine");
  try {
    writePng(folder, sample());
    FAIL() << "the write should have failed";
  } catch (const HostError& error) {
    EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
    EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(support::readFile(folder / "kept"), "mine");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PngFile, ReadingSomethingThatIsNoPngNamesTheFile) {
  TempDir dir;
  for (const auto& [name, content] : {std::pair{"text.png", "not a picture"}, {"empty.png", ""}}) {
    const std::filesystem::path file = dir.write(name, content);
    try {
      readPng(file);
      ADD_FAILURE() << name << " was read";
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
      EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(readPng(dir.path() / "missing.png"), HostError);
}

// A small PNG whose header claims `width` x `height`: what a decompression bomb looks like
// before it is decoded.
std::string pngClaiming(const TempDir& dir, std::uint32_t width, std::uint32_t height) {
  writePng(dir / "small.png", sample());
  std::string bytes = support::readFile(dir / "small.png");
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  };
  put32(16, width);  // IHDR's data follows the signature, the length and the type
  put32(20, height);
  put32(29, static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
  return bytes;
}

TEST(PngFile, ABackgroundTooLargeForAPictureIsRefusedFromItsHeaderAlone) {
  TempDir dir;
  const struct {
    std::uint32_t width, height;
  } refused[] = {{16384, 16384}, {8000, 5001}, {16385, 1}, {1, 16385}};
  for (const auto& c : refused) {
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(size);
    const std::filesystem::path file = dir.write("bomb.png", pngClaiming(dir, c.width, c.height));
    try {
      readPng(file);
      ADD_FAILURE() << "read";
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
      EXPECT_EQ(
          std::string(error.what())
              .rfind(file.string() + ": an image of " + size + " pixels is not a usable background",
                     0),
          0u)
          << error.what();
    }
  }
  // At the limit the header passes, and decoding finds the data missing.
  const std::filesystem::path file = dir.write("edge.png", pngClaiming(dir, 8000, 5000));
  try {
    readPng(file);
    ADD_FAILURE() << "read";
  } catch (const HostError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot decode the image"), std::string::npos)
        << error.what();
  }
}

TEST(Backdrop, APictureIsScaledToFillTheCanvas) {
  Image picture;
  picture.resize(2, 1);
  const Rgba red = {255, 0, 0, 255};
  const Rgba blue = {0, 0, 255, 255};
  std::copy(red.begin(), red.end(), picture.at(0, 0));
  std::copy(blue.begin(), blue.end(), picture.at(1, 0));
  Backdrop backdrop(picture);
  Image image;
  backdrop.paint(image, 8, 3);
  ASSERT_EQ(image.width, 8);
  ASSERT_EQ(image.height, 3);
  for (std::int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(pixel(image, 0, y), red);
    EXPECT_EQ(pixel(image, 7, y), blue);
    // Between the two, a blend: more red on the left half, more blue on the right.
    EXPECT_GT(pixel(image, 3, y)[0], pixel(image, 3, y)[2]);
    EXPECT_LT(pixel(image, 4, y)[0], pixel(image, 4, y)[2]);
  }
}

TEST(Backdrop, TheBuiltInGradientIsDarkOpaqueAndDarkerAtTheBottom) {
  Backdrop backdrop;
  Image image;
  backdrop.paint(image, 64, 36);
  for (std::int32_t y = 0; y < 36; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      const Rgba p = pixel(image, x, y);
      ASSERT_EQ(p[3], 255);
      ASSERT_LT(p[0] + p[1] + p[2], 3 * 80);
    }
  }
  const Rgba top = pixel(image, 10, 0);
  const Rgba bottom = pixel(image, 10, 35);
  EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2]);
}

}  // namespace
