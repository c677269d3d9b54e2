/*
 * Reads a JSON array of markers and adds each to a map view through the public marker API. load()
 * looks up the marker's kind, checks its keys, and lets Impl::add() fill that kind's options and
 * call the engine. The small readers in Impl report trouble through the shared field fault and
 * return a fallback, so one marker is read through without exceptions and the engine is called
 * only while fault is empty. Handles and pictures stay in Impl until the MarkerFile is destroyed,
 * and printScreenPositions() projects the point remembered for each marker.
 */
#include "render/MarkerFile.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "MapEngine/Marker/OBJModel.h"
#include "qel/QELMapAPI.h"
#include "qel/QELMarkerAPI.h"
#include "qel/QELUtilAPI.h"

namespace qel::tools {

namespace {

using Json = rapidjson::Value;

// A solid picture the tool draws for a marker, kept alive with the markers.
struct Picture {
  // The image below points into this buffer, so it must not be resized once the image is filled
  // in.
  std::vector<uint8_t> pixels;
  Image image;
};

// Places in the file are degrees; positions and probes from here on are metres.
Vector2<double> meters(double lon, double lat) {
  Vector2<double> p;
  QELMap_Util_LonLatToMeters(lon, lat, p.x, p.y);
  return p;
}

// The keys each kind of marker, and each object inside one, takes; any other
// key refuses the marker, so that a misspelt key is never a setting silently
// left out.
using Keys = std::vector<const char*>;
// A key that add() reads must be listed here too, or load() refuses the marker before add() sees
// it.
const Keys kPointKeys{"kind", "renderOrder", "lon", "lat", "text", "textColor", "icon"};
const Keys kPopupKeys{"kind", "renderOrder", "lon", "lat", "image"};
const Keys kCircleKeys{"kind", "renderOrder", "lon", "lat", "radius", "fill", "stroke", "strokeWidth"};
const Keys kGroundKeys{"kind", "renderOrder", "west", "south", "east", "north", "image"};
const Keys kPolylineKeys{"kind", "renderOrder", "points", "color", "stroke", "width", "strokeWidth", "dash"};
const Keys kPolygonKeys{"kind", "renderOrder", "points", "fill", "stroke"};
const Keys kMaskKeys{"kind", "renderOrder", "outside", "circles", "polygons"};
const Keys kRouteKeys{"kind", "renderOrder", "points", "links", "turns", "width", "color"};
const Keys kLocationKeys{"kind", "renderOrder", "lon", "lat", "icon", "size", "bearing", "model"};
// "size" is the default for both "width" and "height".
const Keys kPictureKeys{"color", "size", "width", "height"};
const Keys kMaskCircleKeys{"lon", "lat", "radius"};
const Keys kMaskPolygonKeys{"points", "stroke"};
const Keys kLinkKeys{"start", "end", "congestion"};
const Keys kTurnKeys{"point", "code"};

// Line widths are pixels: a wider line would cover the picture.
constexpr double kMaxWidth = 100;

std::string joined(const Keys& words) {
  std::string out;
  for (const char* w : words) out += (out.empty() ? "" : ", ") + std::string(w);
  return out;
}

}  // namespace

// Holds what outlives a single marker, the added handles and their pictures, next to the state of
// the marker being read. add() and its readers share fault, which load() clears before each
// marker.
struct MarkerFile::Impl {
  struct Added {
    std::string kind;
    // The engine's handle, given back to it in ~MarkerFile().
    void* handle = nullptr;
    Vector2<double> probe;
  };
  std::vector<Added> markers;
  // Held by pointer so that a Picture keeps its address when the vector grows: picture() hands out
  // the address of the image inside it.
  std::vector<std::unique_ptr<Picture>> pictures;
  std::string folder;
  // What is wrong with the marker being read; empty while it is sound.
  std::string fault;

  // The first reason wins. Reading goes on with fallback values after a refusal, and a complaint
  // that merely follows from it must not replace the cause.
  void refuse(const std::string& why) {
    if (fault.empty()) fault = why;
  }

