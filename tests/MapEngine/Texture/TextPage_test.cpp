// Text pages: rows per height, cutting from the widest free piece, merging
// on release, trimming, and the upload with its transparent margin.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>

#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "base/Surface.h"

namespace qel {
namespace {

// Reserves slots on text pages for one-colour surfaces and checks where they land, how free pieces
// join and what reaches the texture. A slot is 4 texels wider and higher than its text, 2 for each
// side. Rows hold slots of one height and open downwards from usedHeight, which trim lowers again.
// Reserving only queues the pixels; flushUploads writes them, and a slot released before then is
// not written. Releasing can merge a slot into its neighbour, so its pointer must not be used
// afterwards.
std::shared_ptr<Surface> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto s = std::make_shared<Surface>(GL_RGBA, w, h);
  const uint8_t value[4] = {r, g, b, a};
  s->fill(value);
  return s;
}

class TextPageTest : public test::GLTest {};

TEST_F(TextPageTest, RowsPiecesAndMerging) {
  TextPage page(1024, 2048);
  TextSlot* first = page.reserve(solid(100, 20, 0, 0, 0, 255));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x(), 0);
  EXPECT_EQ(first->y(), 0);
  EXPECT_EQ(first->width(), 104);
  EXPECT_EQ(first->height(), 24);
  EXPECT_EQ(page.usedHeight(), 24);

  TextSlot* second = page.reserve(solid(100, 20, 0, 0, 0, 255));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->x(), 104);
  EXPECT_EQ(second->y(), 0);

  TextSlot* taller = page.reserve(solid(100, 21, 0, 0, 0, 255));
  ASSERT_NE(taller, nullptr);
  EXPECT_EQ(taller->y(), 24);
  EXPECT_EQ(taller->height(), 25);
  // Allocators are counted per slot height. One texel more text makes a slot of 25 instead of 24,
  // which needs an allocator and a row of its own.
  EXPECT_EQ(page.allocatorCount(), 2u);

  // Fetched before the release, since the slot may no longer exist after it.
  TextRow* row = first->row();
  first->release();
  // A free piece of 104, the second slot of 104 and the free rest of 816. The first piece cannot
  // join the rest while the second slot lies between them.
  ASSERT_EQ(row->blocks.size(), 3u);
  EXPECT_FALSE(row->blocks.front()->used());
  EXPECT_EQ(row->blocks.front()->width(), 104);
  second->release();
  // Now both neighbours are free, and the three pieces become one of the full 1024.
  ASSERT_EQ(row->blocks.size(), 1u);
  EXPECT_EQ(row->blocks.front()->x(), 0);
  EXPECT_EQ(row->blocks.front()->width(), 1024);

  // The freed piece is cut again from its left end.
  TextSlot* again = page.reserve(solid(50, 20, 0, 0, 0, 255));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->y(), 0);
  EXPECT_EQ(again->width(), 54);
}

TEST_F(TextPageTest, FullRowOpensAnotherRowOfTheSameHeight) {
  TextPage page(512, 512);
  TextSlot* a = page.reserve(solid(300, 10, 0, 0, 0, 255));
  // Two slots of 304 need 608 texels, more than the 512 of one row.
  TextSlot* b = page.reserve(solid(300, 10, 0, 0, 0, 255));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->y(), 0);
  EXPECT_EQ(b->y(), 14);
  EXPECT_EQ(page.allocatorCount(), 1u);
  EXPECT_EQ(page.rowCount(), 2u);
}

