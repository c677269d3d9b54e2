// The demo renderer as a user runs it: options, messages, exit codes and the
// picture it writes of the sample city.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>
#include <set>
#include <vector>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "api/ApiTestSupport.h"
#include "qel/QELUtilAPI.h"
#include "samplemap/SampleCity.h"
#include "samplemap/SampleStyle.h"

namespace qel {
namespace {

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// Runs qel-render with the arguments, in the folder `cwd` when one is given.
// LeakSanitizer's tracer thread sometimes crashes at the tool's exit under heavy load
// ("Tracer caught signal 11"), after the tool did its work: a crash of the sanitizer,
// not a finding. Such a run is made once more (scripts/run-ctest does the same for
// test programs); a second one counts.
ToolRun runTool(const std::string& tool, const std::string& arguments, const std::string& scratch,
                const std::string& cwd = "") {
  const std::string log = scratch + "/render.log";
  const std::string command = (cwd.empty() ? std::string() : "cd " + cwd + " && ") + "EGL_PLATFORM=surfaceless " +
                              tool + " " + arguments + " > " + log + " 2>&1";
  ToolRun run;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    const bool tracerCrashed = run.output.find("Tracer caught signal") != std::string::npos &&
                               run.output.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
    if (!tracerCrashed) break;
  }
  return run;
}

ToolRun runRender(const std::string& arguments, const std::string& scratch, const std::string& cwd = "") {
  return runTool(QEL_RENDER_TOOL, arguments, scratch, cwd);
}

TEST(QelRender, HelpAndBadOptions) {
  test::SampleMapDir scratch;
  ASSERT_TRUE(scratch.ok);
  ToolRun help = runRender("--help", scratch.base);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--map", "--out", "--width", "--height", "--lon", "--lat", "--level", "--rotation",
                             "--tilt", "--samples", "--timeout", "--quiet", "--verbose", "--help", "Exit codes",
                             "--markers", "Marker file", "(required: the line is drawn along its links"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  const struct {
    std::string arguments;
    const char* message;
  } bad[] = {
      {"", "--map DIR is required"},
      {"--map " + scratch.path + " --width abc", "--width needs a number"},
      {"--map " + scratch.path + " --height 5", "--height needs a number"},
      {"--map " + scratch.path + " --tilt", "--tilt needs a number"},
      {"--map " + scratch.path + " --colour red", "unknown option --colour"},
      {"--map " + scratch.path + " --samples 17", "--samples needs a number from 0 to 16"},
      {"--map " + scratch.path + " --samples 2.5", "take whole numbers"},
      {"--map " + scratch.path + " --level 0x10", "--level needs a number from 0 to 24.999 (got 0x10)"},
      {"--map " + scratch.path + " --out " + scratch.base + "/x.jpg", "--out takes a name ending in .png"},
  };
  for (const auto& c : bad) {
    ToolRun run = runRender(c.arguments, scratch.base);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Every way a render can fail says what is wrong, leaves no picture behind and
// creates nothing for a mistyped map folder.
TEST(QelRender, FailuresSayWhatIsWrong) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const std::string b = map.base;
  auto copyMap = [&](const std::string& name) {
    const std::string to = b + "/" + name;
    EXPECT_EQ(std::system(("cp -r " + map.path + " " + to).c_str()), 0);
    return to;
  };
  ASSERT_EQ(::mkdir((b + "/empty").c_str(), 0755), 0);
  const std::string corrupt = copyMap("corrupt");
  {
    std::ofstream app(corrupt + "/root/config_root/application.conf", std::ios::trunc);
    app << "{\"id\": ";
  }
  const std::string layerless = copyMap("layerless");
  std::ofstream(layerless + "/root/config_root/application.conf", std::ios::trunc) << "{}";
  const std::string half = copyMap("half");
  const std::string db = half + "/offline/layer_10_000000000_city.db";
  struct stat st{};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  ASSERT_EQ(::truncate(db.c_str(), st.st_size / 2), 0);
  // The packaged custom POI layer is no offline database: its chargers would
  // be drawn without the city's database whenever its table loads before the
  // view counts as loaded. Without it, nothing of the city can be drawn.
  EXPECT_EQ(std::system(("rm -r " + half + "/root/database/map_custom").c_str()), 0);
  // The same damage with the chargers' table kept: the picture is not blank,
  // but the city layer is missing from it.
  const std::string halfWithChargers = copyMap("halfWithChargers");
  ASSERT_EQ(::truncate((halfWithChargers + "/offline/layer_10_000000000_city.db").c_str(), st.st_size / 2), 0);
  // A database that is gone (removed by the engine on an earlier run): the
  // chargers and the labels would be drawn over a blank ground.
  const std::string gone = copyMap("gone");
  ASSERT_EQ(std::remove((gone + "/offline/layer_10_000000000_city.db").c_str()), 0);

  // A file under /proc opens but takes no bytes; --out takes it under a PNG's name.
  ASSERT_EQ(::symlink("/proc/version", (b + "/version.png").c_str()), 0);
  const std::string out = b + "/out.png";
  const struct {
    const char* what;
    std::string arguments;
    int exitCode;
    std::vector<std::string> messages;
  } cases[] = {
      {"missing folder", "--map " + b + "/nowhere", 1, {"no map folder at " + b + "/nowhere", "No such file"}},
      {"empty folder", "--map " + b + "/empty", 1, {"holds no map", "application.conf is missing"}},
      {"corrupt configuration",
       "--map " + corrupt,
       1,
       {"does not load (loader code 102", "root/config_root/application.conf is refused: JSON parsing failed"}},
      {"configuration without layers",
       "--map " + layerless,
       1,
       {"does not load (loader code 102", "root/config_root/application.conf is refused: no layers"}},
      {"half a database",
       "--map " + half,
       3,
       {"shows no map data", "layer_10_000000000_city.db of layer 10 is damaged, and the engine removed it"}},
      {"half a database under the chargers",
       "--map " + halfWithChargers,
       3,
       {"nothing written", "layer_10_000000000_city.db of layer 10 is damaged, and the engine removed it"}},
      {"a database is missing",
       "--map " + gone,
       3,
       {"layer_10_000000000_city.db of layer 10 (city) is missing", "write the map again"}},
      {"outside the data",
       "--map " + map.path + " --lon 100 --lat 10",
       3,
       {"shows no map data", "outside the map data at tile level", "layer 10 (city) holds lon 12"}},
      {"--out in a missing folder",
       "--map " + map.path + " --out " + b + "/none/x.png",
       1,
       {"cannot write " + b + "/none/x.png: " + b + "/none: No such file or directory"}},
      {"--out is a folder", "--map " + map.path + " --out " + b, 1, {"cannot write " + b + ": Is a directory"}},
      {"--out takes no bytes",
       "--map " + map.path + " --out /dev/full",
       1,
       {"cannot write /dev/full: No space left on device"}},
      {"--out under /proc",
       "--map " + map.path + " --out " + b + "/version.png",
       1,
       {"cannot write " + b + "/version.png: "}},
  };
  for (const auto& c : cases) {
    std::remove(out.c_str());
    const std::string arguments = c.arguments.find("--out") == std::string::npos ? c.arguments + " --out " + out
                                                                                  : c.arguments;
    ToolRun run = runRender(arguments + " --width 64 --height 64", b);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.output;
    for (const auto& m : c.messages) EXPECT_NE(run.output.find(m), std::string::npos) << c.what << ": " << m << "\n" << run.output;
    EXPECT_EQ(run.output.find("wrote "), std::string::npos) << c.what;
    // An unwritable --out is found before the engine starts.
    if (c.arguments.find("--out") != std::string::npos) {
      EXPECT_EQ(run.output.find("engine started"), std::string::npos) << c.what;
    }
    EXPECT_FALSE(exists(out)) << c.what;
  }
  EXPECT_FALSE(exists(b + "/nowhere"));
  EXPECT_FALSE(exists(b + "/empty/root"));
}

// qel-sample-map names the system's reason when it cannot write, and says so
// when the folder it writes into already holds files.
TEST(QelSampleMap, SaysWhyItCannotWriteAndWhenTheFolderHoldsFiles) {
  test::SampleMapDir scratch;
  ASSERT_TRUE(scratch.ok);
  const std::string b = scratch.base;
  std::ofstream(b + "/plain") << "a file";
  ASSERT_EQ(::mkdir((b + "/filled").c_str(), 0755), 0);
  std::ofstream(b + "/filled/notes.txt") << "kept";
  const struct {
    std::string folder;
    int exitCode;
    std::string message;  // empty: no note
  } cases[] = {
      {b + "/plain/map", 1, "cannot make the folder " + b + "/plain/map: Not a directory"},
      {b + "/filled", 0, "note: " + b + "/filled already holds files"},
      {b + "/new/map", 0, ""},
  };
  for (const auto& c : cases) {
    ToolRun run = runTool(QEL_SAMPLE_MAP_TOOL, c.folder, b);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.folder << "\n" << run.output;
    if (c.message.empty()) {
      EXPECT_EQ(run.output.find("note:"), std::string::npos) << c.folder << "\n" << run.output;
    } else {
      EXPECT_NE(run.output.find(c.message), std::string::npos) << c.folder << "\n" << run.output;
    }
  }
  EXPECT_TRUE(exists(b + "/filled/notes.txt"));
}

// The output names the level, rotation and tilt the engine applied and notes
// where they differ from what was asked.
TEST(QelRender, PrintsWhatTheEngineApplied) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  // Labels and landmarks fade in, so the view settles after some frames (more
  // of them when the whole suite loads the machine).
  const std::string out = " --width 64 --height 64 --timeout 10 --out " + map.base + "/a.png";
  ToolRun asked = runRender("--map " + map.path + " --level 17 --rotation 30 --tilt 20" + out, map.base);
  ASSERT_EQ(asked.exitCode, 0) << asked.output;
  EXPECT_NE(asked.output.find("level 17.000, rotation 30.0, tilt 20.0"), std::string::npos) << asked.output;
  EXPECT_EQ(asked.output.find("note:"), std::string::npos) << asked.output;

  // The driver offers multisampled surfaces of some sample counts only.
  ToolRun clamped = runRender("--map " + map.path + " --level 22 --tilt 85 --samples 3" + out, map.base);
  ASSERT_EQ(clamped.exitCode, 0) << clamped.output;
  EXPECT_NE(clamped.output.find("level 19.000"), std::string::npos) << clamped.output;
  EXPECT_NE(clamped.output.find("note: asked for level 22.000, tilt 85.0"), std::string::npos) << clamped.output;
  EXPECT_EQ(clamped.output.find("tilt 85.0\n"), std::string::npos) << clamped.output;
  int samples = 0;
  const size_t multisampling = clamped.output.find("multisampling: ");
  if (multisampling != std::string::npos) {
    std::sscanf(clamped.output.c_str() + multisampling, "multisampling: %d samples per pixel", &samples);
  }
  if (samples != 0 && samples != 3) {
    EXPECT_NE(clamped.output.find("note: asked for 3 samples per pixel; the driver's nearest surface has " +
                                  std::to_string(samples)),
              std::string::npos)
        << clamped.output;
  }
}

// Engine lines that repeat with other numbers are shown once and counted at
// the end; --verbose shows every one.
TEST(QelRender, RepeatedLogLinesAreSummarised) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const std::string outside = "--map " + map.path + " --lon 100 --lat 10 --width 64 --height 64 --out " + map.base + "/o.png";
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  ToolRun quiet = runRender(outside, map.base);
  EXPECT_EQ(count(quiet.output, "E/TileStreaming: error=7"), 2u) << quiet.output;  // the first, and its summary
  EXPECT_NE(quiet.output.find("lines that repeated"), std::string::npos) << quiet.output;
  EXPECT_NE(quiet.output.find(" x  E/TileStreaming: error=7 layer=10"), std::string::npos) << quiet.output;
  EXPECT_NE(quiet.output.find("error 7: the tile lies outside the layer's extent"), std::string::npos) << quiet.output;
  ToolRun verbose = runRender(outside + " --verbose", map.base);
  EXPECT_GT(count(verbose.output, "E/TileStreaming: error=7"), 2u) << verbose.output;
  EXPECT_EQ(verbose.output.find("lines that repeated"), std::string::npos) << verbose.output;
}

