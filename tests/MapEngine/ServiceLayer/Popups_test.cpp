// Animation values, the callout popup's text, layout and tap area, and the
// picker manager's popup list: listener rules, closing, and GL release on the
// drawing thread only.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapViewCallback.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/COPopupObjectData.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "MapEngine/Util/Interpolator.h"
#include "MapEngine/Util/MultiPhaseInterpolator.h"
#include "support/TestClock.h"

namespace qel::test {
namespace {

// Each case runs from 2 to 6 in 100 ms. Easing 0 is linear, so 50 ms gives 2 + 4 * 0.5 = 4, and
// 150 ms stays at 6. At half time easing 1 has covered sin(45°) = 0.7071 of the way (4.83) and
// easing 2 has covered 1 - 0.7071 (3.17), so one starts fast and the other slow.
TEST(Interpolator, EasingsAndEnd) {
  const struct {
    uint32_t easing;
    double at;
    float expected;
  } cases[] = {
      {0, 0, 2.0f},   {0, 50, 4.0f},          {0, 100, 6.0f},  {0, 150, 6.0f},
      {1, 50, 2.0f + 4.0f * 0.70710678f},    {2, 50, 2.0f + 4.0f * (1.0f - 0.70710678f)},
  };
  for (const auto& c : cases) {
    TestClock clock(1000.0);
    Interpolator<float> value(2.0f, 6.0f, 100, c.easing);
    value.start();
    clock.advance(c.at);
    EXPECT_NEAR(value.value(), c.expected, 1e-4) << c.easing << " at " << c.at;
  }
  TestClock clock(1000.0);
  // With a duration of zero the end value is due at once, with no time passing and no division by
  // the duration showing up in the result.
  Interpolator<float> instant(0.0f, 1.0f, 0);
  instant.start();
  EXPECT_EQ(instant.value(), 1.0f);
  EXPECT_FALSE(instant.isRunning());
}

// The value starts at 0, reaches 1.2 at 0.8 of the 200 ms and settles at 1.0. At 80 ms progress is
// 0.4, half of the first phase, hence 0.6; at 180 ms it is halfway from 1.2 back to 1.0. Easing
// bends the overall progress before the phase is looked up: at 100 ms easing 1 turns 0.5 into
// 0.7071, and 0.7071 / 0.8 * 1.2 = 1.0607.
TEST(MultiPhaseInterpolator, KeyValuesOverTime) {
  const struct {
    uint32_t easing;
    double at;
    float expected;
  } cases[] = {
      {0, 80, 0.6f}, {0, 160, 1.2f}, {0, 180, 1.1f}, {0, 200, 1.0f}, {0, 500, 1.0f}, {1, 100, 1.0607f},
  };
  for (const auto& c : cases) {
    TestClock clock(1000.0);
    MultiPhaseInterpolator<float> value({1.2f, 1.0f}, 200, {0.8f, 1.0f}, 0.0f);
    value.setEasing(c.easing);
    value.start();
    clock.advance(c.at);
    EXPECT_NEAR(value.value(), c.expected, 1e-4) << c.easing << " at " << c.at;
  }
}

TEST(MultiPhaseInterpolator, StopFreezesAndEndHolds) {
  TestClock clock(1000.0);
  MultiPhaseInterpolator<float> value({1.2f, 1.0f}, 200, {0.8f, 1.0f}, 0.0f);
  value.start();
  clock.advance(80);
  EXPECT_NEAR(value.value(), 0.6f, 1e-5);
  value.stop();
  clock.advance(100);
  EXPECT_NEAR(value.value(), 0.6f, 1e-5);

  // The second start is followed by 250 ms, more than the whole duration, so the final key value
  // must come back exactly and not just nearly.
  value.start();
  clock.advance(250);
  EXPECT_EQ(value.value(), 1.0f);
  clock.advance(1000);
  EXPECT_EQ(value.value(), 1.0f);
  EXPECT_FALSE(value.isRunning());

  // With no duration the last key value applies at once, not the initial 0 or the overshoot of
  // 1.2.
  MultiPhaseInterpolator<float> instant({1.2f, 1.0f}, 0, {0.8f, 1.0f}, 0.0f);
  instant.start();
  EXPECT_EQ(instant.value(), 1.0f);

  // A time list ending below 1.0 holds its last key value past it.
  MultiPhaseInterpolator<float> shortList({2.0f}, 100, {0.5f}, 0.0f);
  shortList.start();
  // Progress is 0.75 here, past the only key time of 0.5.
  clock.advance(75);
  EXPECT_EQ(shortList.value(), 2.0f);
}

// The limit counts characters, not bytes: fourteen Hangul syllables take 42 bytes in UTF-8 and
// still pass unchanged, while a fifteenth is replaced by three dots.
TEST(COPopupText, CutAfterFourteenCharacters) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"abcdefghijklmn", "abcdefghijklmn"},
      {"abcdefghijklmnopqrst", "abcdefghijklmn..."},
      {"가나다라마바사아자차카타파하", "가나다라마바사아자차카타파하"},
      {"가나다라마바사아자차카타파하거", "가나다라마바사아자차카타파하..."},
      {std::string(300, 'x').substr(0, 10), std::string(10, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(COPopupObjectData::shortenText(c.in), c.out) << c.in;
  // Never more than 255 bytes are copied, even for characters that never end.
  const std::string longRun = "a" + std::string(400, '\x80');
  // 0x80 is a UTF-8 continuation byte, so this 401-byte run never counts up to fifteen characters
  // and only the byte limit can end the copy.
  EXPECT_EQ(COPopupObjectData::shortenText(longRun).size(), 255u);
}

// The popup is laid out upwards from the point it marks. Screen y grows downwards, so the point is
// at 300, the body's bottom at 274 and its top at 194.
TEST(COPopupLayout, DensityTwo) {
  FakeEngineContext context;
  COPopupObjectData popup(&context);
  popup.layoutAt(200.0f, 300.0f, 2.0f, 1.0f, 1.0f, 100.0f, 30.0f);
  // body 126 wide (half 63), caps 40, tail 26, body 80 high.
  const float bottom = 300.0f - 26.0f, top = bottom - 80.0f;
  // The indices follow quads of four vertices, in the order top-left, bottom-left, top-right,
  // bottom-right: left cap from 0, body from 4, right cap from 8, tail from 12 and icon from 16.
  // Reordering the quads in the layout breaks these checks.
  EXPECT_EQ(popup.frameVertices[4].x, 200.0f - 63.0f);   // body top-left
  EXPECT_EQ(popup.frameVertices[7].x, 200.0f + 63.0f);   // body bottom-right
  EXPECT_EQ(popup.frameVertices[4].y, top);
  EXPECT_EQ(popup.frameVertices[5].y, bottom);
  EXPECT_EQ(popup.frameVertices[0].x, 137.0f - 40.0f);   // left cap
  EXPECT_EQ(popup.frameVertices[10].x, 263.0f + 40.0f);  // right cap
  EXPECT_EQ(popup.frameVertices[12].x, 200.0f - 14.0f);  // tail 28 wide
  EXPECT_EQ(popup.frameVertices[13].y, 300.0f);          // tail tip on the point
  EXPECT_EQ(popup.frameVertices[16].x, 137.0f + 100.0f + 20.0f);  // icon after the text
  EXPECT_EQ(popup.frameVertices[18].x - popup.frameVertices[16].x, 16.0f);
  // The text is 30 high in a body of 80, which leaves 25 above and below it.
  EXPECT_EQ(popup.textQuad[0].y, bottom - 55.0f);  // text centred in the body
  EXPECT_EQ(popup.textQuad[1].y, bottom - 25.0f);
  // The tap area spans both caps, from 137 - 40 = 97 to 263 + 40 = 303, but vertically it covers
  // the body alone.
  EXPECT_EQ(popup.hitRect.minX, 97.0f);
  EXPECT_EQ(popup.hitRect.maxX, 303.0f);
  EXPECT_EQ(popup.hitRect.minY, top);
  EXPECT_EQ(popup.hitRect.maxY, bottom);

  // Taps: not before it is ready, not on the tail, not once removed.
  EXPECT_FALSE(popup.hitTest(200.0f, 250.0f));
  popup.ready = 1;
  EXPECT_TRUE(popup.hitTest(200.0f, 250.0f));
  // The edges belong to the tap area: its exact top-left corner hits, and one pixel further left,
  // at 96, misses.
  EXPECT_TRUE(popup.hitTest(97.0f, top));
  EXPECT_FALSE(popup.hitTest(200.0f, 290.0f));
  EXPECT_FALSE(popup.hitTest(96.0f, 250.0f));
  // The popup is still ready and its rectangle unchanged, so the removed mark alone turns this tap
  // down.
  popup.markRemoved();
  EXPECT_FALSE(popup.hitTest(200.0f, 250.0f));
}

TEST(COPopupLayout, OpeningScales) {
  TestClock clock(1000.0);
  FakeEngineContext context;
  COPopupObjectData popup(&context);
  popup.widthAnimator = std::make_unique<MultiPhaseInterpolator<float>>(std::vector<float>{0.8f, 1.0f}, 200,
                                                                        std::vector<float>{0.8f, 1.0f}, 0.0f);
  popup.heightAnimator = std::make_unique<MultiPhaseInterpolator<float>>(std::vector<float>{1.2f, 1.0f}, 200,
                                                                         std::vector<float>{0.8f, 1.0f}, 0.0f);
  popup.widthAnimator->start();
  popup.heightAnimator->start();
  clock.advance(100);
  EXPECT_NEAR(popup.widthAnimator->value(), 0.5f, 1e-5);
  EXPECT_NEAR(popup.heightAnimator->value(), 0.75f, 1e-5);
  clock.advance(60);
  EXPECT_NEAR(popup.widthAnimator->value(), 0.8f, 1e-5);
  EXPECT_NEAR(popup.heightAnimator->value(), 1.2f, 1e-5);
}

// Keeps what the picker reports, and lets a test refuse a popup through accept. The return value
// is true either way, so a refusal reaches the picker only through the handled flag.
class RecordingListener : public MapViewCallback {
 public:
  bool onHitObject(int32_t objectType, int32_t objectId, const HitRecord& record, bool* handled, double,
                   double) override {
    hits.push_back({objectType, objectId, record.text});
    if (handled) *handled = accept;
    return true;
  }
  bool onHitCalloutPopup(int32_t objectType, int32_t objectId, const HitRecord& record, double, double) override {
    popupHits.push_back({objectType, objectId, record.text});
    return true;
  }
  void onCameraChanged(uint32_t, const CameraChangeRecord*) override {}
  void onCameraAnimationBegan() override {}
  void onCameraAnimationEnded() override {}
  // The text is held as its own string, so a hit can be checked after the record passed to the
  // callback is gone.
  struct Hit {
    int32_t type;
    int32_t id;
    std::string text;
  };
  bool accept = true;
  std::vector<Hit> hits;
  std::vector<Hit> popupHits;
};

// The camera puts world point (1000, 2000) at the middle of a 400 by 300 view. Popups added there
// are in view, which the tests of frame-time removal depend on.
class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picker.setListener(listener);
    view = std::make_shared<ViewContext>(std::make_shared<QELShaderManager>(), &state);
    CameraState camera;
    camera.setViewport(0, 0, 400, 300);
    camera.setScreenCenter(200, 150);
    camera.setCenter(Vector2<double>(1000.0, 2000.0));
    camera.setTileLevel(15);
    camera.setLevel({15, 0}, 1000, 1000);
    view->getCamera().update(camera);
    view->setViewport(0, 0, 400, 300);
  }

