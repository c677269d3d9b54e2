// The renderer client of one Java MapRenderer: frame requests from any thread
// reach Java's requestRender at most once between two frames.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qel/MapRendererClient.h"

namespace qel {

class AndroidMapRenderer : public MapRendererClient {
 public:
  AndroidMapRenderer(JNIEnv* env, jobject javaRenderer, void* view, uint64_t viewSerial);
  ~AndroidMapRenderer() override;
  AndroidMapRenderer(const AndroidMapRenderer&) = delete;
  AndroidMapRenderer& operator=(const AndroidMapRenderer&) = delete;

  void requestRender() override;

  // The view bound at creation while it is still alive; null afterwards.
  void* liveView() const;
  // The GL thread clears the flag before it draws, so a request made during
  // the frame asks for one more.
  void clearFrameRequested() { mFrameRequested.store(false, std::memory_order_release); }
  // Drops the Java reference; later requests do nothing.
  void release();

 private:
  std::mutex mRefMutex;  // guards mJavaRenderer against release() during a request
  jweak mJavaRenderer = nullptr;
  void* const mView;
  const uint64_t mViewSerial;
  std::atomic<bool> mFrameRequested{false};
};

}  // namespace qel