// With multisampling the edges of a diagonal road blend into their
// surroundings; without it they are staircases of a few colours.
TEST(QelRender, MultisamplingSmoothsEdges) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const tools::CityProbes probes = tools::makeSampleCity().probes;
  double lon = 0, lat = 0;
  QELMap_Util_MetersToLonLat((probes.diagonalFrom.x + probes.diagonalTo.x) / 2,
                             (probes.diagonalFrom.y + probes.diagonalTo.y) / 2, lon, lat);
  char position[96];
  std::snprintf(position, sizeof(position), " --lon %.8f --lat %.8f", lon, lat);
  const struct {
    int samples;
    bool smooth;
  } cases[] = {{4, true}, {0, false}};
  for (const auto& c : cases) {
    const std::string out = map.base + "/diagonal" + std::to_string(c.samples) + ".png";
    ToolRun run = runRender("--map " + map.path + " --out " + out + " --width 96 --height 96 --level 17 --samples " +
                                std::to_string(c.samples) + position,
                            map.base);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    test::Picture picture;
    ASSERT_TRUE(test::readPng(out, &picture));
    // The diagonal runs through the centre from the lower left to the upper right:
    // the colours in a band along it are those of its body, its casing, its edges.
    std::set<std::array<int, 4>> colours;
    for (int y = 8; y < 88; ++y) {
      const int x0 = 48 + (48 - y);
      for (int x = x0 - 10; x <= x0 + 10; ++x) {
        if (x >= 0 && x < 96) colours.insert(picture.at(x, y));
      }
    }
    if (c.smooth) {
      EXPECT_GT(colours.size(), 16u) << out;
    } else {
      EXPECT_LE(colours.size(), 16u) << out;
    }
  }
}

