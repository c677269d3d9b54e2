#include "MCL/parser/TileUrlTemplate.h"

#include "base/httpclient/QelUrl.h"
#include "MCL/parser/LayerInfo.h"

namespace qel {

namespace {

constexpr size_t kMaxPieceLength = 255;  // the piece after the prefix path is formed in 256 bytes

}  // namespace

std::string escapeTemplateText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

std::string fillTileUrlTemplate(const std::string& tmpl, uint32_t level, uint32_t x, uint32_t y) {
  const uint32_t values[3] = {level, x, y};
  size_t next = 0;
  std::string out;
  out.reserve(tmpl.size() + 24);
  for (size_t i = 0; i < tmpl.size(); ++i) {
    const char c = tmpl[i];
    if (c == '%' && i + 1 < tmpl.size()) {
      if (tmpl[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (tmpl[i + 1] == 'u' && next < 3) {
        out += std::to_string(values[next++]);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string buildTileUrlTemplate(const std::string& baseUrlPrefix, uint32_t layerId,
                                 const std::string& tilePath, const LayerSource& source) {
  // Every part that comes from a document is escaped; only our own suffix keeps
  // its "%u" markers.
  const bool jpeg = source.kind == kSourceJpeg;
  QelUrl url(jpeg ? source.uri : baseUrlPrefix);
  std::string path = escapeTemplateText(url.getPath());
  if (jpeg) {
    path += "/%u/%u/%u.jpg";
  } else {
    const std::string& part = tilePath.empty() ? source.version : tilePath;
    const std::string outside = "/" + std::to_string(layerId) + "/" + part;
    const std::string suffix = "/%u/%u/%u.tile";
    // A piece cut short would lose markers of the suffix (or leave a lone '%'),
    // and every tile of the layer would share one URL: refuse it instead.
    if (outside.size() + suffix.size() > kMaxPieceLength) return std::string();
    path += escapeTemplateText(outside);
    path += suffix;
  }
  url.setScheme(escapeTemplateText(url.getScheme()));
  url.setHost(escapeTemplateText(url.getHost()));
  url.setPath(path);
  return url.toString();
}

}  // namespace qel
