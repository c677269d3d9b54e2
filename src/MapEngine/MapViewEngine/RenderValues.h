// The gesture preview values a host writes while a gesture runs; the view's
// frame reads a snapshot of them. No lock of its own: writers and the frame
// hold the view's API mutex.
#pragma once

namespace qel {

class RenderValues {
 public:
  struct Values {
    float rotationX = 0.0f;
    float rotationY = 0.0f;
    float rotationZ = 0.0f;
    float scale = 1.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    float ax = 0.0f;
    float ay = 0.0f;
    float tilt = 0.0f;
    float flingDistance = 0.0f;
    float flingDirection = 0.0f;
    float finalScale = 0.0f;
  };

  RenderValues() { reset(); }

  bool reset();
  // Gesture end: the fling distance, fling direction and final scale factor.
  bool init(float flingDistance, float flingDirection, float finalScale);
  bool translate(float x, float y, float x2, float y2);
  bool scale(float s, float px, float py);
  bool rotate(float rx, float ry, float rz);
  bool setRotationX(float r);
  bool tilt(float t);
  // Copies the values into the snapshot when one is pending.
  bool takeSnapshot();

  const Values& getSnapshot() const { return snapshot_; }
  const Values& get() const { return values_; }
  bool isGestureActive() const { return gestureActive_; }
  bool isSnapshotPending() const { return snapshotPending_; }

 private:
  void touch() { snapshotPending_ = gestureActive_ = true; }

  Values values_;
  Values snapshot_;
  bool snapshotPending_ = true;
  bool gestureActive_ = false;
};

}  // namespace qel