TEST(QelRender, DrawsTheSampleCity) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const tools::CityProbes probes = tools::makeSampleCity().probes;
  const tools::Rgb water = tools::areaColour(tools::kStackWater), park = tools::areaColour(tools::kStackPark);
  const struct {
    const char* what;
    tools::Pt at;
    tools::Rgb colour;
  } views[] = {
      {"river", probes.river, water},
      {"park", probes.park, park},
  };
  for (const auto& v : views) {
    double lon = 0, lat = 0;
    QELMap_Util_MetersToLonLat(v.at.x, v.at.y, lon, lat);
    const std::string out = map.base + "/" + v.what + ".png";
    char position[96];
    std::snprintf(position, sizeof(position), " --lon %.8f --lat %.8f", lon, lat);
    ToolRun run = runRender("--map " + map.path + " --out " + out + " --width 160 --height 120 --level 18 --quiet 2" + position,
                        map.base);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : {"engine started in", "first frame in", "map loaded in", "one frame in", "wrote "}) {
      EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
    test::Picture picture;
    ASSERT_TRUE(test::readPng(out, &picture)) << out;
    ASSERT_EQ(picture.width, 160);
    ASSERT_EQ(picture.height, 120);
    // The centre of the picture and a point near it show the area under the centre.
    for (const auto& p : {std::make_pair(80, 60), std::make_pair(77, 57)}) {
      auto c = picture.at(p.first, p.second);
      EXPECT_TRUE(test::near(c, v.colour.r, v.colour.g, v.colour.b))
          << v.what << " at " << p.first << "," << p.second << ": " << c[0] << "," << c[1] << "," << c[2];
    }
  }
}

