// The text life cycle of POI labels against the real text book: measure,
// render, ready, resets, and two-line labels with and without a second text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/Texture/TextBook.h"
#include "MapEngine/Texture/TextRenderer.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

const char* kFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// Returns a pointer to its own state member, so whatever receives it must not outlive this
// context.
class LabelContext : public FakeEngineContext {
 public:
  ViewRenderState* getRenderState() override { return &state; }
  ViewRenderState state{nullptr};
};

class POILabelStates : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be checked
    // again here before the rest of the setup runs.
    if (IsSkipped()) return;
    if (access(kFont, R_OK) != 0) GTEST_SKIP() << "fonts-nanum is not installed";
    auto package = std::make_shared<ResourcePackage>("/tmp", 4, "FONTS", "fonts", "1", kPackageData);
    auto record = std::make_unique<ResourceItemRecord>();
    record->fullPath = kFont;
    record->code = "VRLFONT";
    package->addResource(std::make_shared<ResourceItem>(std::move(record)));
    ResourcePackageMap packages;
    packages["FONTS"] = package;
    TextRenderer* renderer = TextRenderer::createInstance();
    renderer->finalize();
    renderer->initialize(std::make_shared<ConfigurationData>(
        1, ConfigurationLoaderParams{}, nullptr, std::make_shared<ResourceConfiguration>(std::move(packages)), nullptr,
        nullptr, nullptr, nullptr));
    book = std::make_unique<TextureBook>(&context);
    // The context keeps a plain pointer while the fixture owns the book, which is why TearDown
    // clears this pointer before it frees the book.
    context.book = book.get();
    holder->engine = &context;
    style->fontSize = 14.0f;
    style->labelFillColor = {0, 0, 0, 255};
  }
  // Takes things down in reverse order of use: the object with its label first, then the book,
  // then the renderer. It also runs after a skipped SetUp, when there may be no renderer, hence
  // the null check.
  void TearDown() override {
    object.reset();
    context.book = nullptr;
    book.reset();
    if (TextRenderer* renderer = TextRenderer::getInstance()) renderer->finalize();
    TextRenderer::destroyInstance();
  }

  // The line mode is set before the text because setText acts on the mode in force: mode 1 drops
  // the second text and mode 2 joins it to the first. Each call replaces the previous object, so
  // an earlier returned reference is dead afterwards.
  POIObjectData& makeObject(int32_t lineMode, const std::string& first, const std::string& second) {
    object = std::make_unique<POIObjectData>(holder, POIObjectData::kLabelOnly);
    object->setStyle(style);
    object->label->setLineMode(lineMode);
    object->setText(first, second);
    return *object;
  }

  // Places finished texts frame by frame until the condition holds (5 s at most).
  bool pump(const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      book->updateTextBook();
      // Checked after the update, so a condition that itself calls prepare sees the results placed
      // in this same round.
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A timeout is only returned, not reported; callers wrap the call in ASSERT_TRUE to stop the
    // test there.
    return false;
  }

  // Declared first and so destroyed last, because the holder and the book both keep its address.
  LabelContext context;
  std::unique_ptr<TextureBook> book;
  std::shared_ptr<EngineContextHolder> holder = std::make_shared<EngineContextHolder>();
  std::shared_ptr<STYLE_INFO> style = std::make_shared<STYLE_INFO>();
  std::unique_ptr<POIObjectData> object;
};

TEST_F(POILabelStates, MeasureRenderReady) {
  POIObjectData& poi = makeObject(1, "시청", "City Hall");
  POILabel& label = *poi.label;
  EXPECT_EQ(label.text1.text, "시청");  // one-line mode keeps the first text only
  label.prepare();
  EXPECT_EQ(label.getState(), POILabel::LABEL_MEASURING);
  label.setState(POILabel::LABEL_IDLE);  // ignored while a request is out
  EXPECT_EQ(label.getState(), POILabel::LABEL_MEASURING);
  ASSERT_TRUE(pump([&] { return label.getState() == POILabel::LABEL_MEASURED; }));
  EXPECT_GT(label.text1.width, 0);
  EXPECT_FALSE(poi.isReady());
  // A finished measurement does not start rendering by itself; it takes this second prepare to
  // move the label from MEASURED to RENDERING.
  label.prepare();
  EXPECT_EQ(label.getState(), POILabel::LABEL_RENDERING);
  ASSERT_TRUE(pump([&] { return label.getState() == POILabel::LABEL_READY; }));
  EXPECT_NE(label.text1.texture, nullptr);
  EXPECT_TRUE(poi.isReady());
  EXPECT_EQ(label.fade, 0.0f);  // it fades in from here

  poi.setText("", "");  // keeps the old text, starts over
  EXPECT_EQ(label.getState(), POILabel::LABEL_IDLE);
  EXPECT_EQ(label.text1.text, "시청");
  EXPECT_EQ(label.text1.texture, nullptr);
  EXPECT_FALSE(poi.isReady());
}

