/*
 * Asks fontconfig for one fixed family and returns the path of its file, throwing HostError at the
 * first step that yields nothing. The configuration, the query and the match each sit in an owning
 * pointer, so a throw part-way releases what was already made.
 */
#include "host/picture/text/FontLookup.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

#include "host/common/HostError.h"

namespace {

constexpr const char* kFamily = "DejaVu Sans Mono";

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
// A configuration of our own rather than fontconfig's global one, so that nothing outlives the
// look-up.
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

// Never returns, so callers may use a pointer straight after the check that leads here.
[[noreturn]] void notFound(const std::string& why) {
  throw HostError(HostError::kBadInput,
                  std::string("the font ") + kFamily + " was not found through fontconfig (" + why +
                      "); install Debian's fonts-dejavu-core or name a font file with --font");
}

}  // namespace

std::filesystem::path findDefaultFont() {
  const Config config(FcInitLoadConfigAndFonts());
  if (!config) notFound("fontconfig could not start");
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(kFamily)));
  if (!pattern) notFound("fontconfig could not read the family name");
  // Both substitutions must come before FcFontMatch: the first applies the configuration's rules
  // to the query, the second fills in what is still unset.
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const Pattern match(FcFontMatch(config.get(), pattern.get(), &result));
  if (!match) notFound("no match");
  // fontconfig always offers its best match; only the family asked for will do.
  FcChar8* family = nullptr;
  // The comparison runs only when the look-up succeeded, so it never reads a null family; a null
  // one is reported apart from a wrong one.
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
      std::string(reinterpret_cast<const char*>(family)) != kFamily) {
    notFound(family == nullptr
                 ? "no family"
                 : std::string("best match is ") + reinterpret_cast<const char*>(family));
  }
  // The string belongs to `match`; the returned path copies it before `match` is destroyed.
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) notFound("no file");
  return std::filesystem::path(reinterpret_cast<const char*>(file));
}
