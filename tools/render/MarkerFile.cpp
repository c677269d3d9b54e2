#include "render/MarkerFile.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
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
  // What is wrong with the marker being read; empty while it is sound.
  std::string fault;

  void refuse(const std::string& why) {
    if (fault.empty()) fault = why;
  }

  // A number of the object, or the fallback when the key is absent. A value
  // outside lo..hi (or not whole where whole numbers are asked for) is refused
  // before it is converted to the field's type.
  double number(const Json& o, const char* key, double fallback, double lo, double hi, bool whole = false) {
    if (!o.HasMember(key)) return fallback;
    const Json& v = o[key];
    const double d = v.IsNumber() ? v.GetDouble() : 0.0;
    if (!v.IsNumber() || !std::isfinite(d) || d < lo || d > hi || (whole && d != std::floor(d))) {
      char range[96];
      std::snprintf(range, sizeof range, "%s number from %g to %g", whole ? "a whole" : "a", lo, hi);
      refuse(std::string("\"") + key + "\" must be " + range);
      return fallback;
    }
    return d;
  }
  float length(const Json& o, const char* key, double fallback) {
    return static_cast<float>(number(o, key, fallback, 0, 1e7));
  }

  // "#RRGGBB" or "#RRGGBBAA"; anything else is refused.
  Color<unsigned char> color(const Json& o, const char* key, Color<unsigned char> fallback) {
    if (!o.HasMember(key)) return fallback;
    const char* text = o[key].IsString() ? o[key].GetString() : "";
    const size_t n = std::strlen(text);
    bool ok = (n == 7 || n == 9) && text[0] == '#';
    for (size_t i = 1; ok && i < n; ++i) ok = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!ok) {
      refuse(std::string("\"") + key + "\" must be a colour #RRGGBB or #RRGGBBAA" +
             (o[key].IsString() ? std::string(" (got \"") + text + "\")" : std::string()));
      return fallback;
    }
    auto channel = [&](size_t at) { return static_cast<unsigned char>(std::stoul(std::string(text + at, 2), nullptr, 16)); };
    return {channel(1), channel(3), channel(5), n == 9 ? channel(7) : static_cast<unsigned char>(255)};
  }

  const Image* picture(const Json& o, const char* key) {
    if (!o.HasMember(key) || !o[key].IsObject()) return nullptr;
    const Json& p = o[key];
    const double size = number(p, "size", 24, 1, 1024, true);
    const int width = static_cast<int>(number(p, "width", size, 1, 1024, true));
    const int height = static_cast<int>(number(p, "height", size, 1, 1024, true));
    const Color<unsigned char> c = color(p, "color", {255, 255, 255, 255});
    if (!fault.empty()) return nullptr;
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

  void header(const Json& o, QELMarkerOptions& h) {
    h.minViewLevel = 0;
    h.maxViewLevel = 30;
    h.renderOrder = static_cast<int32_t>(number(o, "renderOrder", h.renderOrder, INT32_MIN, INT32_MAX, true));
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
      // The engine moves the icon by the text's offset too: the anchor takes the
      // icon back onto the place, so the text sits under it.
      if (m.icon && !text.empty()) {
        m.textOffsetY = m.icon->height * 0.5f + 10.0f;
        m.iconAnchorY = 0.5f + m.textOffsetY / m.icon->height;
      }
      m.fillColor = color(o, "textColor", {20, 20, 20, 255});
      m.strokeColor = {255, 255, 255, 255};
      m.strokeWidth = 2.0f;
      return fault.empty() && QELMap_Marker_AddPoint(view, m, handle);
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
      return fault.empty() && QELMap_Marker_AddPopup(view, m, handle);
    }
    if (kind == "circle") {
      QELMarkerCircleOptions m;
      header(o, m);
      if (!placeOf(o, &m.position)) return false;
      probe = m.position;
      m.radius = length(o, "radius", 50);
      m.fillColor = color(o, "fill", m.fillColor);
      m.strokeColor = color(o, "stroke", m.strokeColor);
      m.strokeWidth = length(o, "strokeWidth", m.strokeWidth);
      return fault.empty() && QELMap_Marker_AddCircle(view, m, handle);
    }
    if (kind == "ground") {
      QELMarkerGroundOptions m;
      header(o, m);
      m.bounds[0] = meters(number(o, "west", 0, -180, 180), number(o, "south", 0, -85, 85));
      m.bounds[1] = meters(number(o, "east", 0, -180, 180), number(o, "north", 0, -85, 85));
      probe = (m.bounds[0] + m.bounds[1]) * 0.5;
      m.image = picture(o, "image");
      return fault.empty() && QELMap_Marker_AddGround(view, m, handle);
    }
    if (kind == "polyline") {
      QELMarkerPolylineOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o);
      if (points.size() < 2 || points.size() > 65535) return false;
      probe = (points[0] + points[1]) * 0.5;
      m.points = points.data();
      m.pointCount = static_cast<uint16_t>(points.size());
      m.fillColor = color(o, "color", m.fillColor);
      m.strokeColor = color(o, "stroke", {255, 255, 255, 255});
      m.lineWidth = length(o, "width", 6);
      m.strokeWidth = length(o, "strokeWidth", 1);
      if (o.HasMember("dash") && o["dash"].IsArray()) {
        int i = 0;
        for (const Json& d : o["dash"].GetArray()) {
          const bool ok = d.IsNumber() && d.GetDouble() >= 0 && d.GetDouble() <= 255 && d.GetDouble() == std::floor(d.GetDouble());
          if (!ok || i == 4) refuse("\"dash\" must list up to 4 whole numbers from 0 to 255");
          else m.lineDashStyle[i++] = static_cast<uint8_t>(d.GetDouble());
        }
      }
      return fault.empty() && QELMap_Marker_AddPolyline(view, m, handle);
    }
    if (kind == "polygon") {
      QELMarkerPolygonOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o);
      if (points.size() < 3 || points.size() > 65535) return false;
      for (const auto& p : points) probe += p * (1.0 / points.size());
      m.points = points.data();
      m.pointCount = static_cast<uint16_t>(points.size());
      m.fillColor = color(o, "fill", m.fillColor);
      m.strokeColor = color(o, "stroke", m.strokeColor);
      return fault.empty() && QELMap_Marker_AddPolygon(view, m, handle);
    }
    if (kind == "mask") {
      QELMarkerMaskOptions m;
      header(o, m);
      m.outsideColor = color(o, "outside", {0, 0, 0, 128});
      std::vector<std::unique_ptr<QELMaskOptions>> items;
      int n = 0;
      if (o.HasMember("circles") && o["circles"].IsArray()) {
        for (const Json& c : o["circles"].GetArray()) {
          auto item = std::make_unique<QELMaskCircleOptions>("circle" + std::to_string(n++));
          if (!c.IsObject() || !placeOf(c, &item->center)) continue;
          item->radius = length(c, "radius", 50);
          if (items.empty()) probe = item->center;
          items.push_back(std::move(item));
        }
      }
      if (o.HasMember("polygons") && o["polygons"].IsArray()) {
        for (const Json& p : o["polygons"].GetArray()) {
          auto item = std::make_unique<QELMaskPolygonOptions>("polygon" + std::to_string(n++));
          if (!p.IsObject()) continue;
          item->points = pointsOf(p);
          item->strokeColor = color(p, "stroke", {255, 255, 255, 255});
          if (items.empty() && !item->points.empty()) probe = item->points[0];
          items.push_back(std::move(item));
        }
      }
      for (const auto& item : items) m.masks.push_back(item.get());
      return fault.empty() && QELMap_Marker_AddMask(view, m, handle);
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
          link.startIndex = static_cast<int32_t>(number(l, "start", 0, 0, INT32_MAX, true));
          link.endIndex = static_cast<int32_t>(number(l, "end", 0, 0, INT32_MAX, true));
          link.congestion = static_cast<uint16_t>(number(l, "congestion", 0, 0, UINT16_MAX, true));
          links.push_back(link);
        }
      }
      std::vector<QELRouteManeuver> turns;
      if (o.HasMember("turns") && o["turns"].IsArray()) {
        for (const Json& t : o["turns"].GetArray()) {
          if (!t.IsObject()) continue;
          QELRouteManeuver turn;
          turn.pointIndex = static_cast<int32_t>(number(t, "point", 0, 0, INT32_MAX, true));
          turn.code = static_cast<uint16_t>(number(t, "code", 0, 0, UINT16_MAX, true));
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
      s.width = length(o, "width", 12);
      s.outlineWidth = 2.0f;
      s.colorBasic = color(o, "color", {40, 120, 255, 255});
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
      return fault.empty() && QELMap_Marker_AddRouteLine(view, m, handle);
    }
    if (kind == "location") {
      QELMarkerLocationOptions m;
      header(o, m);
      if (!placeOf(o, &m.position)) return false;
      probe = m.position;
      m.icon = picture(o, "icon");
      const float size = static_cast<float>(number(o, "size", m.icon ? m.icon->width : 48, 1, 1024));
      m.iconWidth = m.iconHeight = size;
      m.bearing = static_cast<float>(number(o, "bearing", 0, -360, 360));
      if (o.HasMember("model") && o["model"].IsString()) m.object3D.path = folder + o["model"].GetString();
      return fault.empty() && QELMap_Marker_AddLocation(view, m, handle);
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
  static const char* const kKinds[] = {"point", "polygon", "popup", "circle", "ground", "polyline",
                                       "mask", "route", "location"};
  int index = 0;
  for (const Json& o : doc.GetArray()) {
    ++index;
    const std::string kind = o.IsObject() && o.HasMember("kind") && o["kind"].IsString() ? o["kind"].GetString() : "";
    const std::string which = path + ": marker " + std::to_string(index);
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
      *error = which + (kind.empty() ? std::string(" has no \"kind\"") : " has the unknown kind \"" + kind + "\"") +
               " (one of point, popup, circle, ground, polyline, polygon, mask, route, location)";
      return false;
    }
    void* handle = nullptr;
    Vector2<double> probe;
    impl->fault.clear();
    if (!impl->add(o, view, kind, handle, probe)) {
      *error = which + " (" + kind + ") " +
               (impl->fault.empty() ? std::string("was refused by the engine (is its place or point list missing?)")
                                    : "is refused: " + impl->fault);
      return false;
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
