// PNG and JPEG decoding on arbitrary bytes, as a Surface reads an image.
#include "base/MemoryChunk.h"
#include "base/Surface.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // a chunk without bytes is not open: no image source at all
  std::vector<uint8_t> bytes(data, data + size);
  qel::MemoryChunk chunk(bytes.data(), bytes.size());
  qel::Surface surface(&chunk);
  if (surface.pixels) {
    // Every row the surface reports must be there to read.
    qel::fuzz::require(surface.width > 0 && surface.height > 0 && surface.pitch >= surface.width);
    volatile uint8_t sink = surface.pixels[size_t(surface.height - 1) * surface.pitch + surface.pitch - 1];
    (void)sink;
  }
  return 0;
}
