/*
 * Forwards view events to the host's client, each callback checking for a null client first. Hits
 * pass through with their arguments unchanged, while one camera event is split into a separate
 * client call for each changed property.
 */
#include "api/MapClientDelegator.h"

#include "qel/MapClient.h"

namespace qel {

bool MapClientDelegator::onHitObject(int32_t objectType, int32_t objectId, const HitRecord& record, bool* handled,
                                     double x, double y) {
  // Stays true when there is no client or the client leaves it alone, so a hit counts as handled
  // unless the client clears it.
  bool taken = true;
  if (client != nullptr) client->hitObject(objectType, objectId, record, &taken, x, y);
  if (handled != nullptr) *handled = taken;
  // The return value does not depend on the client's answer, which travels through handled alone.
  return true;
}

bool MapClientDelegator::onHitCalloutPopup(int32_t objectType, int32_t objectId, const HitRecord& record, double x,
                                           double y) {
  if (client != nullptr) client->hitCalloutPopup(objectType, objectId, record, x, y);
  return true;
}

void MapClientDelegator::onCameraChanged(uint32_t mask, const CameraChangeRecord* record) {
  if (client == nullptr || record == nullptr) return;
  // The bits are independent: a mask with the centre and tilt bits makes two calls, in the order
  // below.
  if (mask & kCenterChanged) client->changeMyPosition(record->centerX, record->centerY);
  if (mask & kLevelChanged) client->changeViewLevel(record->level, record->subLevel);
  if (mask & kRotationChanged) client->changeRotationAngle(record->rotation);
  if (mask & kTiltChanged) client->changeTiltAngle(record->tilt);
}

void MapClientDelegator::onCameraAnimationBegan() {
  if (client != nullptr) client->cameraAnimationBegan();
}

void MapClientDelegator::onCameraAnimationEnded() {
  if (client != nullptr) client->cameraAnimationEnded();
}

}  // namespace qel
