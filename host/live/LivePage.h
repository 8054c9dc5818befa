#pragma once

#include <string_view>

// The live view's page, HTML with its style inline, and its script, a file of its own so that
// no inline script need run; both built into the host from LivePage.html and LivePage.js (see
// cmake/EmbedFile.cmake).
std::string_view livePage();
std::string_view livePageScript();
