// Tile URL templates: text with three "%u" markers for level, x and y, in which
// every other '%' is written "%%". Downloaded text never becomes a format string:
// templates are filled by fillTileUrlTemplate only.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

struct LayerSource;

// Doubles every '%' so that the text stands for itself in a template.
std::string escapeTemplateText(const std::string& text);

// Replaces the first three "%u" with level, x and y and every "%%" with '%';
// any other '%' is kept as it stands.
std::string fillTileUrlTemplate(const std::string& tmpl, uint32_t level, uint32_t x, uint32_t y);

// The template of one layer: for jpeg sources the source URI's path followed by
// "/%u/%u/%u.jpg"; otherwise the base URL prefix's path followed by
// "/<layerId>/<tilePath or source version>/%u/%u/%u.tile". Empty when that
// piece after the prefix path is longer than 255 characters.
std::string buildTileUrlTemplate(const std::string& baseUrlPrefix, uint32_t layerId,
                                 const std::string& tilePath, const LayerSource& source);

}  // namespace qel
