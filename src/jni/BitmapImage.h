// Android bitmaps as the engine's bitmap record: a heap qel::Image with its own
// copy of the pixels, as the screen overlay and the markers take them over.
#pragma once

#include <jni.h>

#include <memory>

#include "qel/Image.h"

namespace qel::jni {

// Frees the pixels (made with new[]) and the record.
struct ImageDeleter {
  void operator()(Image* image) const;
};
using OwnedImage = std::unique_ptr<Image, ImageDeleter>;

// An RGBA_8888 bitmap copied into a new image (premultiplied as the bitmap
// says); null for a null bitmap, another format, a failed lock, sizes the
// record cannot hold, or no memory.
OwnedImage bitmapToImage(JNIEnv* env, jobject bitmap);

}  // namespace qel::jni