TEST_F(POILabelStates, ResetWhileMeasuringCancelsTheRequest) {
  POIObjectData& poi = makeObject(1, "강변나루", "");
  poi.label->prepare();
  ASSERT_EQ(poi.label->getState(), POILabel::LABEL_MEASURING);
  poi.resetLabel();
  EXPECT_EQ(poi.label->getState(), POILabel::LABEL_IDLE);
  EXPECT_EQ(poi.label->text1.measureRequest, nullptr);
  // The cancelled answer never arrives; a new prepare starts again.
  for (int i = 0; i < 20; ++i) book->updateTextBook();
  EXPECT_EQ(poi.label->getState(), POILabel::LABEL_IDLE);
  poi.label->prepare();
  EXPECT_EQ(poi.label->getState(), POILabel::LABEL_MEASURING);
}

TEST_F(POILabelStates, TwoLinesAndAnEmptySecondText) {
  const struct {
    // Serves only to tell the cases apart: 8 where a second text is expected, 4 where it is not.
    // No vertex count is read from the label.
    const char* second;
    size_t vertices;
  } cases[] = {{"Central Station", 8}, {"", 4}};
  for (const auto& c : cases) {
    POIObjectData& poi = makeObject(3, "중앙역", c.second);
    POILabel& label = *poi.label;
    EXPECT_EQ(label.hasSecondText(), c.vertices == 8) << c.second;
    // Each prepare moves the label on once its answers are in.
    ASSERT_TRUE(pump([&] {
      // Calling prepare in every round carries the label through both requests, measuring and then
      // rendering, without the test naming the states in between.
      label.prepare();
      return label.getState() == POILabel::LABEL_READY;
    })) << "second text \"" << c.second << "\" stays in state " << label.getState();
    EXPECT_TRUE(poi.isReady());
    EXPECT_NE(label.text1.texture, nullptr);
    EXPECT_EQ(label.text2.texture != nullptr, c.vertices == 8);
  }
}

// Mode 2 always ends as mode 1: "역" with "앞" becomes the single line "역앞", while an empty second
// text leaves "역" and is reported. Mode 3 stays 3 and is reported only when the second text is
// empty. Mode 1 accepts an empty one silently.
TEST_F(POILabelStates, AnEmptySecondTextOfATwoLineLabelIsReported) {
  const struct {
    int32_t lineMode;
    const char* second;
    bool reported;
    int32_t lineModeAfter;
    const char* first;
  } cases[] = {{1, "", false, 1, "역"}, {2, "", true, 1, "역"}, {3, "", true, 3, "역"}, {2, "앞", false, 1, "역앞"},
               {3, "앞", false, 3, "역"}};
  for (const auto& c : cases) {
    // Created anew for each case and before makeObject, since the report comes from the setText
    // call inside it.
    LogCapture cap(true);
    POIObjectData& poi = makeObject(c.lineMode, "역", c.second);
    // The message is matched literally, number included. If it changes, the cases that expect a
    // report fail, but those that expect none would pass whatever was logged.
    EXPECT_EQ(cap.contains("QEL_ASSERT(src/MapEngine/ServiceLayer/POILabel:setText:435)"), c.reported)
        << c.lineMode << " \"" << c.second << "\"";
    EXPECT_EQ(poi.label->lineMode, c.lineModeAfter) << c.lineMode;
    EXPECT_EQ(poi.label->text1.text, c.first) << c.lineMode;
  }
}

}  // namespace
}  // namespace qel::test