  // The caller owns the POI and must keep it alive while the picker is given its raw pointer.
  std::unique_ptr<POIObjectData> poiAt(uint32_t id, double x, double y) {
    auto poi = POIObjectData::create(&context, POIObjectData::kIconAndLabel);
    poi->poiId = id;
    poi->setPosition(Vector2<double>(x, y));
    return poi;
  }
  HitRecord recordOf(const std::string& text) {
    HitRecord r;
    r.text = text;
    // The listener must report this same 7 as the object type, for POI hits and popup taps alike.
    r.objectType = 7;
    r.properties["pkey"] = std::string("P1");
    return r;
  }

  // Order matters: the view points to the state and the picker to the context. Members are
  // destroyed in reverse, so neither pointer outlives its target.
  ViewRenderState state{nullptr};
  FakeEngineContext context;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  PickerManager picker{&context, nullptr};
  std::shared_ptr<ViewContext> view;
};

TEST_F(PickerTest, ShowPopupFollowsTheListener) {
  auto poi = poiAt(11, 1000.0, 2000.0);
  // A refusal still counts as one question to the listener but leaves the list empty.
  listener->accept = false;
  picker.showPopup(poi.get(), recordOf("Cafe"));
  ASSERT_EQ(listener->hits.size(), 1u);
  EXPECT_EQ(listener->hits[0].id, 11);
  EXPECT_EQ(listener->hits[0].type, 7);
  EXPECT_EQ(picker.popupCount(), 0u);

  listener->accept = true;
  picker.showPopup(poi.get(), recordOf("Cafe"));
  EXPECT_EQ(picker.popupCount(), 1u);
  // The same POI again: the popup is already there, the listener is not asked.
  picker.showPopup(poi.get(), recordOf("Cafe"));
  EXPECT_EQ(picker.popupCount(), 1u);
  // Two questions for three calls: the refused one and the first accepted one.
  EXPECT_EQ(listener->hits.size(), 2u);

  // Another POI closes the first popup and opens its own.
  auto other = poiAt(12, 1010.0, 2000.0);
  picker.showPopup(other.get(), recordOf("Bank"));
  // The closed popup stays in the list until a frame takes it out, so the count is two with one of
  // them closing.
  EXPECT_EQ(picker.popupCount(), 2u);
  EXPECT_EQ(picker.closingPopupCount(), 1u);
  EXPECT_EQ(picker.mostRecentPopup()->objectId, 12);
  EXPECT_FALSE(picker.mostRecentPopup()->isClosing());
  // A null POI is ignored and does not close the open popup either.
  picker.showPopup(nullptr, recordOf("none"));
  EXPECT_EQ(picker.popupCount(), 2u);
}

