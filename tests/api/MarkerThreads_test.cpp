// Marker handles across threads on a drawn view of the sample city: four host
// threads add, change and remove markers of every kind while the view draws,
// and a fifth thread destroys the view at a moment chosen by the seed. A
// call either reaches a live marker or answers false; after the destroy every
// setter answers false. Run under AddressSanitizer and ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/SampleCityView.h"
#include "qel/QELAPI.h"
#include "qel/QELMarkerAPI.h"

namespace qel {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kCentreX = 14135678.0;
constexpr double kCentreY = 4518253.0;

// An opaque square image whose pixels live as long as the test.
struct SmallImage {
  explicit SmallImage(uint16_t side = 4) : bytes(size_t(side) * side * 4, 0) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = 200;
      bytes[i + 3] = 255;
    }
    image.width = side;
    image.height = side;
    image.stride = side * 4u;
    image.pixels = bytes.data();
    image.size = static_cast<uint32_t>(bytes.size());
  }
  std::vector<uint8_t> bytes;
  Image image;
};

// One marker call on a handle, with values drawn from the thread's generator.
using Setter = std::function<bool(void*, std::mt19937&)>;

Vector2<double> near(std::mt19937& rng) {
  std::uniform_real_distribution<double> d(-150.0, 150.0);
  return {kCentreX + d(rng), kCentreY + d(rng)};
}

// Setters of every kind and the generic ones. After the view has gone each
// of them must answer false whatever the handle's kind.
std::vector<Setter> setters(const SmallImage& picture, const SmallImage& large) {
  const Image* image = &picture.image;
  // Copying this one keeps the call inside the marker for a while.
  const Image* largeImage = &large.image;
  return {
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetVisible(h, r() % 4 != 0); },
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetTouchable(h, r() % 2 == 0); },
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetViewLevel(h, 5 + r() % 3, 17); },
      // The two that file the marker again, weighted up: they reach the manager itself.
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetRenderOrder(h, static_cast<int>(r() % 9)); },
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetShowPriority(h, static_cast<float>(r() % 100)); },
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetRenderOrder(h, static_cast<int>(r() % 9)); },
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetShowPriority(h, static_cast<float>(r() % 100)); },
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetRenderOrder(h, static_cast<int>(r() % 9)); },
      [](void* h, std::mt19937& r) { return QELMap_Marker_SetShowPriority(h, static_cast<float>(r() % 100)); },
      [](void* h, std::mt19937&) {
        unsigned int id = 0;
        return QELMap_Marker_GetID(h, id);
      },
      [](void* h, std::mt19937&) {
        Rect<float> rect;
        QELMap_Marker_GetScreenRect(h, rect);
        unsigned int id = 0;
        return QELMap_Marker_GetID(h, id);
      },
      [](void* h, std::mt19937& r) { return QELMap_MarkerPoint_SetPosition(h, near(r)); },
      [](void* h, std::mt19937& r) {
        const std::string text = "m" + std::to_string(r() % 1000);
        return QELMap_MarkerPoint_SetText(h, text.c_str(), static_cast<unsigned int>(text.size()));
      },
      [](void* h, std::mt19937& r) { return QELMap_MarkerPoint_SetFontSize(h, 10.0f + static_cast<float>(r() % 8)); },
      [](void* h, std::mt19937& r) { return QELMap_MarkerPopup_SetPosition(h, near(r)); },
      [](void* h, std::mt19937& r) { return QELMap_MarkerPopup_SetAlpha(h, static_cast<float>(r() % 10) / 10.0f); },
      [image](void* h, std::mt19937& r) {
        return QELMap_MarkerPopup_SetViewImage(h, image, "shared-" + std::to_string(r() % 3));
      },
      [largeImage](void* h, std::mt19937& r) {
        return QELMap_MarkerPopup_SetViewImage(h, largeImage, "large-" + std::to_string(r() % 1000));
      },
      [](void* h, std::mt19937& r) { return QELMap_MarkerCircle_SetRadius(h, 5.0f + static_cast<float>(r() % 40)); },
      [](void* h, std::mt19937& r) { return QELMap_MarkerCircle_SetPosition(h, near(r)); },
      [](void* h, std::mt19937& r) {
        const Vector2<double> c = near(r);
        const Vector2<double> corners[2] = {c, {c.x + 30.0, c.y + 30.0}};
        return QELMap_MarkerGround_SetBounds(h, corners);
      },
      [](void* h, std::mt19937& r) { return QELMap_MarkerLocation_SetPosition(h, near(r)); },
      [](void* h, std::mt19937& r) { return QELMap_MarkerLocation_SetBearing(h, static_cast<float>(r() % 360)); },
      [](void* h, std::mt19937& r) {
        const Vector2<double> a = near(r), b = near(r);
        const Vector2<double> points[2] = {a, b};
        return QELMap_MarkerPolyline_SetPoints(h, points, 2);
      },
      [](void* h, std::mt19937& r) { return QELMap_MarkerPolyline_SetLineWidth(h, 1.0f + static_cast<float>(r() % 6)); },
      [](void* h, std::mt19937& r) {
        const Vector2<double> a = near(r);
        const Vector2<double> points[3] = {a, {a.x + 40.0, a.y}, {a.x, a.y + 40.0}};
        return QELMap_MarkerPolygon_SetPoints(h, points, 3);
      },
      [](void* h, std::mt19937& r) { return QELMap_MarkerRouteLine_ShowTraffic(h, r() % 2 == 0); },
      [](void* h, std::mt19937& r) {
        const Color<unsigned char> c{static_cast<unsigned char>(r() % 256), 0, 0, 128};
        return QELMap_MarkerMask_SetOutsideColor(h, c);
      },
      [](void* h, std::mt19937& r) {
        return QELMap_MarkerMaskCircle_SetRadius(h, "disc", 5.0f + static_cast<float>(r() % 20));
      },
  };
}