// The sample marker file: every marker is added and drawn where the tool
// reports it.
TEST(QelRender, DrawsTheSampleMarkers) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const std::string out = map.base + "/markers.png";
  ToolRun run = runRender("--map " + map.path + " --out " + out + " --markers " + QEL_SAMPLE_MARKERS, map.base);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The sample map's data agrees with its styles: the default view logs no assertion.
  EXPECT_EQ(run.output.find("QEL_ASSERT("), std::string::npos) << run.output;
  test::Picture picture;
  ASSERT_TRUE(test::readPng(out, &picture)) << out;
  struct Expected {
    std::array<int, 3> colour;
    bool dark;  // the location marker's model is drawn unlit-dark: any dark pixel
  };
  const std::map<std::string, Expected> colours = {
      {"point", {{255, 128, 0}, false}},  {"popup", {{192, 0, 192}, false}},   {"circle", {{32, 96, 255}, false}},
      {"ground", {{255, 224, 0}, false}}, {"polyline", {{224, 0, 0}, false}},  {"polygon", {{0, 176, 80}, false}},
      {"location", {{0, 0, 0}, true}},    {"route", {{250, 200, 0}, false}},
  };
  std::set<std::string> drawn;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    char kind[32] = {};
    int index = 0, x = 0, y = 0;
    if (std::sscanf(line.c_str(), "marker %d %31s at %d,%d", &index, kind, &x, &y) != 4) continue;
    drawn.insert(kind);
    auto expected = colours.find(kind);
    if (expected == colours.end()) continue;  // the mask covers the whole picture
    // Icons and labels sit around their anchor: look in a small box.
    bool found = false;
    for (int dy = -24; dy <= 24 && !found; ++dy) {
      for (int dx = -24; dx <= 24 && !found; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
        const auto c = picture.at(px, py);
        const auto& e = expected->second;
        found = e.dark ? c[0] < 90 && c[1] < 90 && c[2] < 90 : test::near(c, e.colour[0], e.colour[1], e.colour[2], 40);
      }
    }
    EXPECT_TRUE(found) << kind << " not drawn near " << x << "," << y;
  }
  for (const char* kind : {"point", "popup", "circle", "ground", "polyline", "polygon", "route", "location", "mask"}) {
    EXPECT_EQ(drawn.count(kind), 1u) << kind << "\n" << run.output;
  }
  // The point marker's 28-pixel icon sits on its place and its text below it:
  // no text pixel inside the icon, text pixels under it.
  const size_t at = run.output.find("marker 1 point at ");
  ASSERT_NE(at, std::string::npos) << run.output;
  int px = 0, py = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "marker 1 point at %d,%d", &px, &py), 2);
  auto ink = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(picture.height - 1, y1); ++y) {
      for (int x = std::max(0, x0); x <= std::min(picture.width - 1, x1); ++x) {
        const auto c = picture.at(x, y);
        n += c[0] < 80 && c[1] < 80 && c[2] < 80;
      }
    }
    return n;
  };
  EXPECT_TRUE(test::near(picture.at(px, py), 255, 128, 0, 40)) << "the icon covers its place";
  EXPECT_TRUE(test::near(picture.at(px, py - 11), 255, 128, 0, 40)) << "the icon's upper part";
  EXPECT_EQ(ink(px - 12, py - 12, px + 12, py + 12), 0) << "text inside the icon";
  EXPECT_GT(ink(px - 40, py + 15, px + 40, py + 40), 20) << "text under the icon";
}

