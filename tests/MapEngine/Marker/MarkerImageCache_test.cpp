// Marker images by reuse identifier: reference counts, one upload per
// identifier under its full name, owned uploads of unnamed images, image
// copies checked against their byte size.
#include "MapEngine/Marker/MarkerImageCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Texture/TextureTestSupport.h"
#include "qel/Image.h"

namespace qel::test {
namespace {

// Rows are packed with no padding: the default side of 4 gives a stride of 16 and 64 bytes, all
// set to value, so two images differ in content when their values differ.
std::shared_ptr<MarkerImage> solid(uint8_t value, uint16_t side = 4) {
  auto image = std::make_shared<MarkerImage>();
  image->width = image->height = side;
  image->stride = side * 4u;
  image->bitsPerPixel = 32;
  image->pixels.assign(size_t(image->stride) * side, value);
  return image;
}

class MarkerImageCacheTest : public GLTest {
 protected:
  // The base set-up may skip the test, and returning then leaves book null. Otherwise the listener
  // ties the book to the cache: clearing the book tells the cache that its uploads are gone.
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    book = std::make_unique<TextureBook>(&context);
    book->setClearedListener([this] { context.markerCache.onTextureBookCleared(); });
    context.book = book.get();
  }
  // Members are destroyed in reverse order, so book goes before context. Nulling the pointer first
  // keeps context from holding the address of a destroyed book.
  void TearDown() override { context.book = nullptr; }

  // Images still held on the reference's page (0 once the page is gone).
  int held(const MarkerTextureRef& ref) {
    ImagePage* page = book->findImagePage(ref.pageCode);
    return page ? page->imageCount() : 0;
  }

