// The demo renderer as a user runs it: options, messages, exit codes and the
// picture it writes of the sample city.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

ToolRun runRender(const std::string& arguments, const std::string& scratch) {
  const std::string log = scratch + "/render.log";
  const std::string command = std::string("EGL_PLATFORM=surfaceless ") + QEL_RENDER_TOOL + " " + arguments + " > " +
                              log + " 2>&1";
  ToolRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

TEST(QelRender, HelpAndBadOptions) {
  test::SampleMapDir scratch;
  ASSERT_TRUE(scratch.ok);
  ToolRun help = runRender("--help", scratch.base);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--map", "--out", "--width", "--height", "--lon", "--lat", "--level", "--rotation",
                             "--tilt", "--timeout", "--quiet", "--help"}) {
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
      {"--map " + scratch.base + "/nowhere", "did not load"},
      // The map cannot have settled for 30 s within half a second.
      {"--map " + scratch.path + " --width 64 --height 64 --quiet 30 --timeout 0.5 --out " + scratch.base + "/t.png",
       "did not finish loading within 0.5 s"},
  };
  for (const auto& c : bad) {
    ToolRun run = runRender(c.arguments, scratch.base);
    EXPECT_NE(run.exitCode, 0) << c.arguments;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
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

}  // namespace
}  // namespace qel
