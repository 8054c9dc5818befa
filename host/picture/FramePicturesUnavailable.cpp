// The host for a platform without FreeType and libpng: every run works but --png.

#include "host/common/HostError.h"
#include "host/picture/FramePictures.h"

// Lets a host without picture support link: construction throws at once, so no FramePictures ever
// exists and the other members are never reached on a live object. Parts is empty but must be a
// complete type, because the constructor and destructor below destroy the unique_ptr that holds
// it.
struct FramePictures::Parts {};

FramePictures::FramePictures(const PictureOptions& /*options*/, const Scenario& /*scenario*/,
                             const std::string& /*sourceName*/) {
  throw HostError(HostError::kBadInput,
                  "this host was built without FreeType and libpng, so it cannot write pictures; "
                  "use a Linux build for --png and --sheet");
}

FramePictures::~FramePictures() = default;

const std::filesystem::path& FramePictures::fontFile() const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::filesystem::path none;
  return none;
}

void FramePictures::prepareFolder(std::span<const NamedInput> /*inputs*/) {}

const Image& FramePictures::picture(std::size_t /*number*/,
                                    const pluginsdk::sim::DrawList& /*frame*/) {
  throw HostError(HostError::kBadInput, "no pictures in this host");
}

void FramePictures::finish() {}

std::string FramePictures::encoded(const std::filesystem::path& /*file*/) const {
  return {};
}

MonoFont& FramePictures::font() {
  throw HostError(HostError::kBadInput, "no pictures in this host");
}