  // Has to stay declared first: book is given its address and cache binds to its markerCache
  // member, so both rely on it being built before them and destroyed after them.
  FakeEngineContext context;
  std::unique_ptr<TextureBook> book;
  MarkerImageCache& cache = context.markerCache;
};

TEST_F(MarkerImageCacheTest, SharedIdentifierIsUploadedOnceAndReleasedWithItsLastHolder) {
  auto image = solid(7);
  // An empty old identifier means there is nothing to give back, so the two calls add up to two
  // references on "pin".
  cache.replaceReference("", "pin", image);
  cache.replaceReference("", "pin", solid(9));  // the first image stays
  EXPECT_EQ(cache.getRefCount("pin"), 2);
  EXPECT_EQ(cache.getStoredImage("pin"), image);
  const MarkerTextureRef first = cache.uploadImage("pin", image, this);
  const MarkerTextureRef second = cache.uploadImage("pin", image, this);
  ASSERT_NE(first.slot, nullptr);
  EXPECT_EQ(first.slot, second.slot);
  EXPECT_EQ(first.imageKey, "pin");
  EXPECT_EQ(cache.getEntryState("pin"), MarkerImageCache::kStateUploaded);
  // The identifier has holders, so its upload belongs to the shared entry and not to the owner
  // passed as the last argument.
  EXPECT_EQ(cache.ownedUploadCount(), 0u);

  // The count goes from 2 to 1 and the page keeps the image; the next release takes it to 0, which
  // removes the entry and its image on the page together.
  cache.releaseReferenceLocked("pin");
  EXPECT_EQ(held(first), 1);
  cache.releaseReferenceLocked("pin");
  EXPECT_FALSE(cache.contains("pin"));
  EXPECT_EQ(cache.uploadedCount(), 0u);
  EXPECT_EQ(held(first), 0);
  cache.releaseReferenceLocked("pin");  // already gone: nothing happens
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(MarkerImageCacheTest, LongIdentifiersKeepTheirOwnTextures) {
  // With the added letter the identifiers are 80 characters long and differ in the last one alone.
  // A key cut to 79 characters would give both markers the same texture.
  const std::string prefix(79, 'x');
  cache.addReferenceWithImage(prefix + "A", solid(1));
  cache.addReferenceWithImage(prefix + "B", solid(2));
  const MarkerTextureRef a = cache.uploadImage(prefix + "A", cache.getStoredImage(prefix + "A"), this);
  const MarkerTextureRef b = cache.uploadImage(prefix + "B", cache.getStoredImage(prefix + "B"), this);
  ASSERT_NE(a.slot, nullptr);
  ASSERT_NE(b.slot, nullptr);
  EXPECT_NE(a.imageKey, b.imageKey);
  EXPECT_NE(a.slot, b.slot);
  EXPECT_EQ(a.imageKey, prefix + "A");
}

TEST_F(MarkerImageCacheTest, UnnamedUploadsBelongToTheirOwner) {
  // The address serves as the owner's identity; the value is not used.
  int owner = 0;
  const MarkerTextureRef first = cache.uploadImage("", solid(3), &owner);
  ASSERT_NE(first.slot, nullptr);
  EXPECT_EQ(held(first), 1);
  // A rebuild gives the previous upload back: one image stays on the page.
  const MarkerTextureRef second = cache.uploadImage("", solid(4), &owner);
  EXPECT_NE(first.imageKey, second.imageKey);
  EXPECT_EQ(held(second), 1);
  EXPECT_EQ(cache.ownedUploadCount(), 1u);
  cache.releaseOwnedUpload(&owner);
  EXPECT_EQ(held(second), 0);
  EXPECT_EQ(cache.ownedUploadCount(), 0u);
  // An identifier nobody holds is an owned upload too, given back by the cache's end.
  auto other = std::make_unique<MarkerImageCache>(&context);
  const MarkerTextureRef third = other->uploadImage("nobody-holds-this", solid(5), &owner);
  EXPECT_EQ(held(third), 1);
  EXPECT_FALSE(other->contains("nobody-holds-this"));
  // The book is still alive here, so the cache's destructor can take its owned image off the page.
  other.reset();
  EXPECT_EQ(held(third), 0);
}

TEST_F(MarkerImageCacheTest, TextureBookClearingHasImagesUploadedAgain) {
  cache.addReferenceWithImage("a", solid(1));
  ASSERT_NE(cache.uploadImage("a", cache.getStoredImage("a"), this).slot, nullptr);
  // Clearing runs the listener from SetUp, which puts the entry back from uploaded to stored. The
  // reference and the pixels survive, so the next upload needs no provider.
  book->clear();
  EXPECT_EQ(cache.getEntryState("a"), MarkerImageCache::kStateStored);
  const MarkerTextureRef again = cache.uploadImage("a", cache.getStoredImage("a"), this);
  EXPECT_NE(again.slot, nullptr);
  EXPECT_EQ(cache.getEntryState("a"), MarkerImageCache::kStateUploaded);
  EXPECT_EQ(held(again), 1);
}

TEST_F(MarkerImageCacheTest, ProviderImagesAndStoredImages) {
  int calls = 0;
  // Two rows of 8 four-byte pixels make 64 bytes, matching stride 32 times height 2. The
  // provider's images point into this vector, so it has to outlive them.
  std::vector<uint8_t> pixels(2 * 8 * 4, 0x55);
  auto provider = [&](void*) {
    ++calls;
    auto image = std::make_shared<Image>();
    image->width = 8;
    image->height = 2;
    image->stride = 32;
    image->pixels = pixels.data();
    image->size = static_cast<uint32_t>(pixels.size());
    return image;
  };
  // Without a user pointer the provider is not called and the result is null.
  EXPECT_EQ(cache.getBitmapWithUIImage("x", nullptr, provider), nullptr);
  EXPECT_EQ(calls, 0);
  int user = 0;
  auto fetched = cache.getBitmapWithUIImage("x", &user, provider);
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(fetched->pixels.size(), pixels.size());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(cache.contains("x"));  // fetching files nothing
  cache.storeImage("x", fetched);     // nobody holds "x" yet: no effect
  EXPECT_EQ(cache.getStoredImage("x"), nullptr);
  cache.addReferenceWithImage("x", fetched);
  // Now that the entry holds an image, the same object comes back and the provider's count stays
  // at 1.
  EXPECT_EQ(cache.getBitmapWithUIImage("x", &user, provider), fetched);
  EXPECT_EQ(calls, 1);
}

TEST(MarkerImage, CopyChecksTheByteSize) {
  // The buffer holds 64 bytes. A copy needs stride times height within size: 16 * 4 = 64 fits,
  // while a size of 63 is one byte short and 20 * 4 = 80 is too much. Stride 12 fits but cannot
  // hold four 4-byte pixels, and a zero width is refused. The 4x2 case takes 32 bytes and leaves
  // the rest.
  std::vector<uint8_t> pixels(4 * 16, 1);
  const struct {
    uint16_t width, height;
    uint32_t stride, size;
    bool accepted;
  } cases[] = {
      {4, 4, 16, 64, true},    {4, 4, 16, 63, false}, {4, 4, 20, 64, false},
      {4, 4, 12, 64, false},   {0, 4, 16, 64, false}, {4, 2, 16, 64, true},
  };
  for (const auto& c : cases) {
    Image image;
    image.width = c.width;
    image.height = c.height;
    image.stride = c.stride;
    image.size = c.size;
    image.pixels = pixels.data();
    auto copy = MarkerImage::fromImage(image);
    EXPECT_EQ(copy != nullptr, c.accepted) << c.width << "x" << c.height << " stride " << c.stride << " size " << c.size;
    if (copy) {
      EXPECT_EQ(copy->pixels.size(), size_t(c.stride) * c.height);
    }
  }
  // The dimensions, stride and size agree with each other here, so what gets this image refused is
  // the pixel pointer that was never set.
  Image none;
  none.width = none.height = 1;
  none.stride = none.size = 4;
  EXPECT_EQ(MarkerImage::fromImage(none), nullptr);
}

}  // namespace
}  // namespace qel::test
