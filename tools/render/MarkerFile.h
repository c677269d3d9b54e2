// The --markers file of qel-render: a JSON list of markers that the tool adds
// to its view through the public marker API before it renders.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qel::tools {

constexpr const char* kMarkerFileHelp =
    "Marker file (--markers FILE): a JSON array of objects, each with \"kind\" one of\n"
    "point, popup, circle, ground, polyline, polygon, mask, route, location. Places are\n"
    "\"lon\"/\"lat\" (WGS84) or \"points\": [[lon, lat], ...]; colours are \"#RRGGBB\" or\n"
    "\"#RRGGBBAA\"; pictures are {\"color\", \"width\", \"height\"} squares drawn by the tool.\n"
    "A marker of another kind, a bad colour or a number out of range refuses the file.\n"
    "Per kind:\n"
    "point text, icon; popup image; circle radius (m), fill, stroke; ground west, south,\n"
    "east, north, image; polyline points, color, width, dash [on, off]; polygon points,\n"
    "fill, stroke; mask outside, circles [{lon, lat, radius}], polygons [{points}];\n"
    "route points, links [{start, end, congestion}], turns [{point, code}]; location\n"
    "icon, size, bearing, model (an OBJ file, relative to the marker file).\n";

// The markers of one file, added to a view; they stay until the object goes.
class MarkerFile {
 public:
  MarkerFile();
  ~MarkerFile();
  MarkerFile(const MarkerFile&) = delete;
  MarkerFile& operator=(const MarkerFile&) = delete;

  // Reads the file and adds every marker to the view; false with a message
  // for a file that cannot be read or parsed, a marker of an unknown kind, a
  // value out of its field's range, a bad colour, or a marker the engine refuses.
  bool load(const std::string& path, void* view, std::string* error);
  // One line per marker: its kind and the screen point of its place.
  void printScreenPositions(void* view) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace qel::tools
