// Marker images by reuse identifier: one entry per identifier with the number
// of its holders, a copy of the image and, once it is on the texture book's
// marker pages, where it lives there. A recursive mutex guards everything;
// the texture book is touched only from render-thread operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Texture/ImageRect.h"

namespace qel {

class MapEngineContext;
struct Image;
struct ImageSlot;

// Where an uploaded marker image lives in the texture book.
struct MarkerTextureRef {
  ImageSlot* slot = nullptr;
  ImageRect rect;
  std::string pageCode;
  std::string imageKey;
};

class MarkerImageCache {
 public:
  static constexpr int32_t kStateNone = 0;
  static constexpr int32_t kStateStored = 1;
  static constexpr int32_t kStateUploaded = 2;

  using ImageProvider = std::function<std::shared_ptr<Image>(void*)>;

  explicit MarkerImageCache(MapEngineContext* engineContext);
  // Gives back the texture images of the owned uploads (render thread).
  ~MarkerImageCache();
  MarkerImageCache(const MarkerImageCache&) = delete;
  MarkerImageCache& operator=(const MarkerImageCache&) = delete;

  void addReference(const std::string& id);
  void releaseReference(const std::string& id);
  void releaseReferenceLocked(const std::string& id) { releaseReference(id); }
  void setImage(const std::string& id, const std::shared_ptr<MarkerImage>& image);
  void replaceReference(const std::string& oldId, const std::string& newId, const std::shared_ptr<MarkerImage>& image);
  void addReferenceWithImage(const std::string& id, const std::shared_ptr<MarkerImage>& image);
  void storeImage(const std::string& id, const std::shared_ptr<MarkerImage>& image);
  bool contains(const std::string& id);
  std::shared_ptr<MarkerImage> getStoredImage(const std::string& id);
  // The stored image, else the provider's image copied; nothing for a null user pointer.
  std::shared_ptr<MarkerImage> getBitmapWithUIImage(const std::string& id, void* userData,
                                                    const ImageProvider& provider);

  // Render thread. A filed identifier's image is uploaded once and lives as
  // long as its entry. An image without an entry (empty identifier, or one
  // nobody holds) is uploaded for the owner under a key of its own; the
  // owner's previous such upload is given back, and releaseOwnedUpload gives
  // back the last one, so repeated uploads never pile up on the pages.
  MarkerTextureRef uploadImage(const std::string& id, const std::shared_ptr<MarkerImage>& image, const void* owner);
  void releaseOwnedUpload(const void* owner);
  void markUploaded(const std::string& id, ImageSlot* slot, const ImageRect& rect, const std::string& pageCode,
                    const std::string& imageKey);

  // The texture book dropped its pages: uploaded images go back to stored,
  // so they are added to the book again.
  void onTextureBookCleared();

  size_t size();
  int32_t getEntryState(const std::string& id);
  int32_t getRefCount(const std::string& id);
  size_t uploadedCount();
  size_t ownedUploadCount();

 private:
  struct Entry {
    int32_t state = kStateNone;
    int32_t refCount = 0;
    std::shared_ptr<MarkerImage> image;
    MarkerTextureRef texture;
  };

  void releaseTexture(const std::string& pageCode, const std::string& imageKey);

  std::recursive_mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  std::vector<std::string> uploadedIds;
  std::unordered_map<const void*, MarkerTextureRef> ownedUploads;
  uint64_t ownedKeyCounter = 0;
  MapEngineContext* engineContext;
};

}  // namespace qel
