// Texture book: bundle pages for icons, marker pages and their numbering,
// single-image pages, releasing and clearing.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <string>
#include <vector>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/POIIcon.h"
#include "MapEngine/Texture/BundleFixture.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextBook.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// Fills a texture book from bundles, marker pixels and single images and checks the page,
// rectangle or state that comes back. Pages are looked up by name: the package code for icon
// bundles, a numbered code for markers, and a given name or image code for single images. Packages
// come from the fake engine context, so a test sets them there before it asks the book for an
// icon. Look-ups return a cell with a rectangle, and a null cell means there is no such image.
class TextureBookTest : public test::GLTest {
 protected:
  void useBundle(const std::vector<test::BundleImage>& images) {
    ResourcePackageMap packages;
    packages["ICONS"] = fixture.write("ICONS", images);
    packages["AUDIO"] = std::make_shared<ResourcePackage>("/tmp", 2, "AUDIO", "audio", "1", kPackageAudio);
    context.setPackages(std::move(packages));
  }

  test::BundleFixture fixture;
  test::FakeEngineContext context;
};

TEST_F(TextureBookTest, IconAtlasFromABundle) {
  useBundle({{"red", 4, 4, 255, 0, 0, 255}, {"green", 6, 2, 0, 255, 0, 255}});
  TextureBook book(&context);
  auto [cell, rect] = book.findImageSlot("ICONS", "green");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(rect.width, 6);
  EXPECT_EQ(rect.height, 2);
  // Names go on in ascending order: "green" before "red".
  EXPECT_EQ(rect.x, 1);
  // The first image starts at (1, 1), not (0, 0), so a border of one texel lies before it.
  EXPECT_EQ(rect.y, 1);
  ImagePage* page = book.findImagePage("ICONS");
  ASSERT_NE(page, nullptr);
  auto [redCell, red] = page->findImage("red");
  ASSERT_NE(redCell, nullptr);
  book.bindImagePage("ICONS");
  EXPECT_EQ(test::readTexel(page->textureName(), red.x, red.y), (test::Texel{255, 0, 0, 255}));
  // The last texel of the 6x2 image, which shows that its whole rectangle was filled.
  EXPECT_EQ(test::readTexel(page->textureName(), rect.x + 5, rect.y + 1), (test::Texel{0, 255, 0, 255}));
  // The page exists but has no such image, so the result is a null cell and not another icon's
  // rectangle.
  EXPECT_EQ(book.findImageSlot("ICONS", "blue").first, nullptr);
}

TEST_F(TextureBookTest, UnsupportedOrMissingPackages) {
  useBundle({{"red", 4, 4, 255, 0, 0, 255}});
  TextureBook book(&context);
  test::LogCapture cap(true);
  EXPECT_EQ(book.findImageSlot("AUDIO", "x").first, nullptr);
  EXPECT_EQ(book.findImageSlot("AUDIO", "x").first, nullptr);
  int typeLines = 0;
  for (const auto& line : cap.lines()) typeLines += line.text == "1 type resource is not supported!";
  EXPECT_EQ(typeLines, 2);  // tried again on the second call
  EXPECT_EQ(book.findImageSlot("NOPE", "x").first, nullptr);
  // Failed look-ups must not leave an empty page behind, or a later call would find that page
  // instead of trying the package again.
  EXPECT_EQ(book.pageCount(), 0u);

  // Without an engine context there is nowhere to get packages from, and the look-up must simply
  // find nothing.
  TextureBook orphan(nullptr);
  EXPECT_EQ(orphan.findImageSlot("ICONS", "red").first, nullptr);
}

