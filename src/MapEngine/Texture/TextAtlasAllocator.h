// The space of all rows of one height on a text page: free pieces kept by
// width, cut from the widest, merged with free neighbours when given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace qel {

class TextPage;
class TextRow;
class TextSlot;

class TextAtlasAllocator {
 public:
  TextAtlasAllocator(TextPage* page, int32_t rowHeight) : page_(page), rowHeight_(rowHeight) {}
  TextAtlasAllocator(const TextAtlasAllocator&) = delete;
  TextAtlasAllocator& operator=(const TextAtlasAllocator&) = delete;

  TextSlot* allocate(int32_t width);
  void release(TextSlot* slot);

  // A new row's single free piece.
  void addRow(TextRow* row);
  // Forgets an empty row and its free piece (the row itself is the page's).
  void removeRow(TextRow* row);

  int32_t rowHeight() const { return rowHeight_; }
  const std::vector<TextRow*>& rows() const { return rows_; }
  size_t freeCount() const { return freeBlocks_.size(); }

 private:
  void enterFree(TextSlot* slot);
  void removeFree(TextSlot* slot);

  TextPage* page_;
  int32_t rowHeight_;
  std::vector<TextRow*> rows_;
  std::multimap<int32_t, TextSlot*> freeBlocks_;
};

}  // namespace qel
