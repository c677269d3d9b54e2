/*
 * Shares marker images and their textures between users of the same identifier by counting
 * references. An identifier needs a reference before it can hold an image; uploadImage then places
 * that image in the texture book once and hands the same texture to later callers. Images without
 * an entry are uploaded per owner instead and stay until the owner replaces or releases them. One
 * mutex guards all this state, and it is recursive because the methods call each other while
 * holding it.
 */
#include "MapEngine/Marker/MarkerImageCache.h"

#include <algorithm>
#include <cstdio>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/Texture/TextureBook.h"
#include "base/Log.h"
#include "qel/Image.h"

namespace qel {

namespace {
constexpr const char* kTag = "MarkerImageCache";
}

MarkerImageCache::MarkerImageCache(MapEngineContext* context) : engineContext(context) {
  entries.max_load_factor(1.0f);
}

// Releasing the remaining owned uploads goes through the engine context, which must therefore
// still exist at this point.
MarkerImageCache::~MarkerImageCache() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  for (auto& [owner, ref] : ownedUploads) releaseTexture(ref.pageCode, ref.imageKey);
  ownedUploads.clear();
  uploadedIds.clear();
  entries.clear();
}

void MarkerImageCache::releaseTexture(const std::string& pageCode, const std::string& imageKey) {
  TextureBook* book = engineContext ? engineContext->getTextureBook() : nullptr;
  // An empty page code means there is no placed image to give back.
  if (book && !pageCode.empty()) book->releaseImage(pageCode, imageKey);
}

// Adds a reference, creating the entry without an image on first use; setImage fills it later.
// Empty identifiers are ignored here and in releaseReference, so callers can pass them without a
// check.
void MarkerImageCache::addReference(const std::string& id) {
  if (id.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  if (it != entries.end()) {
    ++it->second.refCount;
    return;
  }
  Entry entry;
  entry.refCount = 1;
  entries.emplace(id, std::move(entry));
}

void MarkerImageCache::releaseReference(const std::string& id) {
  if (id.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  if (it == entries.end()) return;
  Entry& entry = it->second;
  // Takes the count before the decrement: 3 leaves 2 and returns, while 1 leaves 0 and goes on to
  // drop the entry.
  const int32_t before = entry.refCount--;
  if (before != 1) {
    if (entry.refCount < 0) logError(kTag, "refCount is under zero. [reusedID: %s]", id.c_str());
    return;
  }
  // The texture goes back to the book before the entry is erased, because the entry holds its page
  // code and key. Taking the identifier off uploadedIds keeps it from being listed twice if it is
  // uploaded again later.
  if (entry.state == kStateUploaded) {
    releaseTexture(entry.texture.pageCode, entry.texture.imageKey);
    auto listed = std::find(uploadedIds.begin(), uploadedIds.end(), id);
    if (listed != uploadedIds.end()) uploadedIds.erase(listed);
  }
  entries.erase(it);
}

void MarkerImageCache::setImage(const std::string& id, const std::shared_ptr<MarkerImage>& image) {
  if (id.empty() || !image) return;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  // The first image wins: another one under the same identifier is ignored until the last
  // reference has gone and a new entry is made.
  if (it == entries.end() || it->second.image) return;
  it->second.image = image;
  it->second.state = kStateStored;
}

// Releases before adding, under one lock, so other threads never see the step between. If both
// identifiers are equal and the count is 1, the entry is dropped and made anew with the given
// image; at count 2 it survives and keeps its old image.
void MarkerImageCache::replaceReference(const std::string& oldId, const std::string& newId,
                                        const std::shared_ptr<MarkerImage>& image) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  releaseReference(oldId);
  addReference(newId);
  auto it = entries.find(newId);
  if (it != entries.end() && it->second.state != kStateNone && it->second.image) return;
  setImage(newId, image);
}

void MarkerImageCache::addReferenceWithImage(const std::string& id, const std::shared_ptr<MarkerImage>& image) {
  // Held across both calls, so that no other thread can release the new reference before the image
  // is set.
  std::lock_guard<std::recursive_mutex> lock(mutex);
  addReference(id);
  setImage(id, image);
}

void MarkerImageCache::storeImage(const std::string& id, const std::shared_ptr<MarkerImage>& image) {
  setImage(id, image);
}

bool MarkerImageCache::contains(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return entries.count(id) != 0;
}

std::shared_ptr<MarkerImage> MarkerImageCache::getStoredImage(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  if (it == entries.end() || it->second.state == kStateNone) return nullptr;
  // The caller shares ownership, so the image outlives the entry if that is released meanwhile.
  return it->second.image;
}

// Prefers the stored image and asks the provider only when there is none. The provider runs with
// the mutex held, and its result is not stored here; the caller has to do that. Null userData
// gives null even if an image is stored.
std::shared_ptr<MarkerImage> MarkerImageCache::getBitmapWithUIImage(const std::string& id, void* userData,
                                                                    const ImageProvider& provider) {
  if (!userData) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  if (it != entries.end() && it->second.state != kStateNone && it->second.image) return it->second.image;
  if (!provider) return nullptr;
  std::shared_ptr<Image> image = provider(userData);
  return image ? MarkerImage::fromImage(*image) : nullptr;
}

// Returns the shared texture if the entry already has one. Otherwise it places the image under the
// identifier when an entry exists, or under a generated key that belongs to the owner. Without a
// book, an image or a free place it returns an empty reference.
MarkerTextureRef MarkerImageCache::uploadImage(const std::string& id, const std::shared_ptr<MarkerImage>& image,
                                               const void* owner) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = id.empty() ? entries.end() : entries.find(id);
  if (it != entries.end() && it->second.state == kStateUploaded) return it->second.texture;
  TextureBook* book = engineContext ? engineContext->getTextureBook() : nullptr;
  if (!book || !image) return MarkerTextureRef();

  MarkerTextureRef ref;
  if (it != entries.end()) {
    // The full identifier is the key: two identifiers never share a texture.
    ref.imageKey = id;
  } else {
    char key[48];
    // The counter gives each owned upload a key of its own. The longest takes 7 characters, 20
    // digits and the terminator, 28 bytes of the 48.
    std::snprintf(key, sizeof key, "\x01owned:%llu", static_cast<unsigned long long>(++ownedKeyCounter));
    ref.imageKey = key;
  }
  std::pair<ImageSlot*, ImageRect> placed =
      book->addImageForMarker(ref.imageKey, image->width, image->height, image->bitsPerPixel, image->stride,
                              image->pixels.data(), ref.pageCode);
  ref.slot = placed.first;
  ref.rect = placed.second;
  // Nothing is recorded on failure: an entry can be tried again, and an owner keeps its previous
  // upload.
  if (!ref.slot) return MarkerTextureRef();
  if (it != entries.end()) {
    markUploaded(id, ref.slot, ref.rect, ref.pageCode, ref.imageKey);
  } else {
    // Each owner has at most one upload, so a new one releases the one before. The owner pointer
    // serves only as a map key and is not dereferenced.
    auto previous = ownedUploads.find(owner);
    if (previous != ownedUploads.end()) releaseTexture(previous->second.pageCode, previous->second.imageKey);
    ownedUploads[owner] = ref;
  }
  return ref;
}