// A marker file with a marker the tool cannot add as written is refused
// whole, with the marker and the reason, before anything is rendered.
TEST(QelRender, MarkerFilesWithBadMarkersAreRefused) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const std::string place = R"("lon": 126.98, "lat": 37.566)";
  const std::string route = R"({"kind": "route", "points": [[126.97, 37.56], [126.98, 37.56]], )";
  const struct {
    std::string marker;
    std::string message;
  } cases[] = {
      {R"({"kind": "star", )" + place + "}", "marker 2 has the unknown kind \"star\""},
      {"{" + place + "}", "marker 2 has no \"kind\""},
      {R"({"kind": "circle", "fill": "#zz", )" + place + "}",
       "\"fill\" must be a colour #RRGGBB or #RRGGBBAA (got \"#zz\")"},
      {R"({"kind": "circle", "stroke": "#12345", )" + place + "}", "\"stroke\" must be a colour"},
      {R"({"kind": "circle", "renderOrder": 3e9, )" + place + "}",
       "\"renderOrder\" must be a whole number from -2147483648 to 2147483647"},
      {R"({"kind": "circle", "radius": 1e300, )" + place + "}", "\"radius\" must be a number from 0 to"},
      {R"({"kind": "point", "icon": {"size": 5000}, )" + place + "}", "\"size\" must be a whole number from 1 to 1024"},
      {R"({"kind": "polyline", "points": [[126.97, 37.56], [126.98, 37.56]], "dash": [16, 300]})",
       "\"dash\" must list up to 4 whole numbers from 0 to 255"},
      {route + R"("links": [{"start": 0, "end": 1, "congestion": 70000}]})",
       "\"congestion\" must be a whole number from 0 to 65535"},
      {route + R"("links": [{"start": -1, "end": 1}]})", "\"start\" must be a whole number from 0 to"},
      {route + R"("links": [{"start": 0, "end": 1e10}]})", "\"end\" must be a whole number from 0 to"},
      {route + R"("turns": [{"point": 1, "code": 1.5}]})", "\"code\" must be a whole number from 0 to 65535"},
      {R"({"kind": "circle"})", "(circle) is refused: it needs a place: \"lon\" and \"lat\""},
      // Keys the kind does not take, at the top and inside the marker's objects.
      {R"({"kind": "point", "text": "A", "colour": "#ff0000", )" + place + "}",
       "(point) is refused: unknown key \"colour\" (it takes kind, renderOrder, lon, lat, text, textColor, icon)"},
      {R"({"kind": "point", "icon": {"colour": "#ff0000"}, )" + place + "}",
       "unknown key \"colour\" in \"icon\" (it takes color, size, width, height)"},
      {R"({"kind": "mask", "circles": [{"lon": 126.98, "lat": 37.566, "radus": 50}]})",
       "unknown key \"radus\" in \"circles\""},
      {route + R"("turns": [{"point": 1, "code": 2, "angle": 90}]})", "unknown key \"angle\" in \"turns\""},
      // Places outside the globe.
      {R"({"kind": "circle", "lon": 126.98, "lat": 100})", "\"lat\" must be a number from -90 to 90"},
      {R"({"kind": "location", "lon": -180.5, "lat": 37.566})", "\"lon\" must be a number from -180 to 180"},
      {R"({"kind": "polyline", "points": [[126.97, 95], [126.98, 37.56]]})",
       "\"points\" must list [lon, lat] pairs, lon from -180 to 180 and lat from -90 to 90"},
      {R"({"kind": "polygon", "points": [[126.97, 37.56], [126.98, 37.56]]})",
       "\"points\" must list from 3 to 65535 [lon, lat] pairs (got 2)"},
      {R"({"kind": "point", )" + place + "}", "(point) is refused: a point marker needs a \"text\" or an \"icon\""},
      // Markers that would draw nothing.
      {route + R"("links": [{"start": 0, "end": 7, "congestion": 2}]})",
       "(route) is refused: \"end\" must be a whole number from 0 to 1 (an index into its 2 points)"},
      {route + R"("links": [{"start": 1, "end": 0}]})", "a link's \"end\" must not come before its \"start\""},
      {route + R"("width": 10, "color": "#00ff00"})", "(route) is refused: it needs \"links\""},
      {route + R"("links": [{"start": 0, "end": 1}], "turns": [{"point": 2}]})",
       "\"point\" must be a whole number from 0 to 1"},
      {R"({"kind": "location", "model": "missing.obj", )" + place + "}",
       "(location) is refused: \"model\" cannot be read: " + map.base + "/missing.obj: No such file or directory"},
      {R"({"kind": "location", "model": "notes.txt", )" + place + "}",
       "\"model\" must name an OBJ file ending in .obj"},
      {R"({"kind": "location", "model": "notes.obj", )" + place + "}",
       "\"model\" " + map.base + "/notes.obj is no OBJ model: it has no faces to draw"},
      {R"({"kind": "location", "size": 48, )" + place + "}", "a location marker needs an \"icon\" or a \"model\""},
      {R"({"kind": "polyline", "points": [[126.97, 37.56], [126.98, 37.56]], "width": 100000})",
       "(polyline) is refused: \"width\" must be a number from 0 to 100"},
      {route + R"("links": [{"start": 0, "end": 1}], "width": 1e6})", "\"width\" must be a number from 0 to 100"},
      // A key given twice, at the top and inside the marker's objects.
      {R"({"kind": "circle", "lon": 126.98, "lat": 37.56, "lat": 99})",
       "(circle) is refused: the key \"lat\" is given twice"},
      {route + R"("links": [{"start": 0, "end": 1, "end": 0}]})", "the key \"end\" is given twice in \"links\""},
  };
  // Text that is no OBJ model, under a name that reads as one and one that does not.
  std::ofstream(map.base + "/notes.obj") << "a note, not a model\n";
  std::ofstream(map.base + "/notes.txt") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const std::string file = map.base + "/bad.json";
  for (const auto& c : cases) {
    {
      std::ofstream out(file, std::ios::trunc);
      out << "[{\"kind\": \"circle\", " << place << "}, " << c.marker << "]";
    }
    ToolRun run = runRender("--map " + map.path + " --width 64 --height 64 --out " + map.base + "/m.png --markers " + file,
                            map.base);
    EXPECT_EQ(run.exitCode, 1) << c.marker << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.marker << "\n" << run.output;
    EXPECT_NE(run.output.find(file + ": marker 2"), std::string::npos) << c.marker << "\n" << run.output;
    EXPECT_FALSE(exists(map.base + "/m.png")) << c.marker;
  }
}

// A marker file that cannot be read or parsed is refused with the system's
// reason or the parser's place.
TEST(QelRender, UnreadableMarkerFilesSayWhy) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const struct {
    const char* name;
    const char* contents;  // null: no such file; "/": a folder
    const char* message;
  } cases[] = {
      {"missing.json", nullptr, "cannot read {}: No such file or directory"},
      {"folder.json", "/", "cannot read {}: Is a directory"},
      {"cut.json", R"([{"kind": "circle",])", "{} is not valid JSON: Missing a name for object member. (at byte 19)"},
      {"object.json", R"({"kind": "circle"})", "{} is not a JSON array of markers"},
  };
  for (const auto& c : cases) {
    const std::string file = map.base + "/" + c.name;
    if (c.contents != nullptr && std::string(c.contents) == "/") {
      ASSERT_EQ(mkdir(file.c_str(), 0755), 0) << file;
    } else if (c.contents != nullptr) {
      std::ofstream(file, std::ios::trunc) << c.contents;
    }
    std::string message = c.message;
    message.replace(message.find("{}"), 2, file);
    ToolRun run = runRender(
        "--map " + map.path + " --width 64 --height 64 --out " + map.base + "/m.png --markers " + file, map.base);
    EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(message), std::string::npos) << message << "\n" << run.output;
    EXPECT_FALSE(exists(map.base + "/m.png")) << c.name;
  }
}

