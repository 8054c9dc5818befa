#pragma once

#include <string>

// The loader's reason for refusing a module, for a person: a name it gives as the compiler spells
// it ("undefined symbol: _ZTIN9BakkesMod6Plugin15BakkesModPluginE") demangled, and when that name
// is one of the plug-in base's, what the module's build lacks.
std::string loaderReasonForPeople(std::string reason);

// What a module that lacks one of its entry points must do, after the host names it.
std::string missingEntryPointAdvice();
