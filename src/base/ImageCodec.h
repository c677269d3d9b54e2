// PNG and JPEG decoding into Surfaces, and PNG writing.
#pragma once

#include <cstdint>
#include <functional>

namespace qel {

class IOAccessor;
class Surface;

// What a decoder knows before any pixel is read.
struct ImageHeader {
  int width = 0;
  int height = 0;
  int depth = 0;     // bits per channel for PNG (8 after the transforms); 3 for JPEG
  int reserved = 0;
  int format = 0;    // GL pixel format
  int type = 0x1401; // GL_UNSIGNED_BYTE
};

// Returns the Surface to decode into (its pixels allocated for the header),
// or null to stop the decode.
using DecoderCallback = std::function<Surface*(const ImageHeader& header)>;

// Largest pixel buffer a decoded image may need. Decoders refuse a header whose
// size goes past it before they start reading pixels, and a Surface never
// allocates more.
constexpr int64_t kMaxImageBytes = int64_t{1} << 29;

constexpr int kImageTypePng = 0;
constexpr int kImageTypeJpeg = 1;
constexpr int kImageTypeUnknown = 2;

// 0 for PNG, 1 for JPEG, 2 otherwise (also when fewer than 32 bytes can be
// read). Leaves the source's position where it was.
int sniffImageType(IOAccessor* source);

// Both read the header, ask the callback for the target and read every row
// into it; true on success.
bool decodePng(IOAccessor* source, const DecoderCallback& callback);
bool decodeJpeg(IOAccessor* source, const DecoderCallback& callback);

// decodePng for type 0, decodeJpeg for type 1; false for any other type.
bool decodeImage(int type, IOAccessor* source, const DecoderCallback& callback);

// Writes an RGBA Surface as an 8-bit RGBA PNG, rows bottom-up (the order of
// a frame read back from GL). True on success.
bool writePng(const Surface& surface, const char* path);

}  // namespace qel