// Over the region (level 12) the map names the town, the river and the sea,
// draws the river with some width, and shows no charging stations (they
// belong to the levels of the POIs).
TEST(QelRender, RegionLevelsShowPlaceNames) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const std::string out = map.base + "/region.png";
  ToolRun run = runRender("--map " + map.path + " --out " + out + " --width 400 --height 300 --level 12", map.base);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  test::Picture picture;
  ASSERT_TRUE(test::readPng(out, &picture)) << out;
  int ink = 0, chargers = 0, water = 0;
  const tools::Rgb w = tools::areaColour(tools::kStackWater);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const auto c = picture.at(x, y);
      // The place names' grey text around the town in the middle.
      if (std::abs(x - 200) < 60 && std::abs(y - 150) < 30) ink += test::near(c, 0x40, 0x40, 0x48, 40);
      chargers += test::near(c, 250, 200, 0, 30);
      // The river north-west of the town.
      if (x < 200 && y < 140) water += test::near(c, w.r, w.g, w.b, 12);
    }
  }
  EXPECT_GT(ink, 40) << "the town's name";
  EXPECT_EQ(chargers, 0) << "charging stations at level 12";
  EXPECT_GT(water, 150) << "the river";
}

// Each picture of the README is what the demo draws now: the same view
// rendered again differs from it in almost no pixel.
TEST(QelRender, ReadmePicturesAreWhatTheDemoDraws) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const std::string source = QEL_SOURCE_DIR;
  std::ifstream list(source + "/docs/pictures.list");
  ASSERT_TRUE(list) << source << "/docs/pictures.list";
  std::string line;
  int pictures = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++pictures;
    const std::string file = line.substr(0, line.find(' '));
    const std::string options = line.substr(file.size());
    const std::string out = map.base + "/" + file;
    test::Picture shown;
    ASSERT_TRUE(test::readPng(source + "/docs/" + file, &shown)) << file;
    // Edges may blend a little differently from build to build, and on a
    // loaded machine the labels of a crowded street may settle in another
    // order (a second render then decides); a moved road, a missing layer, a
    // changed colour or a stale picture differs in far more pixels.
    const size_t allowed = static_cast<size_t>(shown.width) * shown.height * 6 / 1000;
    size_t differing = SIZE_MAX;
    for (int attempt = 0; attempt < 2 && differing > allowed; ++attempt) {
      // Relative paths in the options are the repository's. A loaded machine
      // may pause the loading for longer than the default quiet time.
      ToolRun run = runRender("--map " + map.path + " --out " + out + options + " --quiet 2", map.base, source);
      ASSERT_EQ(run.exitCode, 0) << file << "\n" << run.output;
      test::Picture drawn;
      ASSERT_TRUE(test::readPng(out, &drawn)) << out;
      ASSERT_EQ(drawn.width, shown.width) << file;
      ASSERT_EQ(drawn.height, shown.height) << file;
      size_t n = 0;
      for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
          const auto a = drawn.at(x, y), b = shown.at(x, y);
          n += !test::near(a, b[0], b[1], b[2], 24);
        }
      }
      differing = std::min(differing, n);
    }
    const std::string kept = std::string(QEL_TEST_OUTPUT_DIR) + "/QelRender_Readme_" + file;
    EXPECT_LE(differing, allowed) << "docs/" << file << " is not what the demo draws now (" << differing
                                  << " pixels differ; see " << kept << "): run scripts/sample-picture";
    if (differing > allowed) std::system(("cp " + out + " " + kept).c_str());
  }
  EXPECT_EQ(pictures, 3);
}