TEST_F(PickerTest, HitTestOnlyTheNewestPopup) {
  EXPECT_FALSE(picker.hitTestPopups(10, 10));
  picker.addPopup(1, Vector2<double>(1000.0, 2000.0), recordOf("older"), false);
  COPopupObjectData* older = picker.mostRecentPopup();
  older->ready = 1;
  older->layoutAt(100.0f, 100.0f, 1.0f, 1.0f, 1.0f, 50.0f, 10.0f);
  picker.addPopup(2, Vector2<double>(1000.0, 2000.0), recordOf("newer"), false);
  COPopupObjectData* newer = picker.mostRecentPopup();
  // Both raw pointers stay usable because no frame runs in this test; frames are where popups get
  // destroyed.
  newer->ready = 1;
  newer->layoutAt(300.0f, 200.0f, 1.0f, 1.0f, 1.0f, 50.0f, 10.0f);

  // The older popup is ready and lies under this tap, yet it is not tried once a newer one exists.
  EXPECT_FALSE(picker.hitTestPopups(100, 80));  // on the older one only
  EXPECT_TRUE(picker.hitTestPopups(300, 180));
  ASSERT_EQ(listener->popupHits.size(), 1u);
  EXPECT_EQ(listener->popupHits[0].id, 2);
  EXPECT_EQ(listener->popupHits[0].type, 7);
  EXPECT_EQ(listener->popupHits[0].text, "newer");

  PickerManager silent(&context, nullptr);
  silent.addPopup(3, Vector2<double>(1000.0, 2000.0), recordOf("x"), false);
  silent.mostRecentPopup()->ready = 1;
  silent.mostRecentPopup()->layoutAt(300.0f, 200.0f, 1.0f, 1.0f, 1.0f, 50.0f, 10.0f);
  EXPECT_TRUE(silent.hitTestPopups(300, 180));  // accepted without a listener
}

