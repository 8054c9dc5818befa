// The host for a platform without FreeType and libpng: every run works but --png.

#include "host/FramePictures.h"
#include "host/HostError.h"

struct FramePictures::Parts {};

FramePictures::FramePictures(const PictureOptions& /*options*/, const Scenario& /*scenario*/,
                             const std::string& /*sourceName*/) {
  throw HostError(HostError::kBadInput,
                  "this host was built without FreeType and libpng, so it cannot write pictures; "
                  "use a Linux build for --png");
}

FramePictures::~FramePictures() = default;

pluginsdk::sim::Canvas& FramePictures::begin(std::size_t /*number*/, Vector2 /*size*/) {
  throw HostError(HostError::kBadInput, "this host cannot write pictures");
}

void FramePictures::end() {}

void FramePictures::finish() {}
