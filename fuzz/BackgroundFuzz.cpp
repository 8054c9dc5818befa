// Fuzz target: the background reader's PNG decoding on arbitrary bytes. It never crashes nor
// takes more memory than the picture it reads needs; it either gives an opaque picture within
// the picture limits, or refuses with a HostError that names the file and says what is wrong.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/common/HostError.h"
#include "host/picture/PictureLimits.h"
#include "host/picture/PngFile.h"

namespace {

constexpr const char* kName = "fuzz.png";

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Image image = decodePng(bytes, kName);
    if (!pictureSizeFits(image.width, image.height)) fault("accepted a picture beyond the limits");
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      fault("a picture whose pixels do not match its size");
    }
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
      if (image.pixels[i] != 255) fault("a background pixel that is not opaque");
    }
  } catch (const HostError& error) {
    const std::string message = error.what();
    const std::string prefix = std::string(kName) + ": ";
    if (error.exitStatus() != HostError::kBadInput) fault("refused with status other than 2");
    if (message.compare(0, prefix.size(), prefix) != 0 || message.size() <= prefix.size()) {
      fault("a refusal that does not name the file and what is wrong: " + message);
    }
  }
  // Any other exception leaves this function, which libFuzzer and the replay count as a fault.
  return 0;
}
