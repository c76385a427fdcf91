// The files of the page (plot/web/), built into the program: nothing is read from disk
// when they are served.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace ovplot {

struct WebAsset {
    std::string_view path; // "/index.html": the file's place under plot/web/
    std::string_view type; // its Content-Type, from its extension
    std::string_view data;
};

std::span<const WebAsset> WebAssets();

} // namespace ovplot