  // A number of the object, or the fallback when the key is absent. A value
  // outside lo..hi (or not whole where whole numbers are asked for) is refused
  // before it is converted to the field's type.
  double number(const Json& o, const char* key, double fallback, double lo, double hi, bool whole = false) {
    if (!o.HasMember(key)) return fallback;
    const Json& v = o[key];
    // GetDouble() may be called only on a number; the 0.0 is a filler, as the test below refuses
    // such a value by its type.
    const double d = v.IsNumber() ? v.GetDouble() : 0.0;
    // With whole set, 2.0 passes but 2.5 is refused, since floor() gives 2. The range is tested
    // here because converting a double that the target type cannot hold is undefined.
    if (!v.IsNumber() || !std::isfinite(d) || d < lo || d > hi || (whole && d != std::floor(d))) {
      char range[96];
      if (whole) {
        std::snprintf(range, sizeof range, "a whole number from %.0f to %.0f", lo, hi);
      } else {
        std::snprintf(range, sizeof range, "a number from %g to %g", lo, hi);
      }
      refuse(std::string("\"") + key + "\" must be " + range);
      return fallback;
    }
    return d;
  }
  // A radius in metres.
  float length(const Json& o, const char* key, double fallback) {
    return static_cast<float>(number(o, key, fallback, 0, 1e7));
  }
  // An index into the marker's `count` points.
  int32_t pointIndex(const Json& o, const char* key, size_t count) {
    // Remembers whether this call is the one that fails, so that the addition goes only onto its
    // own message. With 5 points the range is 0 to 4, and 7 gives "must be a whole number from 0
    // to 4 (an index into its 5 points)".
    const bool sound = fault.empty();
    const double i = number(o, key, 0, 0, static_cast<double>(count) - 1, true);
    if (sound && !fault.empty()) fault += " (an index into its " + std::to_string(count) + " points)";
    return static_cast<int32_t>(i);
  }
  // A line width in pixels.
  float width(const Json& o, const char* key, double fallback) {
    return static_cast<float>(number(o, key, fallback, 0, kMaxWidth));
  }

  // "#RRGGBB" or "#RRGGBBAA"; anything else is refused.
  Color<unsigned char> color(const Json& o, const char* key, Color<unsigned char> fallback) {
    if (!o.HasMember(key)) return fallback;
    // A value that is not a string becomes an empty text, which fails the length test below.
    const char* text = o[key].IsString() ? o[key].GetString() : "";
    const size_t n = std::strlen(text);
    bool ok = (n == 7 || n == 9) && text[0] == '#';
    // The cast matters: isxdigit() is undefined for negative values, which a plain char can have.
    for (size_t i = 1; ok && i < n; ++i) ok = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!ok) {
      refuse(std::string("\"") + key + "\" must be a colour #RRGGBB or #RRGGBBAA" +
             (o[key].IsString() ? std::string(" (got \"") + text + "\")" : std::string()));
      return fallback;
    }
    // Two digits from the given position: "#FF8000" gives 255, 128 and 0 from positions 1, 3 and
    // 5, with alpha 255. The digits were checked above, so stoul() does not throw.
    auto channel = [&](size_t at) { return static_cast<unsigned char>(std::stoul(std::string(text + at, 2), nullptr, 16)); };
    return {channel(1), channel(3), channel(5), n == 9 ? channel(7) : static_cast<unsigned char>(255)};
  }

  // A text of the object, empty when the key is absent.
  std::string textOf(const Json& o, const char* key) {
    if (!o.HasMember(key)) return std::string();
    if (!o[key].IsString()) refuse(std::string("\"") + key + "\" must be a string");
    return o[key].IsString() ? o[key].GetString() : "";
  }

