#pragma once

#include <string_view>

// The live view's page, HTML with its style and script inline, built into the host from
// LivePage.html (see cmake/EmbedFile.cmake).
std::string_view livePage();
