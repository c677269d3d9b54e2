/*
 * Borrows the owning marker's mutex for a mask item and passes on only the first change until
 * dirty is cleared.
 */
#include "MapEngine/Marker/MaskItem.h"

#include "MapEngine/Marker/MarkerMask.h"

namespace qel {

MaskItem::MaskItem(MarkerMask* o, std::unique_ptr<QELMaskOptions> opts) : owner(o), options(std::move(opts)) {}

std::recursive_mutex& MaskItem::getMutex() const { return owner->getMutex(); }

void MaskItem::markDirty() {
  if (dirty) return;
  dirty = true;
  owner->notifyChanged();
}

}  // namespace qel