  // Refuses the first key of o that `allowed` does not list, or that o gives
  // twice (the reader would take the first value and drop the other);
  // `where` names an object inside the marker ("in \"icon\""), empty for the
  // marker itself.
  void onlyKeys(const Json& o, const Keys& allowed, const std::string& where) {
    // One flag for each allowed key, at the same index as the key.
    std::vector<bool> seen(allowed.size(), false);
    const std::string inside = where.empty() ? "" : " " + where;
    // Walks the members rather than looking keys up, because RapidJSON keeps both members of a
    // repeated key and a lookup finds just the first. o must be an object.
    for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
      const char* key = it->name.GetString();
      const auto k =
          std::find_if(allowed.begin(), allowed.end(), [&](const char* name) { return std::strcmp(name, key) == 0; });
      if (k == allowed.end()) {
        refuse(std::string("unknown key \"") + key + "\"" + inside + " (it takes " + joined(allowed) + ")");
        return;
      }
      if (seen[static_cast<size_t>(k - allowed.begin())]) {
        refuse(std::string("the key \"") + key + "\" is given twice" + inside);
        return;
      }
      seen[static_cast<size_t>(k - allowed.begin())] = true;
    }
  }

  // "lon" and "lat" of the object, both required and within their ranges.
  bool placeOf(const Json& o, Vector2<double>* out) {
    if (!o.HasMember("lon") || !o.HasMember("lat")) {
      refuse("it needs a place: \"lon\" and \"lat\"");
      return false;
    }
    const double lon = number(o, "lon", 0, -180, 180), lat = number(o, "lat", 0, -90, 90);
    *out = meters(lon, lat);
    // False also when an earlier reader has refused something in this marker, so callers can stop
    // here on any fault so far.
    return fault.empty();
  }

  // The [lon, lat] pairs of "points": at least `fewest`, at most `most` (65535
  // where the record's count is 16 bits), each within the ranges of a place.
  std::vector<Vector2<double>> pointsOf(const Json& o, size_t fewest, size_t most = 65535) {
    // An empty result means a refusal. Callers ask for at least 2 or 3 points, so a sound list is
    // not empty and they can test just that.
    std::vector<Vector2<double>> out;
    const char* shape = "\"points\" must list [lon, lat] pairs, lon from -180 to 180 and lat from -90 to 90";
    if (!o.HasMember("points") || !o["points"].IsArray()) {
      refuse(std::string("it needs \"points\": a list of at least ") + std::to_string(fewest) + " [lon, lat] pairs");
      return out;
    }
    for (const Json& p : o["points"].GetArray()) {
      // The order of the tests counts: type and size are settled before the elements are accessed
      // and converted.
      const bool ok = p.IsArray() && p.Size() == 2 && p[0].IsNumber() && p[1].IsNumber() &&
                      std::fabs(p[0].GetDouble()) <= 180 && std::fabs(p[1].GetDouble()) <= 90;
      if (!ok) {
        refuse(shape);
        return {};
      }
      out.push_back(meters(p[0].GetDouble(), p[1].GetDouble()));
    }
    // The upper limit protects the casts to uint16_t in add(): 65536 points would become a count
    // of 0.
    if (out.size() < fewest || out.size() > most) {
      const std::string range = most == SIZE_MAX ? "at least " + std::to_string(fewest)
                                                 : "from " + std::to_string(fewest) + " to " + std::to_string(most);
      refuse("\"points\" must list " + range + " [lon, lat] pairs (got " + std::to_string(out.size()) + ")");
      out.clear();
    }
    return out;
  }

  // The objects of the list `key` (none when it is absent), each checked
  // against its keys.
  std::vector<const Json*> objectsOf(const Json& o, const char* key, const Keys& allowed) {
    std::vector<const Json*> out;
    if (!o.HasMember(key)) return out;
    const bool list = o[key].IsArray();
    if (list) {
      for (const Json& item : o[key].GetArray()) {
        // Stopping here leaves out shorter than the list, which the size test below turns into a
        // refusal: [{}, 5, {}] yields one object of three.
        if (!item.IsObject()) break;
        onlyKeys(item, allowed, std::string("in \"") + key + "\"");
        // Points into the parsed document, which load() keeps until add() has returned.
        out.push_back(&item);
      }
    }
    if (!list || out.size() != o[key].Size()) refuse(std::string("\"") + key + "\" must be a list of objects");
    return out;
  }

  // Null means either that the key is absent or that its value was refused; fault tells the two
  // apart. A picture made here stays in pictures even if the marker is refused later.
  const Image* picture(const Json& o, const char* key) {
    if (!o.HasMember(key)) return nullptr;
    if (!o[key].IsObject()) {
      refuse(std::string("\"") + key + "\" must be an object {\"color\", \"width\", \"height\"}");
      return nullptr;
    }
    const Json& p = o[key];
    onlyKeys(p, kPictureKeys, std::string("in \"") + key + "\"");
    // Read first, as it is the fallback for both sides: {"size": 32, "height": 16} gives a picture
    // 32 wide and 16 high.
    const double size = number(p, "size", 24, 1, 1024, true);
    const int width = static_cast<int>(number(p, "width", size, 1, 1024, true));
    const int height = static_cast<int>(number(p, "height", size, 1, 1024, true));
    const Color<unsigned char> c = color(p, "color", {255, 255, 255, 255});
    // Leaves before any memory is taken, since the numbers above may be mere fallbacks.
    if (!fault.empty()) return nullptr;
    auto pic = std::make_unique<Picture>();
    // The first factor is widened so that the product is computed as size_t. The limits above keep
    // it to 1024 * 1024 * 4 = 4194304 bytes.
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
    // pic is null after the move, so the address is taken from the stored element.
    return &pictures.back()->image;
  }

  // The model the engine would draw: an OBJ file with faces, read by the
  // engine's own reader.
  void checkModel(const std::string& path) {
    // The length test comes first because size() - 4 would wrap round for a shorter path. The
    // comparison minds case: "car.OBJ" is refused.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".obj") != 0) {
      refuse("\"model\" must name an OBJ file ending in .obj (got " + path + ")");
      return;
    }
    errno = 0;
    // Opened only to obtain the system's reason, which keeps a missing file apart from one without
    // faces.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
    } else {
      refuse("\"model\" cannot be read: " + path + ": " + std::strerror(errno));
      return;
    }
    // This reader serves the check alone and is dropped afterwards; the engine receives the path.
    OBJModel reader(nullptr);
    if (!reader.readObj(path) || reader.allIndices.empty())
      refuse("\"model\" " + path + " is no OBJ model: it has no faces to draw");
  }

  void header(const Json& o, QELMarkerOptions& h) {
    // The file has no key for view levels, so each marker gets the same range. renderOrder, by
    // contrast, keeps the options' own default when it is absent.
    h.minViewLevel = 0;
    h.maxViewLevel = 30;
    h.renderOrder = static_cast<int32_t>(number(o, "renderOrder", h.renderOrder, INT32_MIN, INT32_MAX, true));
  }

  // Adds one marker; its kind and the point a probe of the picture should hit.
  bool add(const Json& o, void* view, const std::string& kind, void*& handle, Vector2<double>& probe) {
    // Each branch fills one kind's options, sets probe, and calls the engine last, behind the test
    // of fault. The options hold pointers to locals of the branch, such as label and points, so
    // these must be declared where they live until that call returns.
    if (kind == "point") {
      QELMarkerPointOptions m;
      header(o, m);
      if (!placeOf(o, &m.position)) return false;
      probe = m.position;
      const std::string label = textOf(o, "text");
      // label is a named variable because m.text only points at its characters; those of a
      // temporary would be gone by the next line.
      m.text = label.c_str();
      m.icon = picture(o, "icon");
      // A refused icon is null here as well, but then fault already holds its reason and keeps it.
      if (label.empty() && !m.icon) refuse("a point marker needs a \"text\" or an \"icon\"");
      m.renderType = m.icon && !label.empty() ? POINT_MARKER_RENDER_ICON_AND_TEXT
                                              : (m.icon ? POINT_MARKER_RENDER_ICON : POINT_MARKER_RENDER_TEXT);
      if (m.icon) {
        m.iconWidth = m.icon->width;
        m.iconHeight = m.icon->height;
      }
      // The engine moves the icon by the text's offset too: the anchor takes the
      // icon back onto the place, so the text sits under it.
      if (m.icon && !label.empty()) {
        // For an icon 24 pixels high the offset is 12 + 10 = 22, and the anchor becomes 0.5 + 22 /
        // 24, about 1.42: the middle of the icon plus the offset as a share of its height.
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
      // A missing image sets no fault here: the display size keeps its defaults and the engine's
      // answer decides.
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
      // The default passed in is the field's present value, so an absent key leaves the engine's
      // own default in place.
      m.fillColor = color(o, "fill", m.fillColor);
      m.strokeColor = color(o, "stroke", m.strokeColor);
      m.strokeWidth = width(o, "strokeWidth", m.strokeWidth);
      return fault.empty() && QELMap_Marker_AddCircle(view, m, handle);
    }
    if (kind == "ground") {
      QELMarkerGroundOptions m;
      header(o, m);
      // South-west corner first, then north-east. An edge left out counts as 0 degrees, and
      // latitudes stop at 85 here, not at 90 as in placeOf().
      m.bounds[0] = meters(number(o, "west", 0, -180, 180), number(o, "south", 0, -85, 85));
      m.bounds[1] = meters(number(o, "east", 0, -180, 180), number(o, "north", 0, -85, 85));
      probe = (m.bounds[0] + m.bounds[1]) * 0.5;
      m.image = picture(o, "image");
      return fault.empty() && QELMap_Marker_AddGround(view, m, handle);
    }
    if (kind == "polyline") {
      QELMarkerPolylineOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o, 2);
      if (points.empty()) return false;
      // The middle of the first segment lies on the line itself, which the mean of all the points
      // need not do.
      probe = (points[0] + points[1]) * 0.5;
      m.points = points.data();
      m.pointCount = static_cast<uint16_t>(points.size());
      m.fillColor = color(o, "color", m.fillColor);
      m.strokeColor = color(o, "stroke", {255, 255, 255, 255});
      m.lineWidth = width(o, "width", 6);
      m.strokeWidth = width(o, "strokeWidth", 1);
      if (o.HasMember("dash") && !o["dash"].IsArray()) refuse("\"dash\" must list up to 4 whole numbers from 0 to 255");
      if (o.HasMember("dash") && o["dash"].IsArray()) {
        int i = 0;
        for (const Json& d : o["dash"].GetArray()) {
          const bool ok = d.IsNumber() && d.GetDouble() >= 0 && d.GetDouble() <= 255 && d.GetDouble() == std::floor(d.GetDouble());
          // The test of i guards the array: a fifth entry is refused and not written. A shorter
          // list such as [4, 2] sets the first two entries and leaves the others at their
          // defaults.
          if (!ok || i == 4) refuse("\"dash\" must list up to 4 whole numbers from 0 to 255");
          else m.lineDashStyle[i++] = static_cast<uint8_t>(d.GetDouble());
        }
      }
      return fault.empty() && QELMap_Marker_AddPolyline(view, m, handle);
    }
    if (kind == "polygon") {
      QELMarkerPolygonOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o, 3);
      if (points.empty()) return false;
      // Adds up to the mean of the corners, starting from the probe that load() passes in fresh:
      // (0,0), (4,0), (4,2) and (0,2) give (2,1).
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
      // Owns the shapes, while m.masks receives plain pointers to them, so this list must last
      // until the engine call below.
      std::vector<std::unique_ptr<QELMaskOptions>> items;
      // Runs on across both lists, which keeps the numbers distinct: two circles and a polygon are
      // named circle0, circle1 and polygon2.
      int n = 0;
      for (const Json* c : objectsOf(o, "circles", kMaskCircleKeys)) {
        auto item = std::make_unique<QELMaskCircleOptions>("circle" + std::to_string(n++));
        if (!placeOf(*c, &item->center)) return false;
        item->radius = length(*c, "radius", 50);
        // The first shape supplies the probe: the centre of the first circle or, without circles,
        // the first corner of the first polygon.
        if (items.empty()) probe = item->center;
        items.push_back(std::move(item));
      }
      for (const Json* p : objectsOf(o, "polygons", kMaskPolygonKeys)) {
        auto item = std::make_unique<QELMaskPolygonOptions>("polygon" + std::to_string(n++));
        // A mask polygon's points are a plain list: no 16-bit count to keep within.
        item->points = pointsOf(*p, 3, SIZE_MAX);
        if (item->points.empty()) return false;
        item->strokeColor = color(*p, "stroke", {255, 255, 255, 255});
        if (items.empty()) probe = item->points[0];
        items.push_back(std::move(item));
      }
      // Done after both loops, with the circles ahead of the polygons whatever their order in the
      // file.
      for (const auto& item : items) m.masks.push_back(item.get());
      return fault.empty() && QELMap_Marker_AddMask(view, m, handle);
    }
    if (kind == "route") {
      QELMarkerRouteLineOptions m;
      header(o, m);
      const std::vector<Vector2<double>> points = pointsOf(o, 2);
      if (points.empty()) return false;
      probe = (points[0] + points[1]) * 0.5;
      // Links and turns index the points; the line is drawn along its links
      // only, each from its start point to its end point, in route order.
      std::vector<QELRouteLink> links;
      for (const Json* l : objectsOf(o, "links", kLinkKeys)) {
        QELRouteLink link;
        // Any index that passes is below points.size(). One that is refused comes back as 0, and
        // the fault stops the marker before the engine sees it.
        link.startIndex = pointIndex(*l, "start", points.size());
        link.endIndex = pointIndex(*l, "end", points.size());
        link.congestion = static_cast<uint16_t>(number(*l, "congestion", 0, 0, UINT16_MAX, true));
        // A link may start and end at the same point.
        if (link.endIndex < link.startIndex) refuse("a link's \"end\" must not come before its \"start\"");
        // Only the starts are compared, and equal ones pass: 0, 3, 3 is accepted, while 3 followed
        // by 2 is refused.
        if (!links.empty() && link.startIndex < links.back().startIndex)
          refuse("\"links\" must follow the route: each \"start\" at or after the one before");
        links.push_back(link);
      }
      std::vector<QELRouteManeuver> turns;
      for (const Json* t : objectsOf(o, "turns", kTurnKeys)) {
        QELRouteManeuver turn;
        turn.pointIndex = pointIndex(*t, "point", points.size());
        turn.code = static_cast<uint16_t>(number(*t, "code", 0, 0, UINT16_MAX, true));
        turns.push_back(turn);
      }
      if (links.empty())
        refuse("it needs \"links\": at least one {start, end, congestion}, the runs of points the line is drawn along");
      // The record's counts are 16 bits: a longer list is refused, never cut.
      if (links.size() > 65535 || turns.size() > 65535) {
        refuse("\"links\" and \"turns\" may list at most 65535 entries each");
        return false;
      }
      // The route data only points at the three vectors, which must not grow after this. The casts
      // of the counts lose nothing, as pointsOf() and the test above keep each to 65535 or less.
      m.routeData.points = points.data();
      m.routeData.pointCount = static_cast<uint16_t>(points.size());
      m.routeData.links = links.data();
      m.routeData.linkCount = static_cast<uint16_t>(links.size());
      m.routeData.maneuvers = turns.data();
      m.routeData.maneuverCount = static_cast<uint16_t>(turns.size());
      // True whenever the engine is reached, because a route without links has been refused above.
      m.showTraffic = !links.empty();
      m.showTurnArrow = !turns.empty();
      auto& s = m.lineStyle;
      // The file sets just this width and the basic colour; the rest of the line and arrow style
      // is fixed here.
      s.width = width(o, "width", 12);
      s.outlineWidth = 2.0f;
      s.colorBasic = color(o, "color", {40, 120, 255, 255});
      s.colorPassed = {150, 150, 150, 255};
      s.outlineColorBasic = s.outlineColorPassed = {255, 255, 255, 255};
      const Color<unsigned char> congestion[4] = {{40, 200, 60, 255}, {250, 200, 0, 255}, {230, 40, 30, 255},
                                                  {140, 0, 0, 255}};
      // Gives each of the four congestion colours the same white outline as the basic and passed
      // parts.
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
      // One number serves both sides. Without "size" it is the icon's width, so a picture 40 by 20
      // gets 40 for each, and a marker with only a model gets 48.
      const float size = static_cast<float>(number(o, "size", m.icon ? m.icon->width : 48, 1, 1024));
      m.iconWidth = m.iconHeight = size;
      m.bearing = static_cast<float>(number(o, "bearing", 0, -360, 360));
      const std::string model = textOf(o, "model");
      if (!model.empty()) {
        // The model's name is taken relative to the marker file: "car.obj" named in
        // "maps/markers.json" becomes "maps/car.obj".
        m.object3D.path = folder + model;
        checkModel(m.object3D.path);
      } else if (!m.icon && fault.empty()) {
        refuse("a location marker needs an \"icon\" or a \"model\"");
      }
      return fault.empty() && QELMap_Marker_AddLocation(view, m, handle);
    }
    // Reached only by a kind that kKinds lists but no branch above handles; load() would then
    // report a refusal by the engine.
    return false;
  }
};