TEST_F(PickerTest, ClosingAndRemoval) {
  picker.addPopup(5, Vector2<double>(1000.0, 2000.0), recordOf("export"), false);
  // The id matches, but the last argument of addPopup was false, so the popup is left alone.
  picker.removePopupsOf(5);  // not a marker's popup
  EXPECT_EQ(picker.closingPopupCount(), 0u);
  picker.addPopup(5, Vector2<double>(1000.0, 2000.0), recordOf("marker"), true);
  picker.closePopups();
  EXPECT_EQ(picker.closingPopupCount(), 2u);

  // A closing popup out of view goes at the next frame; one in view that
  // never got its text goes as well.
  picker.addPopup(6, Vector2<double>(9.0e6, 9.0e6), recordOf("far"), false);
  picker.mostRecentPopup()->close();
  picker.addPopup(7, Vector2<double>(1000.0, 2000.0), recordOf("open"), false);
  // Two popups with id 5, one with 6 and one with 7. Three of them are closing; the frame below
  // may keep only the last.
  EXPECT_EQ(picker.popupCount(), 4u);
  picker.preparePopups(view.get(), 0);
  picker.drawPopups(view.get());
  ASSERT_EQ(picker.popupCount(), 1u);
  EXPECT_EQ(picker.mostRecentPopup()->objectId, 7);

  picker.clearPopups();
  // The count drops to zero at once, without waiting for a frame.
  EXPECT_EQ(picker.popupCount(), 0u);
  picker.releaseGLResources();
}