TEST_F(TextureBookTest, CorruptBundleGivesALoggedFailure) {
  // The index claims more bytes than the file has.
  ResourcePackageMap packages;
  // The size agrees with 64 x 64 at four bytes a pixel, so the entry passes as consistent and
  // fails only when its 16384 bytes are read.
  packages["ICONS"] = fixture.write("ICONS", {}, {RawImageBundleItem{"ghost", 16, 4 * 64 * 64, 64, 64}});
  context.setPackages(std::move(packages));
  TextureBook book(&context);
  test::LogCapture cap(true);
  EXPECT_EQ(book.findImageSlot("ICONS", "ghost").first, nullptr);
  EXPECT_TRUE(cap.contains("fail to read file"));

  // A bundle file that is gone.
  unlink(fixture.path.c_str());
  // A new book has no page or cache from the look-up above, so it has to open the file itself.
  TextureBook other(&context);
  EXPECT_EQ(other.findImageSlot("ICONS", "ghost").first, nullptr);
  EXPECT_TRUE(cap.contains("fail to open file"));
  EXPECT_EQ(other.pageCount(), 0u);
}

TEST_F(TextureBookTest, PoiIconsTakeTheirStylesIconWhenTheyHaveNoCodes) {
  useBundle({{"cafe", 8, 8, 10, 20, 30, 255}});
  TextureBook book(&context);
  auto style = std::make_shared<STYLE_INFO>();
  style->iconPackage = "ICONS";
  style->iconName = "cafe";
  auto holder = std::make_shared<EngineContextHolder>();
  POIIcon icon(holder, nullptr);
  icon.setStyle(style);
  book.assignImage(&icon);
  ASSERT_EQ(icon.imageState, POIIcon::kImageAssigned);
  EXPECT_FLOAT_EQ(icon.quadWidth, 4.0f);  // half the image size at density 1
  // The 8x8 image lies at (1, 1), so its corners run from texel 1 to texel 9.
  EXPECT_EQ(icon.texCoords[0].first, 1u);
  EXPECT_EQ(icon.texCoords[3].second, 9u);

  POIIcon own(holder, nullptr);
  own.setStyle(style);
  // Image codes of its own take precedence: the icon does not fall back to its style's "cafe",
  // even though "other" cannot be found.
  own.setImageCodes("", "other");
  book.assignImage(&own);
  EXPECT_EQ(own.imageState, POIIcon::kImageMissing);

  POIIcon bare(holder, nullptr);
  book.assignImage(&bare);
  EXPECT_EQ(bare.imageState, POIIcon::kImageMissing);

  test::LogCapture cap(true);
  POIIcon lost(holder, nullptr);
  lost.setImageCodes("NOPE", "");
  book.assignImage(&lost);
  // An unknown package leaves the state at not requested, while an icon without a usable image
  // code above ends as missing. The two must stay apart for code that looks at the state.
  EXPECT_EQ(lost.imageState, POIIcon::kImageNotRequested);
  EXPECT_TRUE(cap.containsTag("QEL", "QEL_ASSERT("));
}

TEST_F(TextureBookTest, MarkerPagesAreNumbered) {
  TextureBook book(&context);
  std::vector<uint8_t> rgba(8 * 8 * 4, 0x80);
  std::string code;
  // The arguments are name, width, height, bits per pixel, stride in bytes, pixels and, last, the
  // code of the page that took the image, which the call fills in.
  auto [cell, rect] = book.addImageForMarker("m0", 8, 8, 32, 8 * 4, rgba.data(), code);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(code, "MARKER_RES_0");

  // Moves the numbering on by one, so the next image goes to MARKER_RES_1 although page 0 still
  // has room.
  book.markReload();
  // A 24-bit image is converted to RGBA on the page.
  std::vector<uint8_t> rgb(5 * 2 * 3 + 2, 0);
  for (int i = 0; i < 10; ++i) {
    rgb[i * 3] = 1, rgb[i * 3 + 1] = 2, rgb[i * 3 + 2] = 3;
  }
  auto [rgbCell, rgbRect] = book.addImageForMarker("rgb", 5, 2, 24, 16, rgb.data(), code);
  ASSERT_NE(rgbCell, nullptr);
  EXPECT_EQ(code, "MARKER_RES_1");
  const Surface& pixels = book.findImagePage(code)->surface();
  // Steps through the page's pitch to the fifth pixel of the image's first row, at four bytes a
  // pixel, because the page holds RGBA whatever the source had.
  const uint8_t* p = pixels.pixels + static_cast<size_t>(rgbRect.y) * pixels.pitch + (rgbRect.x + 4) * 4;
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(p[3], 255);

  test::LogCapture cap(true);
  std::string untouched = "keep";
  EXPECT_EQ(book.addImageForMarker("odd", 4, 4, 16, 8, rgba.data(), untouched).first, nullptr);
  EXPECT_TRUE(cap.containsTag("TextureBook", "Not support image format"));
  // A stride of 16 cannot hold a row of 8 * 4 = 32 bytes, so the image is refused.
  EXPECT_EQ(book.addImageForMarker("short", 8, 8, 32, 16, rgba.data(), untouched).first, nullptr);
  EXPECT_EQ(book.addImageForMarker("none", 8, 8, 32, 32, nullptr, untouched).first, nullptr);
}

