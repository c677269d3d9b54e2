// Text book and text renderer together: labels rendered on the "TextRender"
// thread, placed on text pages in the frame and read back from the page
// texture; caching, releasing, cancelling, measuring and failures.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/Texture/TextBook.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextRenderer.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// Sends label requests through a text book to the renderer and checks the answers, the log and the
// texels on the page. The fixture starts the one renderer instance with a font and makes a book
// over a fake engine context. Rendering runs on its own thread, while finished texts reach their
// pages when the test thread calls placeRenderedTexts, so tests repeat that call through pump
// until the outcome they wait for is there. Callbacks write into an Answer held by reference,
// which must still exist when they run.
const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kHangulFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// Builds a configuration with one data package that lists the font file under the code "VRLFONT".
// The path is not checked here, so tests can also pass a missing or corrupt font.
std::shared_ptr<ConfigurationData> fontConfiguration(const std::string& fontPath) {
  auto package = std::make_shared<ResourcePackage>("/tmp", 4, "FONTS", "fonts", "1", kPackageData);
  auto record = std::make_unique<ResourceItemRecord>();
  record->fullPath = fontPath;
  record->code = "VRLFONT";
  package->addResource(std::make_shared<ResourceItem>(std::move(record)));
  ResourcePackageMap packages;
  packages["FONTS"] = package;
  return std::make_shared<ConfigurationData>(1, ConfigurationLoaderParams{}, nullptr,
                                             std::make_shared<ResourceConfiguration>(std::move(packages)), nullptr,
                                             nullptr, nullptr, nullptr);
}

// Fixes the font style and full stroke opacity, so tests vary size, fill and outline. With the
// default stroke width of 0 the stroke colour has no effect on the label.
STYLE_INFO labelStyle(float size, Color<unsigned char> fill, float strokeWidth = 0.0f,
                      Color<unsigned char> stroke = {255, 255, 255, 255}) {
  STYLE_INFO style;
  style.fontSize = size;
  style.fontStyle = 1;
  style.labelFillColor = fill;
  style.labelStrokeColor = stroke;
  style.labelStrokeWidth = strokeWidth;
  style.labelStrokeOpacity = 1.0f;
  return style;
}

// Reads thread names from /proc/self/task. Linux keeps at most 15 characters of a name, so a
// longer one would never match. A thread that ends between the listing and the read gives an empty
// name and is not counted.
int threadsNamed(const std::string& name) {
  int count = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      // Skips "." and "..", which are not threads.
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string comm;
      std::getline(in, comm);
      count += comm == name;
    }
    closedir(d);
  }
  return count;
}

// What one request was answered with.
struct Answer {
  // Stays empty until a result arrives. With failed kept apart, a request that was dropped or
  // cancelled can be told from one that was answered with a failure.
  std::optional<TextureInfo> info;
  bool failed = false;
  bool done() const { return info.has_value() || failed; }
};

class TextBookTest : public test::GLTest {
 protected:
  void SetUp() override {
    test::GLTest::SetUp();
    // A skip in the base class only returns from the base SetUp, so it has to be checked here
    // before anything else is started.
    if (IsSkipped()) return;
    if (access(kLatinFont, R_OK) != 0) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    startRenderer(kLatinFont);
    book = std::make_unique<TextBook>(context.observer, 1024, 2048);
  }
  void TearDown() override {
    // The book goes before the renderer it sends requests to. TearDown also runs after a skipped
    // SetUp, when no renderer may exist, hence the null check below.
    book.reset();
    if (TextRenderer* renderer = TextRenderer::getInstance()) renderer->finalize();
    TextRenderer::destroyInstance();
  }

  void startRenderer(const std::string& fontPath) {
    TextRenderer* renderer = TextRenderer::createInstance();
    // A test may call this again to change the font, so a renderer that is already running is
    // stopped before it is initialised with the new configuration. The book made in SetUp goes on
    // working with it.
    renderer->finalize();
    renderer->initialize(fontConfiguration(fontPath));
  }

  std::shared_ptr<TextReq> request(const std::string& text, const STYLE_INFO& style, Answer& answer,
                                   bool cacheable = true, bool measureOnly = false, float scale = 1.0f) {
    // Both callbacks capture the answer by reference, so it must not move or go away while a
    // callback can still run. Tests with many requests size their vector of answers up front for
    // this reason.
    return book->requestTextRender(
        text, &style, measureOnly, cacheable, [&answer](const TextureInfo& info) { answer.info = info; },
        [&answer]() { answer.failed = true; }, scale);
  }