void MarkerImageCache::releaseOwnedUpload(const void* owner) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = ownedUploads.find(owner);
  if (it == ownedUploads.end()) return;
  releaseTexture(it->second.pageCode, it->second.imageKey);
  ownedUploads.erase(it);
}

void MarkerImageCache::markUploaded(const std::string& id, ImageSlot* slot, const ImageRect& rect,
                                    const std::string& pageCode, const std::string& imageKey) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  if (it == entries.end()) return;
  it->second.texture = MarkerTextureRef{slot, rect, pageCode, imageKey};
  it->second.state = kStateUploaded;
  // uploadImage gets here only for an entry not yet uploaded, so the identifier is added once.
  uploadedIds.push_back(id);
}

// Call this after the book has dropped its pages. Entries return to the stored state and keep
// their images, so the next uploadImage places them again; nothing is released, as the old places
// no longer exist.
void MarkerImageCache::onTextureBookCleared() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  for (const std::string& id : uploadedIds) {
    auto it = entries.find(id);
    if (it != entries.end() && it->second.state == kStateUploaded) {
      it->second.state = kStateStored;
      it->second.texture = MarkerTextureRef();
    }
  }
  uploadedIds.clear();
  // The pages holding the owned uploads are gone with the book's pages.
  ownedUploads.clear();
}

size_t MarkerImageCache::size() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return entries.size();
}

// An unknown identifier gives kStateNone, not an error; contains tells whether there is an entry.
int32_t MarkerImageCache::getEntryState(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  return it == entries.end() ? kStateNone : it->second.state;
}

int32_t MarkerImageCache::getRefCount(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto it = entries.find(id);
  return it == entries.end() ? 0 : it->second.refCount;
}

size_t MarkerImageCache::uploadedCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return uploadedIds.size();
}

// Counts owners with an upload of their own; textures shared through entries are counted by
// uploadedCount.
size_t MarkerImageCache::ownedUploadCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return ownedUploads.size();
}

}  // namespace qel