TEST(QelRender, DrawsTheFerryLineDashed) {
  test::SampleMapDir map;
  ASSERT_TRUE(map.ok);
  const tools::Pt at = tools::makeSampleCity().probes.ferry;
  double lon = 0, lat = 0;
  QELMap_Util_MetersToLonLat(at.x, at.y, lon, lat);
  const std::string out = map.base + "/ferry.png";
  char position[96];
  std::snprintf(position, sizeof(position), " --lon %.8f --lat %.8f", lon, lat);
  ToolRun run = runRender("--map " + map.path + " --out " + out + " --width 160 --height 120 --level 18 --quiet 2" + position,
                          map.base);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  test::Picture picture;
  ASSERT_TRUE(test::readPng(out, &picture)) << out;
  // Down the line through the centre (the column of the three round the
  // centre that it covers best): dark blue dashes and white gaps take turns.
  std::string runs;
  size_t best = 0;
  for (int x = 78; x <= 82; ++x) {
    std::string column;
    size_t onLine = 0;
    for (int y = 0; y < picture.height; ++y) {
      const auto c = picture.at(x, y);
      const char k = test::near(c, 0x1d, 0x4f, 0x91, 24) ? 'o' : test::near(c, 255, 255, 255, 24) ? 'x' : '.';
      // Edge pixels between a dash and a gap blend the two: skipped.
      if (k == '.') continue;
      ++onLine;
      if (column.empty() || column.back() != k) column += k;
    }
    if (onLine > best) best = onLine, runs = column;
  }
  EXPECT_GT(best, size_t(picture.height) * 3 / 4) << runs;
  EXPECT_GE(runs.size(), 10u) << "dashes and gaps alternate: " << runs;
  const tools::Rgb water = tools::areaColour(tools::kStackWater);
  EXPECT_TRUE(test::near(picture.at(100, 60), water.r, water.g, water.b)) << "sea beside the ferry line";
}

}  // namespace
}  // namespace qel
