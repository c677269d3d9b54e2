/*
 * Keeps live gesture values beside a snapshot for the frame. Setters overwrite the live values and
 * mark a snapshot as pending; takeSnapshot then copies them across, so several changes between two
 * frames cost one copy.
 */
#include "MapEngine/MapViewEngine/RenderValues.h"

namespace qel {

bool RenderValues::reset() {
  values_ = Values();
  values_.finalScale = 0.0f;
  snapshot_ = values_;
  // Still pending although the snapshot is already equal, so the next takeSnapshot returns true
  // and the reset is noticed.
  snapshotPending_ = true;
  gestureActive_ = false;
  return true;
}

bool RenderValues::init(float flingDistance, float flingDirection, float finalScale) {
  values_.scale = 1.0f;
  values_.rotationX = 0.0f;
  values_.dx = values_.dy = 0.0f;
  values_.pivotX = values_.pivotY = 0.0f;
  values_.tilt = 0.0f;
  values_.flingDistance = flingDistance;
  values_.flingDirection = flingDirection;
  values_.finalScale = finalScale;
  snapshotPending_ = true;
  // Unlike the setters, this ends the gesture but still asks for a snapshot, so the fling values
  // reach the frame.
  gestureActive_ = false;
  return true;
}

bool RenderValues::translate(float x, float y, float x2, float y2) {
  values_.dx = x;
  values_.dy = y;
  values_.ax = x2;
  values_.ay = y2;
  touch();
  return true;
}

bool RenderValues::scale(float s, float px, float py) {
  values_.scale = s;
  values_.pivotX = px;
  values_.pivotY = py;
  touch();
  return true;
}

bool RenderValues::rotate(float rx, float ry, float rz) {
  values_.rotationX = rx;
  values_.rotationY = ry;
  values_.rotationZ = rz;
  touch();
  return true;
}

bool RenderValues::setRotationX(float r) {
  values_.rotationX = r;
  touch();
  return true;
}

bool RenderValues::tilt(float t) {
  values_.tilt = t;
  touch();
  return true;
}

bool RenderValues::takeSnapshot() {
  // False means nothing was written since the last copy.
  if (!snapshotPending_) return false;
  snapshot_ = values_;
  snapshotPending_ = false;
  return true;
}

}  // namespace qel
