#include "render/MarkerFile.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "qel/QELMarkerAPI.h"
#include "qel/QELMapAPI.h"
#include "qel/QELUtilAPI.h"

namespace qel::tools {

namespace {

using Json = rapidjson::Value;

// A solid picture the tool draws for a marker, kept alive with the markers.
struct Picture {
  std::vector<uint8_t> pixels;
  Image image;
};

Color<unsigned char> colorOf(const Json& o, const char* key, Color<unsigned char> fallback) {
  if (!o.HasMember(key) || !o[key].IsString()) return fallback;
  const char* text = o[key].GetString();
  unsigned int r = 0, g = 0, b = 0, a = 255;
  const int n = std::sscanf(text, "#%2x%2x%2x%2x", &r, &g, &b, &a);
  if (n < 3) return fallback;
  return {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
          static_cast<unsigned char>(a)};
}

double numberOf(const Json& o, const char* key, double fallback) {
  return o.HasMember(key) && o[key].IsNumber() ? o[key].GetDouble() : fallback;
}

Vector2<double> meters(double lon, double lat) {
  Vector2<double> p;
  QELMap_Util_LonLatToMeters(lon, lat, p.x, p.y);
  return p;
}

bool placeOf(const Json& o, Vector2<double>* out) {
  if (!o.HasMember("lon") || !o.HasMember("lat") || !o["lon"].IsNumber() || !o["lat"].IsNumber()) return false;
  *out = meters(o["lon"].GetDouble(), o["lat"].GetDouble());
  return true;
}

std::vector<Vector2<double>> pointsOf(const Json& o) {
  std::vector<Vector2<double>> out;
  if (!o.HasMember("points") || !o["points"].IsArray()) return out;
  for (const Json& p : o["points"].GetArray()) {
    if (p.IsArray() && p.Size() == 2 && p[0].IsNumber() && p[1].IsNumber()) {
      out.push_back(meters(p[0].GetDouble(), p[1].GetDouble()));
    }
  }
  return out;
}

}  // namespace

struct MarkerFile::Impl {
  struct Added {
    std::string kind;
    void* handle = nullptr;
    Vector2<double> probe;
  };
  std::vector<Added> markers;
  std::vector<std::unique_ptr<Picture>> pictures;
  std::string folder;

  const Image* picture(const Json& o, const char* key) {
    if (!o.HasMember(key) || !o[key].IsObject()) return nullptr;
    const Json& p = o[key];
    const int width = static_cast<int>(numberOf(p, "width", numberOf(p, "size", 24)));
    const int height = static_cast<int>(numberOf(p, "height", numberOf(p, "size", 24)));
    if (width < 1 || height < 1 || width > 1024 || height > 1024) return nullptr;
    const Color<unsigned char> c = colorOf(p, "color", {255, 255, 255, 255});
    auto pic = std::make_unique<Picture>();
    pic->pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pic->pixels.size(); i += 4) {
      pic->pixels[i] = c.r;
      pic->pixels[i + 1] = c.g;
      pic->pixels[i + 2] = c.b;
      pic->pixels[i + 3] = c.a;
    }
    pic->image.width = static_cast<uint16_t>(width);
    pic->image.height = static_cast<uint16_t>(height);
    pic->image.stride = static_cast<uint32_t>(width * 4);
    pic->image.pixels = pic->pixels.data();
    pic->image.size = static_cast<uint32_t>(pic->pixels.size());
    pictures.push_back(std::move(pic));
    return &pictures.back()->image;
  }

  static void header(const Json& o, QELMarkerOptions& h) {
    h.minViewLevel = 0;
    h.maxViewLevel = 30;
    h.renderOrder = static_cast<int32_t>(numberOf(o, "renderOrder", h.renderOrder));
  }