TEST_F(TextureBookTest, FullMarkerPageMovesToTheNextNumber) {
  TextureBook book(&context);
  // Numbering starts at 0, so the first page here gets number 1.
  book.markReload();
  std::vector<uint8_t> huge(static_cast<size_t>(4000) * 4000 * 4, 0x40);
  std::string code;
  ASSERT_NE(book.addImageForMarker("a", 4000, 4000, 32, 4000 * 4, huge.data(), code).first, nullptr);
  EXPECT_EQ(code, "MARKER_RES_1");
  // The page has grown to take the image. Only 96 texels are left beside it, so a second image of
  // 4000 cannot fit and goes to the next number.
  EXPECT_EQ(book.findImagePage(code)->width(), 4096);
  ASSERT_NE(book.addImageForMarker("b", 4000, 4000, 32, 4000 * 4, huge.data(), code).first, nullptr);
  EXPECT_EQ(code, "MARKER_RES_2");
  huge.clear();
  // clear keeps the memory; this asks for the 64 million bytes to be given back before the test
  // goes on.
  huge.shrink_to_fit();
  std::vector<uint8_t> small(4 * 4 * 4, 1);
  ASSERT_NE(book.addImageForMarker("c", 4, 4, 32, 16, small.data(), code).first, nullptr);
  // A 4x4 image would fit beside the first large one, but new images go to the current number and
  // earlier pages are not tried again.
  EXPECT_EQ(code, "MARKER_RES_2");
  EXPECT_EQ(book.markerPageNumber(), 2);
}

TEST_F(TextureBookTest, ReleasingTheLastImageDeletesThePage) {
  TextureBook book(&context);
  std::vector<uint8_t> rgba(4 * 4 * 4, 9);
  std::string code;
  book.addImageForMarker("a", 4, 4, 32, 16, rgba.data(), code);
  book.addImageForMarker("b", 4, 4, 32, 16, rgba.data(), code);
  ImagePage* first = book.findImagePage(code);
  book.releaseImage(code, "a");
  // The page lives as long as one image is left on it, so the same pointer comes back.
  EXPECT_EQ(book.findImagePage(code), first);
  book.releaseImage(code, "b");
  // Its last image is gone and the page with it, so the pointer in first must not be used from
  // here on.
  EXPECT_EQ(book.findImagePage(code), nullptr);
  book.releaseImage(code, "b");  // nothing left: no effect
  // Adding an image after the deletion makes a page again.
  ASSERT_NE(book.addImageForMarker("c", 4, 4, 32, 16, rgba.data(), code).first, nullptr);
  EXPECT_NE(book.findImagePage(code), nullptr);
}

