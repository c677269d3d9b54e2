// One marker image-cache reference held by a render object. Every reference
// a marker kind takes in the cache is held through one of these, so the
// object that took it is the one that gives it back: the hold releases in
// its destructor, and a marker itself never releases anything.
#pragma once

#include <memory>
#include <string>

namespace qel {

class MarkerImageCache;
struct MarkerImage;

class MarkerImageHold {
 public:
  MarkerImageHold() = default;
  ~MarkerImageHold() { release(); }
  MarkerImageHold(const MarkerImageHold&) = delete;
  MarkerImageHold& operator=(const MarkerImageHold&) = delete;
  MarkerImageHold(MarkerImageHold&& other) noexcept;
  MarkerImageHold& operator=(MarkerImageHold&& other) noexcept;

  // Moves the reference to newId (taking it the first time) and files the
  // image under it when the cache has none. An empty identifier holds nothing.
  void moveTo(MarkerImageCache* cache, const std::string& newId, const std::shared_ptr<MarkerImage>& image);
  // Takes a reference to id with its image (a popup placement).
  void take(MarkerImageCache* cache, const std::string& id, const std::shared_ptr<MarkerImage>& image);
  void release();
  const std::string& id() const { return id_; }

 private:
  MarkerImageCache* cache_ = nullptr;
  std::string id_;
};

}  // namespace qel