  // Adds one marker; its kind and the point a probe of the picture should hit.
  bool add(const Json& o, void* view, const std::string& kind, void*& handle, Vector2<double>& probe) {
    if (kind == "point") {
      QELMarkerPointOptions m;
      header(o, m);
      if (!placeOf(o, &m.position)) return false;
      probe = m.position;
      const std::string text = o.HasMember("text") && o["text"].IsString() ? o["text"].GetString() : "";
      m.text = text.c_str();
      m.icon = picture(o, "icon");
      m.renderType = m.icon && !text.empty() ? POINT_MARKER_RENDER_ICON_AND_TEXT
                                              : (m.icon ? POINT_MARKER_RENDER_ICON : POINT_MARKER_RENDER_TEXT);
      if (m.icon) {
        m.iconWidth = m.icon->width;
        m.iconHeight = m.icon->height;
      }
      m.textOffsetY = m.icon ? m.icon->height * 0.5f + 8.0f : 0.0f;
      m.fillColor = colorOf(o, "textColor", {20, 20, 20, 255});
      m.strokeColor = {255, 255, 255, 255};
      m.strokeWidth = 2.0f;
      return QELMap_Marker_AddPoint(view, m, handle);
    }
    if (kind == "popup") {
      QELMarkerPopupOptions m;
      header(o, m);
      if (!placeOf(o, &m.position)) return false;
      probe = m.position;
      m.viewImage = picture(o, "image");
      if (m.viewImage) {
        m.viewDisplayWidth = m.viewImage->width;
        m.viewDisplayHeight = m.viewImage->height;
      }
      return QELMap_Marker_AddPopup(view, m, handle);
    }
    if (kind == "circle") {
      QELMarkerCircleOptions m;
      header(o, m);
      if (!placeOf(o, &m.position)) return false;
      probe = m.position;
      m.radius = static_cast<float>(numberOf(o, "radius", 50));
      m.fillColor = colorOf(o, "fill", m.fillColor);
      m.strokeColor = colorOf(o, "stroke", m.strokeColor);
      m.strokeWidth = static_cast<float>(numberOf(o, "strokeWidth", m.strokeWidth));
      return QELMap_Marker_AddCircle(view, m, handle);
    }
    if (kind == "ground") {
      QELMarkerGroundOptions m;
      header(o, m);
      m.bounds[0] = meters(numberOf(o, "west", 0), numberOf(o, "south", 0));
      m.bounds[1] = meters(numberOf(o, "east", 0), numberOf(o, "north", 0));
      probe = (m.bounds[0] + m.bounds[1]) * 0.5;
      m.image = picture(o, "image");
      return QELMap_Marker_AddGround(view, m, handle);
    }
    if (kind == "polyline") {
      QELMarkerPolylineOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o);
      if (points.size() < 2 || points.size() > 65535) return false;
      probe = (points[0] + points[1]) * 0.5;
      m.points = points.data();
      m.pointCount = static_cast<uint16_t>(points.size());
      m.fillColor = colorOf(o, "color", m.fillColor);
      m.strokeColor = colorOf(o, "stroke", {255, 255, 255, 255});
      m.lineWidth = static_cast<float>(numberOf(o, "width", 6));
      m.strokeWidth = static_cast<float>(numberOf(o, "strokeWidth", 1));
      if (o.HasMember("dash") && o["dash"].IsArray()) {
        int i = 0;
        for (const Json& d : o["dash"].GetArray()) {
          if (i < 4 && d.IsNumber()) m.lineDashStyle[i++] = static_cast<uint8_t>(d.GetInt());
        }
      }
      return QELMap_Marker_AddPolyline(view, m, handle);
    }
    if (kind == "polygon") {
      QELMarkerPolygonOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o);
      if (points.size() < 3 || points.size() > 65535) return false;
      for (const auto& p : points) probe += p * (1.0 / points.size());
      m.points = points.data();
      m.pointCount = static_cast<uint16_t>(points.size());
      m.fillColor = colorOf(o, "fill", m.fillColor);
      m.strokeColor = colorOf(o, "stroke", m.strokeColor);
      return QELMap_Marker_AddPolygon(view, m, handle);
    }
    if (kind == "mask") {
      QELMarkerMaskOptions m;
      header(o, m);
      m.outsideColor = colorOf(o, "outside", {0, 0, 0, 128});
      std::vector<std::unique_ptr<QELMaskOptions>> items;
      int n = 0;
      if (o.HasMember("circles") && o["circles"].IsArray()) {
        for (const Json& c : o["circles"].GetArray()) {
          auto item = std::make_unique<QELMaskCircleOptions>("circle" + std::to_string(n++));
          if (!c.IsObject() || !placeOf(c, &item->center)) continue;
          item->radius = static_cast<float>(numberOf(c, "radius", 50));
          if (items.empty()) probe = item->center;
          items.push_back(std::move(item));
        }
      }
      if (o.HasMember("polygons") && o["polygons"].IsArray()) {
        for (const Json& p : o["polygons"].GetArray()) {
          auto item = std::make_unique<QELMaskPolygonOptions>("polygon" + std::to_string(n++));
          if (!p.IsObject()) continue;
          item->points = pointsOf(p);
          item->strokeColor = colorOf(p, "stroke", {255, 255, 255, 255});
          if (items.empty() && !item->points.empty()) probe = item->points[0];
          items.push_back(std::move(item));
        }
      }
      for (const auto& item : items) m.masks.push_back(item.get());
      return QELMap_Marker_AddMask(view, m, handle);
    }
    if (kind == "route") {
      QELMarkerRouteLineOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o);
      if (points.size() < 2 || points.size() > 65535) return false;
      probe = (points[0] + points[1]) * 0.5;
      std::vector<QELRouteLink> links;
      if (o.HasMember("links") && o["links"].IsArray()) {
        for (const Json& l : o["links"].GetArray()) {
          if (!l.IsObject()) continue;
          QELRouteLink link;
          link.startIndex = static_cast<int32_t>(numberOf(l, "start", 0));
          link.endIndex = static_cast<int32_t>(numberOf(l, "end", 0));
          link.congestion = static_cast<uint16_t>(numberOf(l, "congestion", 0));
          links.push_back(link);
        }
      }
      std::vector<QELRouteManeuver> turns;
      if (o.HasMember("turns") && o["turns"].IsArray()) {
        for (const Json& t : o["turns"].GetArray()) {
          if (!t.IsObject()) continue;
          QELRouteManeuver turn;
          turn.pointIndex = static_cast<int32_t>(numberOf(t, "point", 0));
          turn.code = static_cast<uint16_t>(numberOf(t, "code", 0));
          turns.push_back(turn);
        }
      }
      // The record's counts are 16 bits: a longer list is refused, never cut.
      if (links.size() > 65535 || turns.size() > 65535) return false;
      m.routeData.points = points.data();
      m.routeData.pointCount = static_cast<uint16_t>(points.size());
      m.routeData.links = links.data();
      m.routeData.linkCount = static_cast<uint16_t>(links.size());
      m.routeData.maneuvers = turns.data();
      m.routeData.maneuverCount = static_cast<uint16_t>(turns.size());
      m.showTraffic = !links.empty();
      m.showTurnArrow = !turns.empty();
      auto& s = m.lineStyle;
      s.width = static_cast<float>(numberOf(o, "width", 12));
      s.outlineWidth = 2.0f;
      s.colorBasic = colorOf(o, "color", {40, 120, 255, 255});
      s.colorPassed = {150, 150, 150, 255};
      s.outlineColorBasic = s.outlineColorPassed = {255, 255, 255, 255};
      const Color<unsigned char> congestion[4] = {{40, 200, 60, 255}, {250, 200, 0, 255}, {230, 40, 30, 255},
                                                  {140, 0, 0, 255}};
      for (int i = 0; i < 4; ++i) {
        s.colorCongestion[i] = congestion[i];
        s.outlineColorCongestion[i] = {255, 255, 255, 255};
      }
      auto& a = m.turnArrowStyle;
      a.width = 10.0f;
      a.outlineWidth = 2.0f;
      a.length = 40.0f;
      a.headSize = 18.0f;
      a.color = {255, 255, 255, 255};
      a.outlineColor = {20, 60, 160, 255};
      a.maxCountShow = 3;
      return QELMap_Marker_AddRouteLine(view, m, handle);
    }
    if (kind == "location") {
      QELMarkerLocationOptions m;
      header(o, m);
      if (!placeOf(o, &m.position)) return false;
      probe = m.position;
      m.icon = picture(o, "icon");
      const float size = static_cast<float>(numberOf(o, "size", m.icon ? m.icon->width : 48));
      m.iconWidth = m.iconHeight = size;
      m.bearing = static_cast<float>(numberOf(o, "bearing", 0));
      if (o.HasMember("model") && o["model"].IsString()) m.object3D.path = folder + o["model"].GetString();
      return QELMap_Marker_AddLocation(view, m, handle);
    }
    return false;
  }
};