TEST_F(PickerTest, MarkerPopupsCloseByMarkerId) {
  picker.addPopup(8, Vector2<double>(1000.0, 2000.0), recordOf("m8"), true);
  picker.addPopup(9, Vector2<double>(1000.0, 2000.0), recordOf("m9"), true);
  picker.mostRecentPopup()->ready = 1;
  EXPECT_EQ(picker.closingPopupCount(), 1u);  // adding closed the first
  // Removal by marker id only starts the closing, so the popup is still the most recent one in the
  // list.
  picker.removePopupsOf(9);
  EXPECT_TRUE(picker.mostRecentPopup()->isClosing());
}

// Popups are removed from the host thread while frames run on this one; the
// popups themselves are only touched and destroyed by the frame thread.
TEST_F(PickerTest, RemovalFromAnotherThreadWhileFramesRun) {
  std::atomic<bool> done{false};
  std::thread host([&] {
    // The remainder by 3 rotates through the three ways to remove, 100 times each. The marker flag
    // alternates separately, so removePopupsOf meets both kinds: i = 2 is no marker's popup, i = 5
    // is one.
    for (int i = 0; i < 300; ++i) {
      picker.addPopup(i, Vector2<double>(1000.0, 2000.0), recordOf("p"), (i % 2) != 0);
      if (i % 3 == 0) picker.clearPopups();
      if (i % 3 == 1) picker.closePopups();
      if (i % 3 == 2) picker.removePopupsOf(i);
      picker.hitTestPopups(200, 100);
    }
    picker.clearPopups();
    done = true;
  });
  int frames = 0;
  // At least five frames run even if the host thread finishes before the first one.
  while (!done || frames < 5) {
    picker.preparePopups(view.get(), 0);
    picker.drawPopups(view.get());
    ++frames;
  }
  host.join();
  // After the join nothing can add popups any more, so one last frame deals with whatever the
  // final clear left for this thread.
  picker.preparePopups(view.get(), 0);
  picker.drawPopups(view.get());
  EXPECT_EQ(picker.popupCount(), 0u);
}

}  // namespace
}  // namespace qel::test