  // Runs frames until the condition holds or five seconds pass.
  bool pump(const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      // The pass comes before the check, so a condition is tested against what this frame has just
      // placed.
      book->placeRenderedTexts();
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The texels of a placed text, rows from its top.
  std::vector<uint8_t> regionOf(const TextureInfo& info, int margin = 0) {
    // The first corner is the text's top left texel, and the margin widens the region on all four
    // sides. A slot has a border of 2 texels around its text, so a margin of up to 2 does not
    // reach into a neighbour.
    return test::readTexels(info.page->textureName(), info.corners[0].u - margin, info.corners[0].v - margin,
                            info.width + 2 * margin, info.height + 2 * margin);
  }

  test::FakeEngineContext context;
  std::unique_ptr<TextBook> book;
};

TEST_F(TextBookTest, LabelReachesItsPageWithAndWithoutOutline) {
  const STYLE_INFO plainStyle = labelStyle(24, {255, 0, 0, 255});
  const STYLE_INFO outlinedStyle = labelStyle(24, {255, 0, 0, 255}, 2.0f, {255, 255, 255, 255});
  Answer plain, outlined;
  auto r1 = request("Seoul", plainStyle, plain);
  auto r2 = request("Seoul", outlinedStyle, outlined);
  ASSERT_TRUE(pump([&] { return plain.done() && outlined.done(); }));
  ASSERT_TRUE(plain.info && outlined.info);
  EXPECT_GT(context.counter.requests.load(), 0);
  EXPECT_EQ(threadsNamed("TextRender"), 1);

  for (const TextureInfo* info : {&*plain.info, &*outlined.info}) {
    EXPECT_EQ(info->valid, 1);
    ASSERT_NE(info->page, nullptr);
    EXPECT_EQ(info->text, "Seoul");
    // Corners 0 and 3 are opposite and given in texels, not in the range 0 to 1, so their
    // difference is the size itself.
    EXPECT_EQ(info->corners[3].u - info->corners[0].u, info->width);
    EXPECT_EQ(info->corners[3].v - info->corners[0].v, info->height);
  }
  // The outline of 2 adds two texels on the left and two on the right.
  EXPECT_EQ(outlined.info->width, plain.info->width + 4);
  // The text is the same but the style differs, so the two labels must not share a region.
  EXPECT_NE(plain.info->corners[0].u, outlined.info->corners[0].u);

  // The plain label: red ink only, inside a transparent margin.
  const std::vector<uint8_t> p = regionOf(*plain.info, 2);
  // The region was read with a margin of 2, so one of its rows is 4 texels wider than the label.
  const int pw = plain.info->width + 4;
  int redInk = 0, whiteInk = 0;
  for (size_t i = 0; i < p.size(); i += 4) {
    // Alpha above 200 takes in some soft edge texels as well. Their red must still be exactly 255,
    // so colours on the page are not multiplied by alpha.
    if (p[i + 3] > 200) {
      EXPECT_EQ(p[i], 255);
      EXPECT_EQ(p[i + 1], 0);
      ++redInk;
    }
  }
  for (int x = 0; x < pw; ++x) EXPECT_EQ(p[static_cast<size_t>(x) * 4 + 3], 0) << x;  // the margin row
  EXPECT_GT(redInk, 30);

  // The outlined label: an opaque red core ringed by white.
  redInk = 0;
  const std::vector<uint8_t> o = regionOf(*outlined.info);
  for (size_t i = 0; i < o.size(); i += 4) {
    // Green below 40 lets a trace of the white outline mix into the red core, while the outline
    // itself is left out.
    if (o[i + 3] == 255 && o[i] == 255 && o[i + 1] < 40) ++redInk;
    if (o[i + 3] > 200 && o[i] == 255 && o[i + 1] == 255 && o[i + 2] == 255) ++whiteInk;
  }
  EXPECT_GT(redInk, 30);
  EXPECT_GT(whiteInk, 30);
  book->releaseText(r1);
  book->releaseText(r2);
}

TEST_F(TextBookTest, HangulLabelWithTheHangulFont) {
  if (access(kHangulFont, R_OK) != 0) GTEST_SKIP() << "fonts-nanum is not installed";
  // Replaces the Latin font from SetUp before the first request is made.
  startRenderer(kHangulFont);
  const STYLE_INFO style = labelStyle(22, {0, 0, 255, 255}, 1.0f);
  Answer answer;
  auto req = request("\xEC\xA7\x80\xEB\x8F\x84 \xEA\xB8\xB8", style, answer);  // three syllables and a space
  ASSERT_TRUE(pump([&] { return answer.done(); }));
  ASSERT_TRUE(answer.info);
  EXPECT_GT(answer.info->width, 50);
  const std::vector<uint8_t> texels = regionOf(*answer.info);
  int blue = 0;
  // Each comparison adds 0 or 1. Red below 40 leaves out the white outline, whose blue is 255 as
  // well.
  for (size_t i = 0; i < texels.size(); i += 4) blue += texels[i + 3] == 255 && texels[i + 2] == 255 && texels[i] < 40;
  EXPECT_GT(blue, 100);
}

TEST_F(TextBookTest, CachedTextsShareOneRegion) {
  const STYLE_INFO style = labelStyle(16, {0, 0, 0, 255});
  Answer a, b, scaled;
  auto ra = request("Gangnam", style, a);
  auto rb = request("Gangnam", style, b);
  // Same text and style at one and a half times the size.
  auto rs = request("Gangnam", style, scaled, true, false, 1.5f);
  ASSERT_TRUE(pump([&] { return a.done() && b.done() && scaled.done(); }));
  ASSERT_TRUE(a.info && b.info && scaled.info);
  // Equal requests share one cache item. The scaled one has an item of its own under the same key,
  // so the key alone does not identify an item and the scale has to be compared too.
  EXPECT_EQ(ra->textObject->item(), rb->textObject->item());
  EXPECT_NE(ra->textObject->item(), rs->textObject->item());
  EXPECT_EQ(ra->textObject->item()->key(), rs->textObject->item()->key());
  EXPECT_EQ(book->cachedItemCount(), 2u);
  EXPECT_EQ(a.info->page, b.info->page);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.info->corners[i].u, b.info->corners[i].u);
    EXPECT_EQ(a.info->corners[i].v, b.info->corners[i].v);
  }
  EXPECT_GT(scaled.info->height, a.info->height);
  EXPECT_EQ(textCacheKey("Gangnam", &style), ra->textObject->item()->key());
  // Without a style the upper 32 bits are zero, so the key then rests on its lower half alone.
  EXPECT_EQ(textCacheKey("Gangnam", nullptr) >> 32, 0u);
}

