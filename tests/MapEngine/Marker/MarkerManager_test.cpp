/*
 * Drives a marker manager as a host and a drawing loop would: markers are added, changed or
 * removed, and collecting the render objects then stands for a frame. Setters record a change that
 * the next frame carries into the render object, so the tests call frame() between a change and
 * the probe counters, events or image reference counts they check. Taps answer from the state of
 * the last collected frame, except that a removed marker stops answering at once. A marker that
 * has been drawn gives up its render object in the frame after its removal. Further tests check
 * the overlap switches, the disc test and the bounds without a manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerGround.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Marker/MarkerPopup.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MarkerTestSupport.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

class MarkerManagerTest : public ::testing::Test {
 protected:
  // The event log is reached through a free function and not through the fixture, so it is emptied
  // here to keep one test's events out of the next.
  void SetUp() override { probeEvents().clear(); }

  // Files a probe marker and hands back a second owner of it, so a test can still read its
  // counters after the manager has let it go. The defaults give equal render order and priority,
  // which leaves the order of adding to decide between markers.
  std::shared_ptr<ProbeMarker> add(int32_t renderOrder = 7, float priority = 9999.0f, bool touchable = true) {
    auto options = std::make_unique<MarkerOptions>();
    options->renderOrder = renderOrder;
    options->showPriority = priority;
    options->touchable = touchable;
    auto marker = std::make_shared<ProbeMarker>(manager(), std::move(options));
    EXPECT_TRUE(manager()->addMarker(marker));
    return marker;
  }
  MarkerManager* manager() { return context.manager.get(); }
  // Collects with bounds that cover the whole world, so no marker is left out because of its
  // position.
  std::vector<MarkerRenderObjectData*> frame() { return manager()->collectRenderObjects(nullptr, kWholeWorld); }
  std::vector<int32_t> frameIds() {
    std::vector<int32_t> ids;
    // The cast holds only while the manager contains nothing but probe markers, so this helper
    // does not suit tests that add points, grounds or popups.
    for (MarkerRenderObjectData* ro : frame()) ids.push_back(static_cast<ProbeRenderObject*>(ro)->id);
    return ids;
  }

  MarkerEngineContext context;
};

TEST(MarkerIds, UniqueAcrossThreadsAndGrowByOne) {
  // Peeking does not use the id up: the next marker built gets exactly this value.
  const int32_t first = Marker::peekNextId();
  MarkerOptions base;
  Marker a(nullptr, Marker::kCircle, std::make_unique<MarkerOptions>(base));
  Marker b(nullptr, Marker::kGround, std::make_unique<MarkerOptions>(base));
  EXPECT_EQ(a.getId(), first);
  EXPECT_EQ(b.getId(), first + 1);

  constexpr int kThreads = 4, kEach = 500;
  // Sized before the threads start, and each thread appends to its own list, so the id counter is
  // the one thing they share and no lock is needed here.
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(Marker(nullptr, Marker::kPoint, nullptr).getId());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // A set drops duplicates, so 4 * 500 = 2000 entries remain only if no id was given out twice.
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST_F(MarkerManagerTest, ThreeSettersOneSynchronisationAndUnchangedValuesCostNothing) {
  auto m = add();
  frame();
  ASSERT_EQ(m->probe()->syncs, 1);
  EXPECT_FALSE(manager()->isDirty());
  const int requests = context.counter.requests;
  m->setTouchable(true);  // unchanged
  // These are the levels the marker already has, so the call neither marks the manager dirty nor
  // requests a frame.
  m->setViewLevel(5, 17);
  EXPECT_FALSE(manager()->isDirty());
  EXPECT_EQ(context.counter.requests, requests);

  // Three real changes and one unchanged value before a single frame: the sync count goes from 1
  // to 2, not to 4, because the changes are gathered until the frame.
  m->setViewLevel(3, 18);
  m->setVisible(true);  // unchanged
  m->setTouchable(false);
  m->setShowPriority(5.0f);
  EXPECT_TRUE(manager()->isDirty());
  frame();
  EXPECT_EQ(m->probe()->syncs, 2);
  EXPECT_FALSE(m->probe()->isTouchable());
  frame();
  EXPECT_EQ(m->probe()->syncs, 2);
}

TEST_F(MarkerManagerTest, CollectAndPickOrder) {
  // Added out of drawing order on purpose. Among the four markers of render order 7 the two with
  // priority 9999 come first, then 5, then 1.
  auto low = add(3, 1.0f);
  auto high = add(10, 9.0f);
  auto prio5 = add(7, 5.0f);
  auto prio1 = add(7, 1.0f);
  auto firstEqual = add(7, 9999.0f);
  auto secondEqual = add(7, 9999.0f);
  // Render order ascending, priority descending, oldest filed first.
  EXPECT_EQ(frameIds(), (std::vector<int32_t>{low->getId(), firstEqual->getId(), secondEqual->getId(),
                                              prio5->getId(), prio1->getId(), high->getId()}));

  // Taps go the other way round: one marker at a time is taken away.
  const std::vector<std::shared_ptr<ProbeMarker>> expected{high, prio1, prio5, secondEqual, firstEqual, low};
  // Taps hit what is drawn last. Each round makes the hit marker untouchable, and the frame is
  // needed for the next tap to see that; without it the same marker would answer again.
  for (const auto& m : expected) {
    ASSERT_TRUE(manager()->pick(nullptr, 1, 1));
    EXPECT_EQ(m->picks, 1) << "marker " << m->getId();
    m->setTouchable(false);
    frame();
  }
  EXPECT_FALSE(manager()->pick(nullptr, 1, 1));

  // A new render order files the marker at the front of its key's list.
  for (const auto& m : expected) m->setTouchable(true);
  // Traced for key 8, newest filed in front: first; then second, first; then second alone; then
  // first, second. The front of the list is tapped first, so firstEqual now wins over secondEqual,
  // the reverse of the result above. The marker with order 10 still comes before both.
  firstEqual->setRenderOrder(8);
  secondEqual->setRenderOrder(8);
  firstEqual->setRenderOrder(7);
  firstEqual->setRenderOrder(8);
  frame();
  ASSERT_TRUE(manager()->pick(nullptr, 1, 1));
  EXPECT_EQ(high->picks, 2);
  high->setTouchable(false);
  frame();
  ASSERT_TRUE(manager()->pick(nullptr, 1, 1));
  EXPECT_EQ(firstEqual->picks, 2);
}

TEST_F(MarkerManagerTest, AddAndRemoveResults) {
  auto m = add();
  // A second add of the same marker is refused and leaves one entry, not two.
  EXPECT_FALSE(manager()->addMarker(m));
  EXPECT_EQ(manager()->markerCount(), 1u);
  // Taken after the add, so that the failed removal below can be shown to request no frame.
  const int requests = context.counter.requests;
  EXPECT_FALSE(manager()->removeMarkerById(m->getId() + 1000));
  EXPECT_EQ(context.counter.requests, requests);
  EXPECT_TRUE(manager()->removeMarker(*m));
  EXPECT_FALSE(manager()->removeMarker(*m));
  EXPECT_EQ(manager()->findMarker(m->getId()), nullptr);
}

TEST_F(MarkerManagerTest, RemovedMarkerIsRetiredFirstAndNeverTappedAgain) {
  auto stays = add(7, 1.0f);
  auto goes = add(7, 2.0f);
  frame();
  // Both have render order 7; the lower priority is drawn later and so lies on top, which is why
  // this tap goes to stays.
  ASSERT_TRUE(manager()->pick(nullptr, 1, 1));
  EXPECT_EQ(stays->picks, 1);
  // With stays out of the way, goes is the sole candidate left, so the failed tap after its
  // removal can only be due to the removal.
  stays->setTouchable(false);
  frame();

  ASSERT_TRUE(manager()->removeMarker(*goes));
  // Not tappable between the removal and the next frame.
  EXPECT_FALSE(manager()->pick(nullptr, 1, 1));
  EXPECT_EQ(goes->picks, 0);

  // Drops the events of the earlier frames, so that entries 0 and 1 belong to the frame collected
  // below.
  probeEvents().clear();
  stays->setVisible(true);
  // This is the real change that makes stays need a synchronisation; it was already visible.
  stays->setTouchable(true);
  EXPECT_EQ(frameIds(), (std::vector<int32_t>{stays->getId()}));
  // GL objects of the removed marker go before anyone else is synchronised.
  ASSERT_GE(probeEvents().size(), 2u);
  EXPECT_EQ(probeEvents()[0], "release " + std::to_string(goes->getId()));
  EXPECT_EQ(probeEvents()[1], "sync " + std::to_string(stays->getId()));
  EXPECT_EQ(manager()->pendingRemovalCount(), 0u);
}

// Without frames (a paused view) markers that were never drawn go at their
// removal; a drawn one waits for the GL thread to release it.
TEST_F(MarkerManagerTest, RemovalWithoutFramesFreesMarkersNeverDrawn) {
  auto drawn = add();
  frame();
  std::weak_ptr<Marker> last;
  for (int i = 0; i < 1000; ++i) {
    auto replaced = add();
    // A weak pointer does not keep the marker alive. Once replaced leaves scope, expiry shows that
    // the manager holds no reference either.
    last = replaced;
    ASSERT_TRUE(manager()->removeMarker(*replaced));
  }
  EXPECT_TRUE(last.expired());
  EXPECT_EQ(manager()->pendingRemovalCount(), 0u);
  EXPECT_EQ(manager()->markerCount(), 1u);

  ASSERT_TRUE(manager()->removeMarker(*drawn));
  // This marker has a render object from the earlier frame, so it is queued, and its probe stays
  // reachable until the next frame.
  EXPECT_EQ(manager()->pendingRemovalCount(), 1u);
  ASSERT_NE(drawn->probe(), nullptr);
  probeEvents().clear();
  frame();
  // Released and let go by the frame.
  EXPECT_EQ(probeEvents(), (std::vector<std::string>{"release " + std::to_string(drawn->getId())}));
  EXPECT_EQ(drawn->probe(), nullptr);
  EXPECT_EQ(manager()->pendingRemovalCount(), 0u);
}

TEST_F(MarkerManagerTest, RemovedMarkerKeepsNewPriorityButIsNotFiledAgain) {
  auto m = add();
  ASSERT_TRUE(manager()->removeMarker(*m));
  // The setter still writes the option, but a new priority normally files the marker anew, and
  // doing that here would bring a removed marker back into the frames.
  m->setShowPriority(3.0f);
  EXPECT_EQ(m->getOptions().showPriority, 3.0f);
  EXPECT_EQ(manager()->findMarker(m->getId()), nullptr);
  EXPECT_TRUE(frame().empty());
}

TEST_F(MarkerManagerTest, HiddenOrOffScreenMarkersAreNotSynchronised) {
  auto m = add();
  frame();
  m->setVisible(false);
  EXPECT_TRUE(frame().empty());
  // The change of visibility reached the frame without a synchronisation: a hidden marker is
  // dropped before that step.
  EXPECT_EQ(m->probe()->syncs, 1);
  m->setVisible(true);
  // Leaves work pending, so that the unchanged count after the off-screen frame means the marker
  // was passed over and not that there was nothing to do.
  m->setShowPriority(2.0f);
  // Off screen: neither synchronised nor tappable; the change waits.
  EXPECT_TRUE(manager()->collectRenderObjects(nullptr, MarkerBounds{100.0, 200.0, 200.0, 100.0}).empty());
  EXPECT_EQ(m->probe()->syncs, 1);
  EXPECT_FALSE(manager()->pick(nullptr, 1, 1));
  // Touching the bounds at an edge counts.
  EXPECT_EQ(manager()->collectRenderObjects(nullptr, MarkerBounds{10.0, 20.0, 20.0, 10.0}).size(), 1u);
  // The waiting changes are applied in one go as soon as the marker is back in the bounds, taking
  // the count from 1 to 2.
  EXPECT_EQ(m->probe()->syncs, 2);
}

TEST_F(MarkerManagerTest, ReleaseRenderResourcesResynchronisesEveryMarker) {
  auto a = add();
  auto b = add();
  frame();
  // No setter runs between the two frames, so the second synchronisation comes from the release
  // alone. Without it the markers would stay without their GL objects.
  manager()->releaseRenderResources();
  EXPECT_EQ(a->probe()->releases, 1);
  EXPECT_EQ(b->probe()->releases, 1);
  frame();
  EXPECT_EQ(a->probe()->syncs, 2);
  EXPECT_EQ(b->probe()->syncs, 2);
}

TEST(MarkerBase, ScreenRectWithoutRenderObjectAndEmptyBounds) {
  // Neither a manager nor options are given; the marker still has to answer. With no render object
  // its screen rectangle falls back to -1 to 0 on both axes, and with empty bounds it does not
  // meet even the whole world.
  Marker m(nullptr, Marker::kPolygon, nullptr);
  const ScreenBounds r = m.getScreenRect();
  EXPECT_EQ(r.minX, -1.0f);
  EXPECT_EQ(r.maxX, 0.0f);
  EXPECT_EQ(r.maxY, 0.0f);
  EXPECT_EQ(r.minY, -1.0f);
  EXPECT_FALSE(m.intersects(kWholeWorld));
  MarkerRenderObjectData ro;
  EXPECT_EQ(ro.getKind(), 0);
  EXPECT_EQ(ro.getRenderOrder(), 7);
}

// Builds a point marker without filing it, so the caller chooses when it is added. The lower view
// level of 0 keeps that limit from hiding the marker.
std::shared_ptr<MarkerPoint> pointWith(MarkerManager* manager, const std::string& id,
                                       std::shared_ptr<MarkerImage> image) {
  auto options = std::make_unique<MarkerPointOptions>();
  options->reuseIdentifier = id;
  options->image = std::move(image);
  options->minViewLevel = 0;
  return std::make_shared<MarkerPoint>(manager, std::move(options));
}

TEST_F(MarkerManagerTest, ImageReferencesBelongToTheRenderObject) {
  // Started before the first frame so that a release too many, at whatever point in the test,
  // shows up in the log check at the end.
  LogCapture log;
  MarkerImageCache& cache = context.imageCache;
  auto image = solidImage(4, 4);
  auto drawn = pointWith(manager(), "icon", image);
  ASSERT_TRUE(manager()->addMarker(drawn));
  frame();
  EXPECT_EQ(cache.getRefCount("icon"), 1);

  // Added and removed before any frame: it took nothing and gives nothing back.
  auto neverDrawn = pointWith(manager(), "icon", image);
  // It shares "icon" with the drawn marker on purpose. If its removal gave back a reference it
  // never took, the count would fall from 1 to 0 and the drawn marker would lose its image.
  ASSERT_TRUE(manager()->addMarker(neverDrawn));
  ASSERT_TRUE(manager()->removeMarker(*neverDrawn));
  neverDrawn.reset();
  frame();
  EXPECT_EQ(cache.getRefCount("icon"), 1);
  EXPECT_NE(cache.getEntryState("icon"), MarkerImageCache::kStateNone);

  // A new identifier moves the reference.
  drawn->setReuseIdentifierAndImage("other", solidImage(2, 2));
  frame();
  EXPECT_FALSE(cache.contains("icon"));
  EXPECT_EQ(cache.getRefCount("other"), 1);

  // The marker's end gives back exactly what its render object held.
  ASSERT_TRUE(manager()->removeMarker(*drawn));
  // Gives up the test's own reference, so the frame below lets go of the last one.
  drawn.reset();
  frame();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(log.contains("refCount is under zero"));
}

// A host call that still holds a removed marker when the GL thread retires it
// drops the last reference on its own thread: by then the render object, its
// textures and image references are gone.
TEST_F(MarkerManagerTest, ARetiredMarkerHeldByAHostCallHasNoRenderObjectLeft) {
  MarkerImageCache& cache = context.imageCache;
  auto held = pointWith(manager(), "icon", solidImage(4, 4));
  ASSERT_TRUE(manager()->addMarker(held));
  frame();
  ASSERT_NE(held->getRenderObject(), nullptr);
  ASSERT_TRUE(manager()->removeMarker(*held));
  frame();
  EXPECT_EQ(manager()->pendingRemovalCount(), 0u);
  // The test still owns the marker here, so the render object went because the frame retired it,
  // not because the marker was destroyed.
  EXPECT_EQ(held->getRenderObject(), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  // The last reference moves into the thread and ends there, so the destructor runs away from the
  // drawing thread. The lambda is mutable because reset changes its captured pointer, and the join
  // makes the destruction finish before the fixture goes.
  std::thread([m = std::move(held)]() mutable { m.reset(); }).join();
}

TEST_F(MarkerManagerTest, GroundAndPopupReferencesFollowTheSameRule) {
  LogCapture log;
  MarkerImageCache& cache = context.imageCache;
  auto groundOptions = std::make_unique<MarkerGroundOptions>();
  groundOptions->reuseIdentifier = "ground";
  groundOptions->image = solidImage(2, 2);
  // Set apart from the first corner so that the ground covers an area.
  groundOptions->corner2 = Vector2<double>(5.0, 5.0);
  groundOptions->minViewLevel = 0;
  auto ground = std::make_shared<MarkerGround>(manager(), std::move(groundOptions));
  auto popupOptions = std::make_unique<MarkerPopupOptions>();
  // The last field is the identifier under which the placement's image is counted in the cache.
  popupOptions->placements.push_back(PopupPlacement{solidImage(2, 2), {}, {}, {}, "place"});
  auto popup = std::make_shared<MarkerPopup>(manager(), std::move(popupOptions));
  ASSERT_TRUE(manager()->addMarker(ground));
  ASSERT_TRUE(manager()->addMarker(popup));
  frame();
  EXPECT_EQ(cache.getRefCount("ground"), 1);
  EXPECT_EQ(cache.getRefCount("place"), 1);

  // A popup removed before its first frame never drained its queue.
  auto early = std::make_unique<MarkerPopupOptions>();
  // Same identifier as the popup on screen: a reference given back wrongly would take the count
  // from 1 to 0, where the check below would see it.
  early->placements.push_back(PopupPlacement{solidImage(2, 2), {}, {}, {}, "place"});
  auto unseen = std::make_shared<MarkerPopup>(manager(), std::move(early));
  ASSERT_TRUE(manager()->addMarker(unseen));
  ASSERT_TRUE(manager()->removeMarker(*unseen));
  unseen.reset();
  frame();
  EXPECT_EQ(cache.getRefCount("place"), 1);

  manager()->removeMarker(*ground);
  manager()->removeMarker(*popup);
  // Both test references go before the frame, so the cache can only be empty if each render object
  // returned what it held.
  ground.reset();
  popup.reset();
  frame();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(log.contains("refCount is under zero"));
}

TEST(PointMarkerStyle, OverlapSwitchTable) {
  // With the test off, both parts skip it whatever the option. With it on, option 1 lets the label
  // skip it and option 2 the icon. The keep switches are crossed: keepLabel is checked against
  // iconOverlapFlag and keepIcon against labelOverlapFlag, so option 1 sets the label's skip
  // together with the icon's flag.
  struct Case {
    bool test;
    int32_t option;
    bool iconIgnores, labelIgnores, keepLabel, keepIcon;
  };
  const Case cases[] = {
      {false, 0, true, true, false, false}, {false, 2, true, true, false, false},
      {true, 0, false, false, false, false}, {true, 1, false, true, true, false},
      {true, 2, true, false, false, true},
  };
  for (const Case& c : cases) {
    // A fresh style for every row, so no switch carries over from the row before.
    STYLE_INFO style;
    applyOverlapSwitches(style, c.test, c.option);
    EXPECT_EQ(style.iconSkipOverlapTest, c.iconIgnores) << c.test << "/" << c.option;
    EXPECT_EQ(style.labelSkipOverlapTest, c.labelIgnores) << c.test << "/" << c.option;
    EXPECT_EQ(style.iconOverlapFlag, c.keepLabel) << c.test << "/" << c.option;
    EXPECT_EQ(style.labelOverlapFlag, c.keepIcon) << c.test << "/" << c.option;
  }
  // Any other option keeps the style's own keep switches.
  STYLE_INFO other;
  other.iconOverlapFlag = true;
  applyOverlapSwitches(other, true, 7);
  EXPECT_FALSE(other.iconSkipOverlapTest);
  EXPECT_FALSE(other.labelSkipOverlapTest);
  EXPECT_TRUE(other.iconOverlapFlag);
}

TEST_F(MarkerManagerTest, PointLabelStyleAndRebuilds) {
  // Lengths are scaled by this when the style is built: the default font size 14 becomes 28 and
  // the text offset 3 becomes 6.
  context.renderState.densityScale = 2.0f;
  auto options = std::make_unique<MarkerPointOptions>();
  options->renderType = 1;
  options->text = "label";
  options->minViewLevel = 0;
  options->textOffset = Vector2<float>(3.0f, 4.0f);
  auto point = std::make_shared<MarkerPoint>(manager(), std::move(options));
  ASSERT_TRUE(manager()->addMarker(point));
  frame();
  POIObjectData* poi = point->getPoiObject();
  ASSERT_NE(poi, nullptr);
  EXPECT_FALSE(poi->icon.has_value());  // text only: no icon, nothing uploaded
  ASSERT_TRUE(poi->getStyle());
  EXPECT_EQ(poi->getStyle()->fontSize, 28.0f);
  ASSERT_EQ(poi->getStyle()->placements.size(), 1u);
  EXPECT_EQ(poi->getStyle()->placements[0].offsetX, 6.0f);

  // The POI object's address tells a rebuild from an update in place: it stays the same for an
  // unchanged size, and also for the grade and cover values below.
  point->setFontSize(14.0f);  // unchanged
  frame();
  EXPECT_EQ(point->getPoiObject(), poi);
  point->setGrade(3);
  point->setCoverPoi(true);
  frame();
  EXPECT_EQ(point->getPoiObject(), poi);  // applied without a rebuild
  auto* ro = static_cast<PointedMarkerRenderObjectData*>(point->getRenderObject());
  EXPECT_EQ(ro->getGrade(), 3.0f);
  EXPECT_TRUE(ro->getCoverPoi());
  // New text does cause a rebuild, so the pointer saved earlier must not be used after the next
  // frame; the object is fetched again instead.
  point->setText("new");
  frame();
  ASSERT_NE(point->getPoiObject(), nullptr);
  EXPECT_EQ(point->getPoiObject()->getName(), "new");
}

// A move after values that ask for no update of their own (grade, scale
// blocks) or after a density change gives the POI object what a full update
// gives it; a plain move keeps the shared style.
TEST_F(MarkerManagerTest, AMoveAppliesWhatChangedSinceTheLastUpdate) {
  struct Case {
    const char* name;
    std::function<void(MarkerPoint&, MarkerEngineContext&)> change;
    int32_t grade;
    bool iconScaleBlocked;
    float iconWidth;
    bool sameStyle;
  };
  // Widths follow from an icon size of 12 times the density: 12 at 1 and 24 at 2. The grade lives
  // on the POI object, so changing it leaves the shared style alone, while the scale block and the
  // density are part of the style and need a new one.
  const Case cases[] = {
      {"plain move", [](MarkerPoint&, MarkerEngineContext&) {}, 0, true, 12.0f, true},
      {"grade", [](MarkerPoint& p, MarkerEngineContext&) { p.setGrade(4); }, 4, true, 12.0f, true},
      {"icon scale block", [](MarkerPoint& p, MarkerEngineContext&) { p.setBlockIconScale(false); }, 0, false, 12.0f,
       false},
      {"density", [](MarkerPoint&, MarkerEngineContext& c) { c.renderState.densityScale = 2.0f; }, 0, true, 24.0f,
       false},
  };
  for (const Case& c : cases) {
    // Resets what a case may have changed, since the context is shared by the whole loop.
    context.renderState.densityScale = 1.0f;
    auto options = std::make_unique<MarkerPointOptions>();
    options->reuseIdentifier = "icon";
    options->image = solidImage(4, 4);
    options->iconSize = Vector2<float>(12.0f, 12.0f);
    options->minViewLevel = 0;
    auto point = std::make_shared<MarkerPoint>(manager(), std::move(options));
    ASSERT_TRUE(manager()->addMarker(point));
    frame();
    POIObjectData* poi = point->getPoiObject();
    ASSERT_NE(poi, nullptr) << c.name;
    // Kept for comparing addresses and never dereferenced, because the style may be replaced and
    // freed by the frame below.
    const STYLE_INFO* before = poi->getStyle().get();
    c.change(*point, context);
    // The move comes after the change and is what asks for the update, so values that request none
    // themselves have to be picked up along with it.
    point->setPosition(5.0, 6.0);
    frame();
    // Fatal on purpose: the lines below read through the saved pointer, which is valid only if the
    // object was not rebuilt.
    ASSERT_EQ(point->getPoiObject(), poi) << c.name;
    EXPECT_EQ(poi->getPosition(), Vector2<double>(5.0, 6.0)) << c.name;
    EXPECT_EQ(poi->icon->position, Vector2<double>(5.0, 6.0)) << c.name;
    EXPECT_EQ(poi->grade, c.grade) << c.name;
    ASSERT_TRUE(poi->getStyle()) << c.name;
    EXPECT_EQ(poi->getStyle()->iconScaleBlocked, c.iconScaleBlocked) << c.name;
    EXPECT_EQ(poi->getStyle()->iconWidth, c.iconWidth) << c.name;
    EXPECT_EQ(poi->getStyle().get() == before, c.sameStyle) << c.name;
    // The icon and its POI object must end up with the same style object, also when the move made
    // a new one.
    EXPECT_EQ(poi->icon->getStyle(), poi->getStyle()) << c.name;
    // Retires the marker before the next round, so that its "icon" reference is returned and every
    // case starts with no marker filed.
    ASSERT_TRUE(manager()->removeMarker(*point));
    frame();
  }
}

TEST_F(MarkerManagerTest, PointMarkerOnPickReplacesThePopup) {
  auto options = std::make_unique<MarkerPointOptions>();
  int picked = 0;
  // Returning true reports the tap as handled, so no popup is made. The marker is not filed with
  // the manager, as onPicked is called directly.
  options->onPick = [&](uint32_t, POIObjectData*) { ++picked; return true; };
  options->minViewLevel = 0;
  auto point = std::make_shared<MarkerPoint>(manager(), std::move(options));
  point->onPicked(Vector2<double>(0.0, 0.0), 1, 1);
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(context.picker.popupCount(), 0u);
}

// The disc test answers as hypot(dx, dy) < radius everywhere: on and next to
// the rim, for zero, negative, huge, tiny, infinite and NaN values.
TEST(CircleDiscTest, AnswersAsHypotBelowTheRadius) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    double px, py, cx, cy, r;
  };
  // The 3-4-5 pair fixes the strict comparison: distance 5 is outside radius 5 but inside the next
  // larger double. Squaring 1e200 overflows to infinity and squaring 1e-200 underflows to zero, so
  // a plain comparison of squares cannot be relied on there. An infinite distance is not below an
  // infinite radius, and a NaN on either side makes the answer false.
  std::vector<Case> cases = {
      {3.0, 4.0, 0.0, 0.0, 5.0},        {3.0, 4.0, 0.0, 0.0, std::nextafter(5.0, 6.0)},
      {0.0, 0.0, 0.0, 0.0, 0.0},        {0.0, 0.0, 0.0, 0.0, -1.0},
      {1e200, 0.0, 0.0, 0.0, 1e38},     {1e-200, 0.0, 0.0, 0.0, 1.4e-45},
      {inf, 0.0, 0.0, 0.0, inf},        {0.0, 0.0, 0.0, 0.0, inf},
      {nan, 0.0, 0.0, 0.0, 1.0},        {0.0, 0.0, 0.0, 0.0, nan},
      {1.0, inf, 0.0, nan, inf},        {14135678.5, 4518253.25, 14135678.0, 4518253.0, 0.5590169943749474},
  };
  // A fixed seed gives the engine the same sequence on every run.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    // Centres around 1.4e7 are where adjacent doubles lie about 2e-9 apart, so adding the offset
    // rounds the point and it can land on either side of the rim.
    const double cx = 1.4e7 + 1e4 * unit(random), cy = 4.5e6 + 1e4 * unit(random);
    const double r = static_cast<float>(100.0 * std::fabs(unit(random)));
    const double angle = 3.14159265358979 * unit(random);
    // Points on the rim to within a few units in the last place.
    const double d = r * (1.0 + 4.0 * DBL_EPSILON * unit(random));
    cases.push_back({cx + d * std::cos(angle), cy + d * std::sin(angle), cx, cy, r});
  }
  for (const Case& c : cases) {
    // Worked out from the stored, already rounded coordinates and not from d, so the reference
    // answer and the tested one start from the same differences.
    const bool expected = std::hypot(c.px - c.cx, c.py - c.cy) < c.r;
    EXPECT_EQ(insideDisc(Vector2<double>(c.px, c.py), Vector2<double>(c.cx, c.cy), c.r), expected)
        << c.px << "," << c.py << " around " << c.cx << "," << c.cy << " radius " << c.r;
  }
}

TEST(CircleAndGroundBounds, FloorAndCornerOrder) {
  auto circle = std::make_unique<MarkerCircleOptions>();
  circle->center = Vector2<double>(10.0, 20.0);
  MarkerCircle zero(nullptr, std::move(circle));
  // With the radius left unset the box still reaches 1.5 to each side of the centre: x from 8.5 to
  // 11.5 and y from 18.5 to 21.5.
  EXPECT_DOUBLE_EQ(zero.getBounds().maxX - zero.getBounds().minX, 3.0);
  // These bounds begin at x = 11.5, exactly the circle's right edge, so a shared edge counts as
  // meeting.
  EXPECT_TRUE(zero.intersects(MarkerBounds{11.5, 12.0, 30.0, 0.0}));

  // The same two opposite corners are given in both orders. The bounds must take the smaller and
  // larger value per axis, x from -2 to 5 and y from -1 to 7, whichever corner comes first.
  for (bool swapped : {false, true}) {
    auto g = std::make_unique<MarkerGroundOptions>();
    g->corner1 = swapped ? Vector2<double>(5.0, -1.0) : Vector2<double>(-2.0, 7.0);
    g->corner2 = swapped ? Vector2<double>(-2.0, 7.0) : Vector2<double>(5.0, -1.0);
    MarkerGround ground(nullptr, std::move(g));
    const MarkerBounds b = ground.getBounds();
    EXPECT_EQ(b.minX, -2.0);
    EXPECT_EQ(b.maxX, 5.0);
    EXPECT_EQ(b.maxY, 7.0);
    EXPECT_EQ(b.minY, -1.0);
  }
}

TEST_F(MarkerManagerTest, GroundIgnoresTheSameImageAgain) {
  auto g = std::make_unique<MarkerGroundOptions>();
  auto image = solidImage(2, 2);
  g->image = image;
  auto ground = std::make_shared<MarkerGround>(manager(), std::move(g));
  ASSERT_TRUE(manager()->addMarker(ground));
  frame();
  manager()->isDirty();
  // The image alone decides whether anything changed. As it is the same object, the new identifier
  // is dropped with it, no update is asked for and the stored identifier stays empty.
  ground->setReuseIdentifierAndImage("new", image);
  EXPECT_FALSE(manager()->isDirty());
  EXPECT_TRUE(ground->groundOptions().reuseIdentifier.empty());
}

}  // namespace
}  // namespace qel::test
