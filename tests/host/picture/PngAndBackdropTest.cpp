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

TEST(PngFile, EncodedImagesDecodeToTheSamePixelsAndTransparencyFlattensOntoBlack) {
  const Image image = sample();
  const Image back = decodePng(encodePng(image), "a.png");
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, image.pixels);

  Image seeThrough;
  seeThrough.resize(3, 1);
  const Rgba colors[] = {{200, 100, 50, 0}, {200, 100, 50, 128}, {200, 100, 50, 255}};
  for (std::int32_t x = 0; x < 3; ++x)
    std::copy(colors[x].begin(), colors[x].end(), seeThrough.at(x, 0));
  const Image flat = decodePng(encodePng(seeThrough), "b.png");
  EXPECT_EQ(pixel(flat, 0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel(flat, 1, 0), (Rgba{100, 50, 25, 255}));
  EXPECT_EQ(pixel(flat, 2, 0), (Rgba{200, 100, 50, 255}));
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

// A PNG file made by hand: 8-bit RGBA of the size its header claims, with this image data.
std::string pngFile(std::uint32_t width, std::uint32_t height, const std::string& imageData) {
  const auto be32 = [](std::uint32_t value) {
    std::string out(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
      out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    return out;
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
  };
  const std::string header = be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", imageData) + chunk("IEND", "");
}

std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// A small PNG whose header claims `width` x `height`: what a decompression bomb looks like
// before it is decoded.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
  return pngFile(width, height, deflated(std::string(5, '\0')));
}

// The decoder gives no reason for some files; the message then has none, never the reason of
// the file decoded before.
TEST(PngFile, ARefusalNeverCarriesAnEarlierFilesReason) {
  EXPECT_THROW(decodePng("GIF89a", "earlier.gif"), HostError);
  const std::string noReason = support::readFile(std::filesystem::path(FUZZ_REGRESSIONS_DIR) /
                                                 "background/huge-image-data-length.png");
  try {
    decodePng(noReason, "later.png");
    ADD_FAILURE() << "decoded";
  } catch (const HostError& error) {
    EXPECT_EQ(std::string(error.what()), "later.png: cannot decode the image");
  }
}

TEST(PngFile, ABackgroundTooLargeForAPictureIsRefusedFromItsHeaderAlone) {
  TempDir dir;
  const struct {
    std::uint32_t width, height;
  } refused[] = {{16384, 16384}, {8000, 5001}, {16385, 1}, {1, 16385}};
  for (const auto& c : refused) {
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(size);
    const std::filesystem::path file = dir.write("bomb.png", pngClaiming(c.width, c.height));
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
  const std::filesystem::path file = dir.write("edge.png", pngClaiming(8000, 5000));
  try {
    readPng(file);
    ADD_FAILURE() << "read";
  } catch (const HostError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot decode the image"), std::string::npos)
        << error.what();
  }
}

// A PNG of one pixel whose image data inflates to far more than a pixel needs: decoding stops
// within what the picture's size needs instead of taking the memory its data asks for.
TEST(PngFile, ImageDataFarLargerThanThePictureIsRefused) {
  const std::string onePixel = std::string(1, '\0') + "\x10\x20\x30\xff";
  EXPECT_EQ(pixel(decodePng(pngFile(1, 1, deflated(onePixel)), "one.png"), 0, 0),
            (Rgba{0x10, 0x20, 0x30, 255}));
  const std::string bytes = pngFile(1, 1, deflated(onePixel + std::string(64u << 20, '\0')));
  try {
    decodePng(bytes, "bomb.png");
    ADD_FAILURE() << "decoded";
  } catch (const HostError& error) {
    EXPECT_EQ(std::string(error.what()),
              "bomb.png: cannot decode the image: its image data is larger than a picture of 1 x 1 "
              "pixels holds")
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