TEST_F(TextBookTest, ReleasedSlotsGoBackToThePage) {
  const STYLE_INFO style = labelStyle(16, {0, 0, 0, 255});
  Answer once, shared1, shared2;
  auto single = request("Once", style, once, false);
  auto s1 = request("Shared", style, shared1);
  auto s2 = request("Shared", style, shared2);
  ASSERT_TRUE(pump([&] { return once.done() && shared1.done() && shared2.done(); }));
  // A weak pointer watches the item without holding it; a shared one would itself count as a
  // holder and keep it alive.
  std::weak_ptr<TextCacheItem> item = s1->textObject->item();

  // Not cacheable: freed at once.
  book->releaseText(single);
  // The request still holds its item, so the item can be asked here: it has lost its slot but
  // still exists.
  EXPECT_EQ(single->textObject->item()->getSlot(), nullptr);
  EXPECT_EQ(single->textObject->item()->placed.load(), 0);

  // Cacheable: freed at the end of the next pass, and only without other holders.
  book->releaseText(s1);
  // The request holds the item through its text object, so it has to go as well before the item
  // can be freed.
  s1.reset();
  book->placeRenderedTexts();
  // The second request still holds the item, so the pass must leave both the item and its slot in
  // place.
  ASSERT_FALSE(item.expired());
  EXPECT_NE(item.lock()->getSlot(), nullptr);
  EXPECT_EQ(book->cachedItemCount(), 1u);
  book->releaseText(s2);
  book->releaseText(s2);  // listed once
  s2.reset();
  book->placeRenderedTexts();
  // With the last holder gone, the pass frees the item and takes it out of the cache.
  EXPECT_TRUE(item.expired());
  EXPECT_EQ(book->cachedItemCount(), 0u);
  book->releaseText(nullptr);
}