// Adds a marker of kind `kind` (0 to 8) near the centre; null when refused.
void* addMarker(void* view, int kind, std::mt19937& rng, const SmallImage& picture) {
  void* h = nullptr;
  const Vector2<double> at = near(rng);
  switch (kind) {
    case 0: {
      QELMarkerPointOptions o;
      o.renderType = POINT_MARKER_RENDER_ICON_AND_TEXT;
      o.text = "marker";
      o.icon = &picture.image;
      o.iconWidth = o.iconHeight = 12.0f;
      o.position = at;
      o.overlapTestEnabled = rng() % 2 == 0;
      QELMap_Marker_AddPoint(view, o, h);
      break;
    }
    case 1: {
      QELMarkerPopupOptions o;
      o.viewImage = &picture.image;
      o.viewDisplayWidth = o.viewDisplayHeight = 16.0f;
      o.position = at;
      o.overlapTestEnabled = true;
      QELMap_Marker_AddPopup(view, o, h);
      break;
    }
    case 2: {
      QELMarkerCircleOptions o;
      o.position = at;
      o.radius = 20.0f;
      o.visibleRadius = true;
      o.fillColor = {0, 0, 255, 128};
      QELMap_Marker_AddCircle(view, o, h);
      break;
    }
    case 3: {
      QELMarkerGroundOptions o;
      o.bounds[0] = at;
      o.bounds[1] = {at.x + 30.0, at.y + 30.0};
      o.image = &picture.image;
      QELMap_Marker_AddGround(view, o, h);
      break;
    }
    case 4: {
      QELMarkerLocationOptions o;
      o.position = at;
      o.icon = &picture.image;
      o.iconWidth = o.iconHeight = 12.0f;
      QELMap_Marker_AddLocation(view, o, h);
      break;
    }
    case 5: {
      const Vector2<double> points[2] = {at, {at.x + 60.0, at.y + 10.0}};
      QELMarkerPolylineOptions o;
      o.points = points;
      o.pointCount = 2;
      o.lineWidth = 3.0f;
      QELMap_Marker_AddPolyline(view, o, h);
      break;
    }
    case 6: {
      const Vector2<double> points[3] = {at, {at.x + 50.0, at.y}, {at.x + 50.0, at.y + 50.0}};
      const QELRouteLink links[1] = {{0, 2, 77, 3}};
      QELMarkerRouteLineOptions o;
      o.routeData = {points, 3, links, 1, nullptr, 0, 0};
      QELMap_Marker_AddRouteLine(view, o, h);
      break;
    }
    case 7: {
      const Vector2<double> points[3] = {at, {at.x + 40.0, at.y}, {at.x, at.y + 40.0}};
      QELMarkerPolygonOptions o;
      o.points = points;
      o.pointCount = 3;
      QELMap_Marker_AddPolygon(view, o, h);
      break;
    }
    default: {
      QELMaskCircleOptions disc("disc");
      disc.center = at;
      disc.radius = 15.0f;
      QELMarkerMaskOptions o;
      o.masks = {&disc};
      QELMap_Marker_AddMask(view, o, h);
      break;
    }
  }
  return h;
}

class MarkerThreads : public test::SampleCityView, public ::testing::WithParamInterface<uint32_t> {
 protected:
  MarkerThreads() : SampleCityView(kWidth, kHeight) {}

  void SetUp() override {
    ASSERT_TRUE(map_.ok) << "qel-sample-map failed";
    ASSERT_NO_FATAL_FAILURE(startEngineWithView(16, kCentreX, kCentreY));
  }
};