MarkerFile::MarkerFile() : impl(std::make_unique<Impl>()) {}

MarkerFile::~MarkerFile() {
  for (const auto& m : impl->markers) QELMap_Marker_Remove(m.handle);
}

bool MarkerFile::load(const std::string& path, void* view, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.str().c_str());
  if (doc.HasParseError() || !doc.IsArray()) {
    *error = path + " is not a JSON array of markers";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  impl->folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  int index = 0;
  for (const Json& o : doc.GetArray()) {
    ++index;
    const std::string kind = o.IsObject() && o.HasMember("kind") && o["kind"].IsString() ? o["kind"].GetString() : "";
    void* handle = nullptr;
    Vector2<double> probe;
    if (kind.empty() || !impl->add(o, view, kind, handle, probe)) {
      // Kinds this build has no marker class for refuse the add; the rest still show.
      std::fprintf(stderr, "qel-render: marker %d (%s) was not added\n", index, kind.empty() ? "no kind" : kind.c_str());
      continue;
    }
    impl->markers.push_back({kind, handle, probe});
  }
  std::printf("%zu of %d markers added from %s\n", impl->markers.size(), index, path.c_str());
  return true;
}

void MarkerFile::printScreenPositions(void* view) const {
  int index = 0;
  for (const auto& m : impl->markers) {
    ++index;
    int x = 0, y = 0;
    if (QELMap_WorldToScreen(view, m.probe.x, m.probe.y, x, y)) {
      std::printf("marker %d %s at %d,%d\n", index, m.kind.c_str(), x, y);
    } else {
      std::printf("marker %d %s off screen\n", index, m.kind.c_str());
    }
  }
}

}  // namespace qel::tools