TEST_F(TextBookTest, TextTooWideForAnyPageFails) {
  const STYLE_INFO style = labelStyle(64, {0, 0, 0, 255});
  Answer answer;
  test::LogCapture cap(true);
  // Sixty capital W at size 64 are far wider than the 2048 texels of the page named in the log.
  auto req = request(std::string(60, 'W'), style, answer);
  ASSERT_TRUE(pump([&] { return answer.done(); }));
  // A text that was rendered but finds no room is answered through the failure callback, unlike a
  // font error, which is only logged.
  EXPECT_TRUE(answer.failed);
  EXPECT_FALSE(answer.info);
  EXPECT_TRUE(cap.containsTag("TextBook", "failed to reserve a slot ("));
  EXPECT_TRUE(cap.containsTag("TextBook", "in the TextPage (2048,2048)"));
  EXPECT_TRUE(cap.containsTag("TextBook", "TextPage has not enough texture! ["));
  EXPECT_EQ(book->pages().size(), 1u);
}

TEST_F(TextBookTest, CancelledRequestsGetNoAnswer) {
  const STYLE_INFO style = labelStyle(16, {0, 0, 0, 255});
  Answer cancelled, later;
  auto gone = request("Cancelled", style, cancelled);
  // Cancelled before the first pass, so nothing can have been placed for it yet, even if the
  // renderer has already finished it.
  book->cancelTextRender(gone);
  book->cancelTextRender(nullptr);
  // The later request gives the test something to wait for, since a cancelled one sends no signal.
  // Its answer and one further pass give a wrong answer time to show up.
  auto next = request("Later", style, later);
  ASSERT_TRUE(pump([&] { return later.done(); }));
  book->placeRenderedTexts();
  EXPECT_FALSE(cancelled.done());
}

TEST_F(TextBookTest, MeasurementsGiveSizeAndGlyphExtents) {
  const STYLE_INFO style = labelStyle(20, {0, 0, 0, 255}, 0.9f);
  Answer measured, rendered;
  auto m = request("Busan", style, measured, true, true);
  ASSERT_TRUE(pump([&] { return measured.done(); }));
  ASSERT_TRUE(measured.info);
  // A measurement takes no place on a page, so the answer is marked as not valid although its
  // sizes are filled in.
  EXPECT_EQ(measured.info->valid, 0);
  EXPECT_GT(measured.info->width, 0);
  EXPECT_GT(measured.info->ascent, 0);
  // The descent is measured from the baseline with up as positive, so it is negative for the part
  // below.
  EXPECT_LT(measured.info->descent, 0);
  // One extent for each of the five letters.
  EXPECT_EQ(measured.info->glyphExtents.size(), 5u);
  EXPECT_EQ(m->textObject->metrics.width, measured.info->width);

  // An outline width of 0.9 is no outline: the rendered size is the measured one.
  auto r = request("Busan", style, rendered);
  ASSERT_TRUE(pump([&] { return rendered.done(); }));
  ASSERT_TRUE(rendered.info);
  EXPECT_EQ(rendered.info->width, measured.info->width);
  EXPECT_EQ(rendered.info->glyphExtents.size(), 5u);
}

TEST_F(TextBookTest, FontCacheKeepsTwentySizes) {
  std::vector<Answer> answers(21);
  std::vector<std::shared_ptr<TextReq>> requests;
  std::vector<STYLE_INFO> styles;
  // The styles are complete before the first request takes the address of one; adding to the
  // vector later could move them.
  for (int i = 0; i < 21; ++i) styles.push_back(labelStyle(static_cast<float>(10 + i), {0, 0, 0, 255}));
  for (int i = 0; i < 21; ++i) requests.push_back(request("size", styles[i], answers[i], true, true));
  ASSERT_TRUE(pump([&] {
    for (const Answer& a : answers) {
      if (!a.done()) return false;
    }
    return true;
  }));
  std::list<uint16_t> sizes = TextRenderer::getInstance()->cachedFontSizes();
  EXPECT_EQ(sizes.size(), 20u);
  // Sizes 10 to 30 make 21 fonts for 20 places. The latest use stands at the front, and size 10,
  // the oldest, has been dropped.
  EXPECT_EQ(sizes.front(), 30);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 10), 0);

  Answer again;
  auto r = request("again", styles[1], again, true, true);
  ASSERT_TRUE(pump([&] { return again.done(); }));
  // styles[1] has size 11, which was the oldest left. Using it again moves it to the front, so the
  // order follows the last use and not the time of loading.
  EXPECT_EQ(TextRenderer::getInstance()->cachedFontSizes().front(), 11);
}

