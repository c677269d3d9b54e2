// PNG reading and writing over libpng. libpng reports errors by longjmp, so
// every libpng call sits in a small function whose frame holds nothing that
// needs a destructor; C++ objects live in the callers.
#include <png.h>

#include <GLES2/gl2.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/IOAccessor.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"

namespace qel {

namespace {

// libpng does not allow its error handler to return. The jump makes the setjmp of the running
// helper return 1, and that helper then reports failure.
void pngErrorJump(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void pngWarningIgnore(png_structp, png_const_charp) {}

// libpng expects exactly the length it asked for, so a short read counts as an error. png_error
// does not return here; it ends in the jump above.
void pngReadFromSource(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<IOAccessor*>(png_get_io_ptr(png));
  if (source == nullptr || source->read(data, length) != length) png_error(png, "Read Error");
}

// Frees the libpng structs on every return path of the decoder. The info pointer is passed only if
// it was created, as its creation can fail after the main struct exists.
struct PngReadHolder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadHolder() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct PngWriteHolder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteHolder() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// Closes the file on early returns; the successful path of writePng takes the file back and closes
// it itself to see the result.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reads the header and sets the transforms to 8-bit gray, gray-alpha, RGB or
// RGBA. False on any libpng error.
bool readPngHeader(png_structp png, png_infop info, ImageHeader* header) {
  // Each helper sets its own jump target, because jumping into a function that has already
  // returned is undefined.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const png_byte colorType = png_get_color_type(png, info);
  const png_byte bitDepth = png_get_bit_depth(png, info);
  // Reduces 16-bit channels to 8 and spreads 1, 2 and 4-bit pixels to one per byte, so the rows
  // fit GL_UNSIGNED_BYTE.
  png_set_strip_16(png);
  png_set_packing(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Turns a transparency chunk into a real alpha channel: a palette image that has one comes out
  // as RGBA, one without as RGB.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  // Must follow all the transforms and come before the getters below, which then describe the
  // converted rows. colorType and bitDepth above still describe the file.
  png_read_update_info(png, info);

  static const int kFormatByColorType[7] = {GL_LUMINANCE, GL_LUMINANCE, GL_RGB, GL_LUMINANCE,
                                            GL_LUMINANCE_ALPHA, GL_LUMINANCE, GL_RGBA};
  header->width = static_cast<int>(png_get_image_width(png, info));
  header->height = static_cast<int>(png_get_image_height(png, info));
  header->depth = png_get_bit_depth(png, info);
  // PNG colour types are bit sets: 2 means colour, 4 alpha and 1 palette. The mask drops the
  // palette bit, so the index is 0, 2, 4 or 6, and the odd entries only fill the table.
  header->format = kFormatByColorType[png_get_color_type(png, info) & 6];
  header->type = GL_UNSIGNED_BYTE;
  return true;
}

// Gives the row size after the transforms, so it needs readPngHeader to have run; 0 stands for a
// libpng error.
size_t pngRowBytes(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return 0;
  return png_get_rowbytes(png, info);
}

bool readPngRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on to the end of the PNG, so a file cut off after its pixels still fails.
  png_read_end(png, nullptr);
  (void)info;
  return true;
}

bool writePngImage(png_structp png, png_infop info, FILE* file, const Surface* surface, png_colorp palette,
                   png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface->width), static_cast<png_uint_32>(surface->height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // A suggested palette goes out with the header.
  png_set_PLTE(png, info, palette, PNG_MAX_PALETTE_LENGTH);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool decodePng(IOAccessor* source, const DecoderCallback& callback) {
  if (source == nullptr || !callback) return false;
  PngReadHolder holder;
  holder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorJump, pngWarningIgnore);
  if (holder.png == nullptr) return false;  // "Couldn't allocate memory for PNG file or incompatible PNG dll"
  holder.info = png_create_info_struct(holder.png);
  if (holder.info == nullptr) return false;  // "Couldn't create image information for PNG file"
  png_set_read_fn(holder.png, source, pngReadFromSource);

  ImageHeader header;
  if (!readPngHeader(holder.png, holder.info, &header)) return false;  // "Error reading the PNG file."

  // The callback runs between the setjmp helpers, not inside one, so no libpng jump can skip its
  // destructors.
  Surface* target = callback(header);
  if (target == nullptr || target->pixels == nullptr) return false;  // "Out of memory"
  const size_t rowBytes = pngRowBytes(holder.png, holder.info);
  // The callback chooses the surface, so its size is checked before libpng writes through raw row
  // pointers. The pitch may exceed the row: 5 RGB pixels need 15 bytes and fit a pitch of 16.
  if (target->width != header.width || target->height != header.height || rowBytes == 0 ||
      rowBytes > static_cast<size_t>(target->pitch)) {
    return false;
  }
  std::vector<png_bytep> rows;
  try {
    rows.resize(static_cast<size_t>(header.height));
  } catch (const std::bad_alloc&) {
    return false;  // "Out of memory"
  }
  // Widening to size_t before multiplying keeps the offset of a late row from overflowing int.
  for (int i = 0; i < header.height; ++i) rows[i] = target->pixels + static_cast<size_t>(i) * target->pitch;
  return readPngRows(holder.png, holder.info, rows.data());  // "Error reading the PNG file."
}

bool writePng(const Surface& surface, const char* path) {
  if (path == nullptr || surface.format != GL_RGBA || surface.pixels == nullptr || surface.width <= 0 ||
      surface.height <= 0 || surface.pitch < surface.width * 4) {
    return false;
  }
  PngWriteHolder holder;
  holder.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorJump, pngWarningIgnore);
  if (holder.png == nullptr) return false;
  holder.info = png_create_info_struct(holder.png);
  if (holder.info == nullptr) return false;
  // Opened after the checks and the libpng setup, so a call refused above leaves an existing file
  // untouched.
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "wb"));
  if (!file) return false;

  std::vector<png_color> palette(PNG_MAX_PALETTE_LENGTH, png_color{0, 0, 0});
  // PNG row j is Surface row height - 1 - j.
  std::vector<png_bytep> rows(static_cast<size_t>(surface.height));
  for (int j = 0; j < surface.height; ++j) {
    // For height 3, PNG row 0 points at surface row 2 and row 2 at surface row 0; only pointers
    // are reversed, no pixels move.
    rows[j] = surface.pixels + static_cast<size_t>(surface.height - 1 - j) * surface.pitch;
  }
  if (!writePngImage(holder.png, holder.info, file.get(), &surface, palette.data(), rows.data())) return false;
  // Releasing first keeps the deleter from closing the file twice. fclose writes out what is still
  // buffered, so a late write error shows up in its result.
  return std::fclose(file.release()) == 0;
}

}  // namespace qel
