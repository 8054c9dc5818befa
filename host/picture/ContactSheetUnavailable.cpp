// The host for a platform without FreeType and libpng: no sheet of a run.

#include "host/common/HostError.h"
#include "host/picture/ContactSheet.h"

struct ContactSheet::Parts {
  std::filesystem::path file;
};

ContactSheet::ContactSheet(const std::filesystem::path& /*file*/, std::size_t /*frames*/) {
  throw HostError(HostError::kBadInput,
                  "this host was built without FreeType and libpng, so it cannot write pictures; "
                  "use a Linux build for --png and --sheet");
}

ContactSheet::~ContactSheet() = default;

void ContactSheet::add(std::size_t /*number*/, const Image& /*picture*/, Vector2 /*canvas*/,
                       bool /*boxDrawn*/, MonoFont& /*font*/) {}

void ContactSheet::write() const {}

std::string ContactSheet::encoded() const {
  return {};
}

const std::filesystem::path& ContactSheet::file() const {
  return parts_->file;
}
