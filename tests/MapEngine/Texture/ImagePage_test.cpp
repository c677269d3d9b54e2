// Image atlas pages: shelf placement, growth through the atlas sizes,
// released cells, conversion of non-RGBA images and the upload on bind.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstring>
#include <memory>
#include <vector>

#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "base/Surface.h"

namespace qel {
namespace {

// Fills image atlas pages with small synthetic images and checks the cell and rectangle each one
// gets, then reads the page's pixels or its GL texture back. Images pass through addImage(), which
// finds room, enlarges the page if necessary and copies the pixels into the page's surface; bind()
// then uploads that surface, so texels can be read only after it. This helper sets every byte of
// the surface, alpha included, to one value, which lets a test recognise an image by a single
// byte.
std::shared_ptr<Surface> image(int w, int h, int format = GL_RGBA, uint8_t value = 200) {
  auto s = std::make_shared<Surface>(format, w, h);
  std::memset(s->pixels, value, static_cast<size_t>(s->pitch) * s->height);
  return s;
}

struct RectCase {
  int w, h;
  ImageRect rect;
};

class ImagePageTest : public test::GLTest {};

// A cell is the image plus one pixel on each side, and the rectangle starts one pixel inside it.
// The first 30-wide image takes a cell of 32, so the second starts at 32 + 1 = 33 and the third at
// 64 + 1 = 65. The 40-high image needs 42 rows, more than the shelf's 32, and opens a shelf at row
// 32.
TEST_F(ImagePageTest, ShelfPlacement) {
  ImagePage page;
  EXPECT_EQ(page.width(), 512);
  EXPECT_EQ(page.height(), 512);
  const RectCase cases[] = {
      {30, 30, {30, 30, 1, 1}},
      {30, 30, {30, 30, 33, 1}},
      {20, 10, {20, 10, 65, 1}},    // a shorter image uses the taller shelf with room
      {40, 40, {40, 40, 1, 33}},    // nothing fits: a new shelf below
  };
  int n = 0;
  for (const RectCase& c : cases) {
    auto [cell, rect] = page.addImage("img" + std::to_string(n++), image(c.w, c.h));
    ASSERT_NE(cell, nullptr) << n;
    EXPECT_EQ(rect.width, c.rect.width) << n;
    EXPECT_EQ(rect.height, c.rect.height) << n;
    EXPECT_EQ(rect.x, c.rect.x) << n;
    EXPECT_EQ(rect.y, c.rect.y) << n;
  }
  auto [cell, rect] = page.findImage("img2");
  ASSERT_NE(cell, nullptr);
  // The width is the image's own, 20 + 2, but the height is that of the shelf, 32 and not 12.
  EXPECT_EQ(cell->cellWidth, 22);
  EXPECT_EQ(cell->cellHeight, 32);
  EXPECT_EQ(page.findImage("").first, nullptr);
  EXPECT_EQ(page.findImage("missing").first, nullptr);
  EXPECT_EQ(page.imageCount(), 4);
}

TEST_F(ImagePageTest, GrowsThroughTheAtlasSizesKeepingRectangles) {
  ImagePage page;
  auto [firstCell, first] = page.addImage("a", image(500, 500, GL_RGBA, 10));
  ASSERT_NE(firstCell, nullptr);
  // Cells of 502 and 302 fit neither side by side nor one above the other in 512, so the page
  // doubles its width and the second image starts at 502 + 1 = 503.
  auto [secondCell, second] = page.addImage("b", image(300, 300, GL_RGBA, 20));
  ASSERT_NE(secondCell, nullptr);
  EXPECT_EQ(page.width(), 1024);
  EXPECT_EQ(page.height(), 512);
  EXPECT_EQ(page.sizeIndex(), 1);
  EXPECT_EQ(page.findImage("a").second.x, first.x);
  EXPECT_EQ(second.x, 503);
  // Pixels placed before the growth stay where they were.
  EXPECT_EQ(page.surface().pixels[static_cast<size_t>(first.y) * page.surface().pitch + first.x * 4], 10);
  EXPECT_EQ(page.surface().width, 1024);

  // The largest page that is full refuses.
  ImagePage big;
  // The cell is 4096 wide and 4002 high, which fills the width and leaves 94 rows. The next image
  // needs 202, and no larger size exists to grow into.
  ASSERT_NE(big.addImage("huge", image(4094, 4000)).first, nullptr);
  EXPECT_EQ(big.width(), 4096);
  EXPECT_EQ(big.height(), 4096);
  EXPECT_EQ(big.addImage("more", image(10, 200)).first, nullptr);
  EXPECT_FALSE(big.growToNextSize());
  EXPECT_FALSE(big.resize(8192, 4096));
}

TEST_F(ImagePageTest, SingleImagePageNeverGrows) {
  ImagePage page(image(16, 8));
  EXPECT_FALSE(page.isGrowable());
  // -1 says that the page has none of the atlas sizes; it keeps the size of the image it was made
  // from.
  EXPECT_EQ(page.sizeIndex(), -1);
  EXPECT_EQ(page.addImage("x", image(20, 20)).first, nullptr);
  EXPECT_EQ(page.width(), 16);
}

TEST_F(ImagePageTest, ReleasedCellsAreReusedBySameSizeImages) {
  ImagePage page;
  auto [a, ra] = page.addImage("a", image(30, 30));
  page.addImage("b", image(30, 30));
  // The cell is freed here, yet the result is false because "b" is still counted. True comes from
  // the call that takes the count to 0, and the releases after that give false again.
  EXPECT_FALSE(page.releaseImage("a"));
  EXPECT_EQ(page.imageCount(), 1);
  EXPECT_EQ(a->refCount, 0);
  ASSERT_EQ(page.allocator().freeSlots().size(), 1u);
  // Releasing again counts down but leaves the cell alone.
  EXPECT_TRUE(page.releaseImage("a"));
  EXPECT_EQ(page.imageCount(), 0);
  EXPECT_EQ(page.allocator().freeSlots().size(), 1u);
  EXPECT_FALSE(page.releaseImage("a"));
  EXPECT_FALSE(page.releaseImage("never"));

  auto [c, rc] = page.addImage("c", image(30, 30));
  // The very same cell object comes back and leaves the free list, so a pointer to a released cell
  // may later describe another image.
  EXPECT_EQ(c, a);
  EXPECT_EQ(rc.x, ra.x);
  EXPECT_TRUE(page.allocator().freeSlots().empty());
}

TEST_F(ImagePageTest, NonRgbaImagesAreConvertedOrRefused) {
  ImagePage page;
  auto rgb = std::make_shared<Surface>(GL_RGB, 3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Rows are addressed by the pitch, which may exceed the 9 bytes of three RGB pixels.
      uint8_t* p = rgb->pixels + static_cast<size_t>(y) * rgb->pitch + x * 3;
      p[0] = 11, p[1] = 22, p[2] = 33;
    }
  }
  auto [cell, rect] = page.addImage("rgb", rgb);
  ASSERT_NE(cell, nullptr);
  // The last pixel of the image, (2, 1), is checked, so an error in the row or column step would
  // show. Alpha, absent from the source, becomes 255.
  const uint8_t* px = page.surface().pixels + static_cast<size_t>(rect.y + 1) * page.surface().pitch + (rect.x + 2) * 4;
  EXPECT_EQ(px[0], 11);
  EXPECT_EQ(px[2], 33);
  EXPECT_EQ(px[3], 255);