MarkerFile::MarkerFile() : impl(std::make_unique<Impl>()) {}

// The markers leave the engine before impl is destroyed, and with it the pictures whose pixels
// they were given. This also covers the markers added before a load() that failed.
MarkerFile::~MarkerFile() {
  for (const auto& m : impl->markers) QELMap_Marker_Remove(m.handle);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file, or false with the system's reason.
bool readFile(const std::string& path, std::string* text, std::string* error) {
  // Cleared so that a failure below does not report the reason of some earlier call.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text->append(buffer, n);
  // fread() returns 0 both at the end of the file and on an error; only ferror() tells them apart.
  // On an error, text keeps the part already read.
  if (std::ferror(file.get())) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

struct Kind {
  const char* name;
  const Keys* keys;
};
// Ties each kind's name to its key list. A new kind needs an entry here and a branch in
// Impl::add().
const Kind kKinds[] = {{"point", &kPointKeys},   {"popup", &kPopupKeys},       {"circle", &kCircleKeys},
                       {"ground", &kGroundKeys}, {"polyline", &kPolylineKeys}, {"polygon", &kPolygonKeys},
                       {"mask", &kMaskKeys},     {"route", &kRouteKeys},       {"location", &kLocationKeys}};

}  // namespace

// Stops at the first marker that is refused, with its number and reason in error, which must not
// be null. The markers before it stay on the map until this object is destroyed.
bool MarkerFile::load(const std::string& path, void* view, std::string* error) {
  std::string text;
  if (!readFile(path, &text, error)) return false;
  rapidjson::Document doc;
  // The iterative parser keeps its state on the heap, so deeply nested input does not use up the
  // call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (doc.HasParseError()) {
    *error = path + " is not valid JSON: " + rapidjson::GetParseError_En(doc.GetParseError()) + " (at byte " +
             std::to_string(doc.GetErrorOffset()) + ")";
    return false;
  }
  if (!doc.IsArray()) {
    *error = path + " is not a JSON array of markers";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  // Keeps the slash, so that a name can simply be appended: "maps/a.json" gives "maps/". Without a
  // slash it is empty, and names are relative to the working directory.
  impl->folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  int index = 0;
  for (const Json& o : doc.GetArray()) {
    ++index;
    // An element that is no object gets an empty kind and is reported below as having none. Past
    // that test o is therefore an object, which onlyKeys() and add() rely on.
    const std::string kind = o.IsObject() && o.HasMember("kind") && o["kind"].IsString() ? o["kind"].GetString() : "";
    const std::string which = path + ": marker " + std::to_string(index);
    const Kind* k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& c) { return kind == c.name; });
    if (k == std::end(kKinds)) {
      std::string names;
      for (const Kind& c : kKinds) names += (names.empty() ? "" : ", ") + std::string(c.name);
      *error = which + (kind.empty() ? std::string(" has no \"kind\"") : " has the unknown kind \"" + kind + "\"") +
               " (one of " + names + ")";
      return false;
    }
    void* handle = nullptr;
    Vector2<double> probe;
    impl->fault.clear();
    impl->onlyKeys(o, *k->keys, "");
    // Unknown and repeated keys are refused before add() runs. If add() fails and fault is still
    // empty, the refusal came from the engine call, and the message says so.
    if (!impl->fault.empty() || !impl->add(o, view, kind, handle, probe)) {
      *error = which + " (" + kind + ") " +
               (impl->fault.empty() ? std::string("was refused by the engine") : "is refused: " + impl->fault);
      return false;
    }
    // Recorded only after success, so the destructor removes no handle the engine did not give
    // out.
    impl->markers.push_back({kind, handle, probe});
  }
  std::printf("%zu of %d markers added from %s\n", impl->markers.size(), index, path.c_str());
  return true;
}

void MarkerFile::printScreenPositions(void* view) const {
  int index = 0;
  for (const auto& m : impl->markers) {
    // Counts from 1 in the order of the file, so after a single load() the numbers agree with
    // those in its messages.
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
