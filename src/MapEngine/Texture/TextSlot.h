// A horizontal piece of one text page row, handed out for one text.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace qel {

class TextRow;

class TextSlot {
 public:
  TextSlot(TextRow* row, int32_t x, int32_t width) : row_(row), x_(x), width_(width) {}
  TextSlot(const TextSlot&) = delete;
  TextSlot& operator=(const TextSlot&) = delete;

  int32_t x() const { return x_; }
  int32_t y() const;
  int32_t width() const { return width_; }
  int32_t height() const;
  bool used() const { return used_ != 0; }
  TextRow* row() const { return row_; }
  // Gives the piece back to its allocator (which may merge and delete it).
  void release();

 private:
  friend class TextAtlasAllocator;
  friend class TextPage;

  TextRow* row_;
  int32_t x_;
  int32_t width_;
  uint8_t used_ = 0;
  std::list<std::unique_ptr<TextSlot>>::iterator rowPosition_;
  std::multimap<int32_t, TextSlot*>::iterator freePosition_;
};

}  // namespace qel