  auto grey = image(4, 4, GL_LUMINANCE, 90);
  ASSERT_NE(page.addImage("grey", grey).first, nullptr);

  auto unknown = std::make_shared<Surface>(GL_RGBA, 4, 4);
  // Changed after construction, so that the surface has real pixels and only its format is
  // unknown.
  unknown->format = 0x1234;
  EXPECT_EQ(page.addImage("odd", unknown).first, nullptr);
  EXPECT_EQ(page.addImage("null", nullptr).first, nullptr);

  // RGBA rows with padding between them are packed for the upload.
  std::vector<uint8_t> padded(2 * 12, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = padded.data() + y * 12 + x * 4;
      p[0] = static_cast<uint8_t>(100 + y), p[1] = 5, p[2] = 6, p[3] = 255;
    }
  }
  // The pitch of 12 leaves 4 bytes after each row of two pixels. The release callback is empty as
  // the vector owns the bytes, and the vector is declared first so that it outlives the page.
  ImagePage fromPadded(std::make_shared<Surface>(GL_RGBA, 2, 2, 12, padded.data(), Surface::ReleaseCallback()));
  fromPadded.bind();
  EXPECT_EQ(test::readTexel(fromPadded.textureName(), 1, 1), (test::Texel{101, 5, 6, 255}));

  ImagePage fromRgb(rgb);
  // The conversion happens when the page is made, before any bind.
  EXPECT_EQ(fromRgb.surface().format, GL_RGBA);
  fromRgb.bind();
  EXPECT_EQ(test::readTexel(fromRgb.textureName(), 2, 1), (test::Texel{11, 22, 33, 255}));
}

TEST_F(ImagePageTest, BindUploadsWithTransparentBorder) {
  ImagePage page;
  auto red = std::make_shared<Surface>(GL_RGBA, 4, 4);
  const uint8_t value[4] = {255, 0, 0, 255};
  red->fill(value);
  auto [cell, rect] = page.addImage("red", red);
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(page.isDirty());
  page.bind();
  EXPECT_FALSE(page.isDirty());
  EXPECT_EQ(test::readTexel(page.textureName(), rect.x, rect.y), (test::Texel{255, 0, 0, 255}));
  EXPECT_EQ(test::readTexel(page.textureName(), rect.x + 3, rect.y + 3), (test::Texel{255, 0, 0, 255}));
  // The image covers 4 by 4 texels from the rectangle's origin; one step before or past it is the
  // cell's border, which keeps filtering at the edge from picking up a neighbour.
  EXPECT_EQ(test::readTexel(page.textureName(), rect.x - 1, rect.y), (test::Texel{0, 0, 0, 0}));
  EXPECT_EQ(test::readTexel(page.textureName(), rect.x + 4, rect.y + 4), (test::Texel{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qel