TEST_F(TextureBookTest, ClearHasMarkerImagesAddedAgain) {
  TextureBook book(&context);
  // As the engine context joins the view's marker image cache to its texture book.
  book.setClearedListener([this] { context.markerCache.onTextureBookCleared(); });
  // The marker cache gets at the book through the context, so this has to be set before an image
  // is uploaded.
  context.book = &book;
  auto image = std::make_shared<MarkerImage>();
  image->width = image->height = 4;
  image->stride = 16;
  image->bitsPerPixel = 32;
  image->pixels.assign(64, 9);
  context.markerCache.addReferenceWithImage("m1", image);
  context.markerCache.addReferenceWithImage("m2", image);
  // Only "m1" is uploaded. "m2" is merely stored, so the test covers both states when the book is
  // cleared.
  context.markerCache.uploadImage("m1", image, nullptr);
  EXPECT_EQ(context.markerCache.getEntryState("m1"), MarkerImageCache::kStateUploaded);

  book.getTextBook();
  // The text book is made on the first request for it, and clearing the book drops it again.
  EXPECT_TRUE(book.hasTextBook());
  book.clear();
  EXPECT_FALSE(book.hasTextBook());
  EXPECT_EQ(book.pageCount(), 0u);
  // The listener has put the image back from uploaded to stored, since its page is gone and it has
  // to be added anew before it can be drawn.
  EXPECT_EQ(context.markerCache.getEntryState("m1"), MarkerImageCache::kStateStored);
  EXPECT_EQ(context.markerCache.getEntryState("m2"), MarkerImageCache::kStateStored);
  EXPECT_EQ(context.markerCache.uploadedCount(), 0u);
  // The context is a member of the fixture and outlives this local book, so the pointer must not
  // stay behind.
  context.book = nullptr;
}

TEST_F(TextureBookTest, SingleImagePages) {
  TextureBook book(&context);
  // There is no page of that name yet and no surface to make one from, so nothing is added.
  EXPECT_EQ(book.addImagePage("dash", nullptr), nullptr);
  auto surface = std::make_shared<Surface>(GL_RGBA, 8, 2);
  const uint8_t value[4] = {0, 0, 255, 255};
  surface->fill(value);
  ImagePage* page = book.addImagePage("dash", surface);
  ASSERT_NE(page, nullptr);
  // A name already in use returns its page, and the surface passed in is not needed.
  EXPECT_EQ(book.addImagePage("dash", nullptr), page);
  book.bindImagePage("dash");
  EXPECT_EQ(test::readTexel(page->textureName(), 7, 1), (test::Texel{0, 0, 255, 255}));
  EXPECT_NE(book.getOrCreateImagePage("dash"), nullptr);
  // An unknown name gets a new page that can grow, unlike a look-up with findImagePage, which
  // returns null.
  EXPECT_NE(book.getOrCreateImagePage("fresh"), nullptr);
  EXPECT_TRUE(book.getOrCreateImagePage("fresh")->isGrowable());
  book.removeImagePage("dash");
  // Removing a name that has no page has no effect.
  book.removeImagePage("never");
  EXPECT_EQ(book.findImagePage("dash"), nullptr);

  // Pattern files named by package and image code.
  auto png = std::make_shared<Surface>(GL_RGBA, 4, 4);
  png->fill(value);
  const std::string path = fixture.dir + "/pattern.png";
  ASSERT_TRUE(writePng(*png, path.c_str()));
  auto package = std::make_shared<ResourcePackage>(fixture.dir, 3, "PATTERNS", "p", "1", kPackageImage);
  auto record = std::make_unique<ResourceItemRecord>();
  record->fullPath = path;
  record->code = "stripe";
  package->addResource(std::make_shared<ResourceItem>(std::move(record)));
  ResourcePackageMap packages;
  packages["PATTERNS"] = package;
  context.setPackages(std::move(packages));
  ImagePage* pattern = book.addImagePageFromResourceCode("PATTERNS", "stripe");
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->width(), 4);
  // The page is filed under the image code without the package, so the same code in another
  // package would lead to the same name.
  EXPECT_EQ(book.findImagePage("stripe"), pattern);

  test::LogCapture cap(true);
  // The package is known but the image is not, so no page is made and the failure is logged.
  EXPECT_EQ(book.addImagePageFromResourceCode("PATTERNS", "missing"), nullptr);
  EXPECT_TRUE(cap.containsTag("TextureBook", "addImagePageFromResourceCode - no surface"));
}

}  // namespace
}  // namespace qel