TEST_P(MarkerThreads, ViewDestroyedWhileHostThreadsChangeMarkers) {
  const uint32_t seed = GetParam();
  // The map's style and tiles are in before the markers come.
  renderUntilSettled();
  const SmallImage picture;
  const SmallImage large(256);
  const std::vector<Setter> calls = setters(picture, large);

  // Adds need the view handle, so they and the frames hold the gate; the
  // marker calls hold only their handles.
  std::mutex gate;
  std::atomic<bool> destroyed{false};
  std::atomic<int> lateAnswers{0};
  std::atomic<int> adds{0};
  std::atomic<int> boxes{0};
  std::vector<std::vector<void*>> kept(8);

  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t) {
    hosts.emplace_back([&, t] {
      std::mt19937 rng(seed * 31 + static_cast<uint32_t>(t));
      std::vector<void*>& mine = kept[t];
      std::vector<void*>& quiet = kept[4 + t];
      {
        // One point marker without the overlap test is drawn whatever the others
        // do: with hundreds of markers crowding the centre, every quiet marker
        // that takes the test could give way for good, and no box would come.
        std::lock_guard<std::mutex> lock(gate);
        QELMarkerPointOptions o;
        o.renderType = POINT_MARKER_RENDER_ICON_AND_TEXT;
        o.text = "always";
        o.icon = &picture.image;
        o.iconWidth = o.iconHeight = 12.0f;
        o.position = near(rng);
        o.overlapTestEnabled = false;
        void* h = nullptr;
        if (QELMap_Marker_AddPoint(view_, o, h) && h) {
          quiet.push_back(h);
          adds.fetch_add(1);
        }
      }
      int afterDestroy = 0;
      while (afterDestroy < 300) {
        const bool gone = destroyed.load();
        if (gone) ++afterDestroy;
        const uint32_t op = rng() % 10;
        if (op < 2 && !gone && mine.size() < 150) {
          // Never waits for the destroy: the other calls go on meanwhile.
          std::unique_lock<std::mutex> lock(gate, std::try_to_lock);
          if (!lock.owns_lock() || destroyed.load()) continue;
          if (void* h = addMarker(view_, static_cast<int>(rng() % 9), rng, picture)) {
            // A few markers per thread stay as they are, so that frames lay
            // them out while their boxes are read.
            (quiet.size() < 6 ? quiet : mine).push_back(h);
            adds.fetch_add(1);
          }
        } else if (op == 3 && !quiet.empty()) {
          Rect<float> rect;
          if (QELMap_Marker_GetScreenRect(quiet[rng() % quiet.size()], rect)) {
            boxes.fetch_add(1);
            if (gone) lateAnswers.fetch_add(1);
          }
        } else if (op == 2 && !mine.empty()) {
          const size_t i = rng() % mine.size();
          EXPECT_TRUE(QELMap_Marker_Remove(mine[i]));
          mine[i] = mine.back();
          mine.pop_back();
        } else if (!mine.empty()) {
          void* h = mine[rng() % mine.size()];
          const bool answered = calls[rng() % calls.size()](h, rng);
          if (gone && answered) lateAnswers.fetch_add(1);
        }
      }
    });
  }

  // Markers have render objects from the first frames on: the destroy comes
  // after a few of them, once a host thread has read a drawn marker's box (a
  // busy machine may take a while to get there), and after a short random wait.
  std::atomic<int> framesDrawn{0};
  std::thread destroyer([&] {
    std::mt19937 rng(seed);
    const int frames = 3 + static_cast<int>(rng() % 8);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (framesDrawn.load() < frames || (boxes.load() == 0 && std::chrono::steady_clock::now() < giveUp))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
    std::lock_guard<std::mutex> lock(gate);
    EXPECT_TRUE(QELMap_DestroyView(view_));
    view_ = nullptr;
    destroyed.store(true);
  });

  // This thread holds the GL context: it draws until the view has gone.
  while (true) {
    {
      std::lock_guard<std::mutex> lock(gate);
      if (view_ == nullptr) break;
      frame();
    }
    framesDrawn.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  destroyer.join();
  for (auto& h : hosts) h.join();

  EXPECT_GT(adds.load(), 0);
  EXPECT_GT(boxes.load(), 0) << "no marker was drawn while the threads ran";
  EXPECT_EQ(lateAnswers.load(), 0) << "a marker call answered true after its view was destroyed";
  std::mt19937 rng(seed);
  for (const auto& mine : kept) {
    for (void* h : mine) {
      for (size_t i = 0; i < calls.size(); ++i) EXPECT_FALSE(calls[i](h, rng)) << "setter " << i;
      EXPECT_TRUE(QELMap_Marker_Remove(h));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MarkerThreads, ::testing::Values(1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u));

}  // namespace
}  // namespace qel
