/*
 * Makes a loader's error text readable by swapping the undefined symbol it names for the demangled
 * form and adding build advice where that fits; text without such a symbol comes back unchanged.
 */
#include "host/loader/LoaderReason.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

constexpr std::string_view kUndefined = "undefined symbol: ";
constexpr std::string_view kPluginBase = "BakkesMod::Plugin::BakkesModPlugin";

std::string demangled(const std::string& name) {
  int status = 0;
  // The demangler allocates with malloc, hence std::free. A name it cannot decode is returned as
  // it came.
  const std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace

std::string loaderReasonForPeople(std::string reason) {
  const std::size_t at = reason.find(kUndefined);
  if (at == std::string::npos) return reason;
  const std::size_t start = at + kUndefined.size();
  // Without a delimiter the search gives npos, which min cuts to the text's length.
  const std::size_t end = std::min(reason.find_first_of(" ,\t\n", start), reason.size());
  const std::string name = demangled(reason.substr(start, end - start));
  reason.replace(start, end - start, name);
  if (name.find(kPluginBase) != std::string::npos) {
    reason +=
        "; a module compiles in the plug-in base's members: build it with "
        "pluginsdk_add_module";
  }
  return reason;
}

std::string missingEntryPointAdvice() {
  return "a module defines and exports getPlugin, deleteMe and exports, as "
         "pluginsdk/ModuleEntryPoints.h declares them: build it with pluginsdk_add_module";
}
