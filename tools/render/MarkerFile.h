// The --markers file of qel-render: a JSON list of markers that the tool adds
// to its view through the public marker API before it renders.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qel::tools {

constexpr const char* kMarkerFileHelp =
    "Marker file (--markers FILE): a JSON array of objects, each with \"kind\" one of\n"
    "point, popup, circle, ground, polyline, polygon, mask, route, location, and an\n"
    "optional \"renderOrder\". Places are \"lon\" (-180..180) and \"lat\" (-90..90), WGS84,\n"
    "or \"points\": [[lon, lat], ...]; colours are \"#RRGGBB\" or \"#RRGGBBAA\"; pictures\n"
    "are {\"color\", \"size\" or \"width\" and \"height\"} squares drawn by the tool.\n"
    "A marker of another kind, a key its kind does not take or gives twice, a bad\n"
    "colour or a number out of range refuses the file. Widths are pixels, 0 to 100.\n"
    "Per kind:\n"
    "point lon, lat, text, textColor, icon (text or icon or both); popup lon, lat, image;\n"
    "circle lon, lat, radius (m), fill, stroke, strokeWidth; ground west, south, east,\n"
    "north, image; polyline points, color, width, stroke, strokeWidth, dash [on, off];\n"
    "polygon points, fill, stroke; mask outside, circles [{lon, lat, radius}], polygons\n"
    "[{points, stroke}]; route points, width, color, links [{start, end, congestion}]\n"
    "(required: the line is drawn along its links, each from point index start to end,\n"
    "in route order), turns [{point, code}]; location lon, lat, icon, size, bearing,\n"
    "model (an .obj file with faces, relative to the marker file; icon or model or\n"
    "both).\n";

// The markers of one file, added to a view; they stay until the object goes.
class MarkerFile {
 public:
  MarkerFile();
  ~MarkerFile();
  MarkerFile(const MarkerFile&) = delete;
  MarkerFile& operator=(const MarkerFile&) = delete;

  // Reads the file and adds every marker to the view; false with a message
  // for a file that cannot be read (with the system's reason) or parsed (with
  // the parser's offset), a marker of an unknown kind, a key its kind does not
  // take or that is given twice, a value out of its field's range, a bad
  // colour, a marker that would draw nothing (a route without links, a
  // location without icon or drawable model), or a marker the engine refuses.
  bool load(const std::string& path, void* view, std::string* error);
  // One line per marker: its kind and the screen point of its place.
  void printScreenPositions(void* view) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace qel::tools