TEST_F(TextPageTest, TooLargeTextsGetNothing) {
  struct Case {
    // The margin decides the first two cases: 1021 + 4 is one over the page width, and 2045 + 4 is
    // one over its height.
    int w, h;
  } cases[] = {{1021, 10}, {10, 2045}, {2000, 2000}};
  for (const Case& c : cases) {
    TextPage page(1024, 2048);
    EXPECT_EQ(page.reserve(solid(c.w, c.h, 0, 0, 0, 255)), nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(page.usedHeight(), 0);
  }
  TextPage page(1024, 64);
  // Takes 44 of the 64 rows and leaves 20. The next text needs 34 and fails; the last needs 1024
  // by 20 and fits exactly.
  ASSERT_NE(page.reserve(solid(10, 40, 0, 0, 0, 255)), nullptr);
  EXPECT_EQ(page.reserve(solid(10, 30, 0, 0, 0, 255)), nullptr);  // no room below usedHeight
  EXPECT_NE(page.reserve(solid(1020, 16, 0, 0, 0, 255)), nullptr);
  EXPECT_EQ(page.reserve(nullptr), nullptr);
}

TEST_F(TextPageTest, TrimGivesBackEmptyBottomRowsOnly) {
  TextPage page(1024, 2048);
  TextSlot* top = page.reserve(solid(10, 10, 0, 0, 0, 255));
  TextSlot* middle = page.reserve(solid(10, 20, 0, 0, 0, 255));
  TextSlot* bottom = page.reserve(solid(10, 30, 0, 0, 0, 255));
  ASSERT_TRUE(top && middle && bottom);
  EXPECT_EQ(page.usedHeight(), 14 + 24 + 34);
  middle->release();
  page.trim();
  EXPECT_EQ(page.usedHeight(), 14 + 24 + 34);  // the empty middle row stays
  bottom->release();
  page.trim();
  // Trimming goes up from the bottom until it meets a row in use, so the middle row that had to
  // stay before now goes too.
  EXPECT_EQ(page.usedHeight(), 14);
  EXPECT_EQ(page.rowCount(), 1u);
  EXPECT_EQ(page.allocatorCount(), 1u);
  // The rows given back are used again from usedHeight.
  TextSlot* next = page.reserve(solid(10, 40, 0, 0, 0, 255));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->y(), 14);
}

TEST_F(TextPageTest, UploadWritesTextInsideATransparentMargin) {
  TextPage page(512, 512);
  // Something already on the texture where the slot goes: the slot is cleared first.
  page.bind();
  // Covers far more than the 12x10 slot, so texels inside and outside it can both be checked.
  std::vector<uint8_t> dirty(64 * 64 * 4, 0x7F);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, dirty.data());

  auto text = solid(8, 6, 200, 100, 50, 255);
  TextSlot* slot = page.reserve(text);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(page.pendingUploadCount(), 1u);
  page.flushUploads();
  EXPECT_EQ(page.pendingUploadCount(), 0u);

  // The text starts at (2, 2) and is 8x6, so its last texel is (9, 7).
  const test::Texel inside = test::readTexel(page.textureName(), 2, 2);
  EXPECT_EQ(inside, (test::Texel{200, 100, 50, 255}));
  const test::Texel lastInside = test::readTexel(page.textureName(), 9, 7);
  EXPECT_EQ(lastInside, (test::Texel{200, 100, 50, 255}));
  // Points on all sides of the margin, up to the slot's last texel at (11, 9).
  for (auto [x, y] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{10, 2}, std::pair{2, 8}, std::pair{11, 9}}) {
    EXPECT_EQ(test::readTexel(page.textureName(), x, y), (test::Texel{0, 0, 0, 0})) << x << "," << y;
  }
  // Outside the slot the old texels stay.
  EXPECT_EQ(test::readTexel(page.textureName(), 20, 20), (test::Texel{0x7F, 0x7F, 0x7F, 0x7F}));
}

TEST_F(TextPageTest, PieceGivenBackBeforeUploadIsNotWritten) {
  TextPage page(512, 512);
  TextSlot* a = page.reserve(solid(8, 6, 255, 0, 0, 255));
  TextSlot* b = page.reserve(solid(8, 6, 0, 255, 0, 255));
  ASSERT_TRUE(a && b);
  a->release();
  b->release();  // merges a away
  // The queued uploads go away with the slots they belong to, so the flush below has nothing to
  // write.
  EXPECT_EQ(page.pendingUploadCount(), 0u);
  page.flushUploads();
}

}  // namespace
}  // namespace qel