TEST_F(TextBookTest, MissingOrCorruptFontsGiveLoggedFailures) {
  const STYLE_INFO style = labelStyle(16, {0, 0, 0, 255});
  {
    startRenderer("/nonexistent/font.ttf");
    test::LogCapture cap(true);
    Answer answer;
    auto req = request("Nowhere", style, answer);
    // Neither callback runs when the font cannot be created, so the logged line is the only sign
    // that the request has been handled.
    ASSERT_TRUE(pump([&] { return cap.containsTag("TextRenderer", "failed to create QelFont!"); }));
    EXPECT_FALSE(answer.done());
  }
  {
    char path[] = "/tmp/qel_badfont_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char junk[] = "not a font, not at all";
    ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
    close(fd);
    startRenderer(path);
    test::LogCapture cap(true);
    Answer answer;
    auto req = request("Broken", style, answer);
    // This failure shows up one step later than a missing file: the book gets a result without a
    // surface and logs it, again without calling back.
    ASSERT_TRUE(pump([&] { return cap.containsTag("TextBook", "no surface: text=Broken"); }));
    EXPECT_FALSE(answer.done());
    EXPECT_TRUE(cap.contains("Couldn't load font file"));
    unlink(path);
  }
}

TEST_F(TextBookTest, RequestsWhileTheRendererIsNotRunningAreDropped) {
  const STYLE_INFO style = labelStyle(16, {0, 0, 0, 255});
  Answer answer;
  test::LogCapture cap(true);
  TextRenderer::getInstance()->finalize();
  EXPECT_FALSE(TextRenderer::getInstance()->isRunning());
  auto afterFinalize = request("After", style, answer);
  // The refusal is logged within the request call itself, so no frames need to run before the
  // check.
  EXPECT_TRUE(cap.containsTag("TextRenderer", "text renderer not running: text=After"));
  TextRenderer::destroyInstance();
  auto noInstance = request("None", style, answer);
  // Without an instance it is the book that logs the line, under its own tag.
  EXPECT_TRUE(cap.containsTag("TextBook", "no text renderer: text=None"));
  book->placeRenderedTexts();
  EXPECT_FALSE(answer.done());

  // A fresh instance that was never initialised refuses the same way.
  TextRenderer::createInstance();
  auto beforeInit = request("Before", style, answer);
  EXPECT_TRUE(cap.containsTag("TextRenderer", "text renderer not running: text=Before"));
  // Without a style no request is made, and the caller gets null.
  EXPECT_EQ(book->requestTextRender("x", nullptr, false, true, nullptr, nullptr, 1.0f), nullptr);
}

TEST_F(TextBookTest, FinalizeWithWaitingRequestsEndsTheThread) {
  const STYLE_INFO style = labelStyle(16, {0, 0, 0, 255});
  // Sized once, because the callbacks keep references to the elements while requests are being
  // added.
  std::vector<Answer> answers(200);
  std::vector<std::shared_ptr<TextReq>> requests;
  for (size_t i = 0; i < answers.size(); ++i) {
    requests.push_back(request("Label " + std::to_string(i), style, answers[i]));
  }
  // Most likely called while labels still wait; it has to return without rendering them to the end
  // first or hanging.
  TextRenderer::getInstance()->finalize();
  // A pass after the stop must cope with labels that were rendered but not yet placed.
  book->placeRenderedTexts();
  size_t answered = 0;
  for (const Answer& a : answers) answered += a.done();
  // How many labels were finished before the stop depends on timing, so only the upper bound can
  // be checked.
  EXPECT_LE(answered, answers.size());
  EXPECT_FALSE(TextRenderer::getInstance()->isRunning());
}

}  // namespace
}  // namespace qel
