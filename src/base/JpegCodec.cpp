// JPEG reading over libjpeg. libjpeg reports errors by longjmp, so the libjpeg
// calls sit in small functions whose frames hold nothing with a destructor.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <GLES2/gl2.h>

#include <csetjmp>

#include "base/IOAccessor.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"

namespace qel {

namespace {

struct JpegErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  bool prematureEnd;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  longjmp(err->jump, 1);
}

// Prints nothing; notes a stream that ended before the image did, which
// libjpeg only warns about (it pads the rest of the image).
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->prematureEnd = true;
}

void jpegOutputMessage(j_common_ptr) {}

bool readJpegHeader(jpeg_decompress_struct* cinfo, JpegErrorManager* err, IOAccessor* source,
                    ImageHeader* header) {
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(cinfo);
  if (source->isFile()) {
    jpeg_stdio_src(cinfo, static_cast<FILE*>(source->nativeHandle()));
  } else {
    const int64_t size = source->getSize();
    jpeg_mem_src(cinfo, static_cast<const unsigned char*>(source->nativeHandle()),
                 size > 0 ? static_cast<unsigned long>(size) : 0);
  }
  jpeg_read_header(cinfo, TRUE);
  // The header alone can claim any size; a progressive image makes
  // jpeg_start_decompress buffer coefficients for all of it. Refuse what no
  // surface could hold before any of that is allocated, and cap libjpeg's own
  // working memory (there is no backing store, so going past it is an error).
  const int64_t rowBytes = (int64_t{cinfo->image_width} * 3 + 3) & ~int64_t{3};
  if (cinfo->image_width == 0 || cinfo->image_height == 0 ||
      rowBytes * cinfo->image_height > kMaxImageBytes)
    return false;
  cinfo->mem->max_memory_to_use = static_cast<long>(kMaxImageBytes);
  cinfo->out_color_space = JCS_RGB;
  cinfo->dct_method = JDCT_ISLOW;
  jpeg_start_decompress(cinfo);
  header->width = static_cast<int>(cinfo->output_width);
  header->height = static_cast<int>(cinfo->output_height);
  header->depth = 3;
  header->format = GL_RGB;
  header->type = GL_UNSIGNED_BYTE;
  return true;
}

bool readJpegRows(jpeg_decompress_struct* cinfo, JpegErrorManager* err, Surface* target) {
  if (setjmp(err->jump)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = target->pixels + static_cast<size_t>(cinfo->output_scanline) * target->pitch;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(cinfo);
  return !err->prematureEnd;
}

}  // namespace

bool decodeJpeg(IOAccessor* source, const DecoderCallback& callback) {
  if (source == nullptr || !callback || source->nativeHandle() == nullptr) return false;
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpegErrorExit;
  err.base.emit_message = jpegEmitMessage;
  err.base.output_message = jpegOutputMessage;

  ImageHeader header;
  bool ok = readJpegHeader(&cinfo, &err, source, &header) && cinfo.output_components == 3;
  if (ok) {
    Surface* target = callback(header);
    ok = target != nullptr && target->pixels != nullptr && target->width == header.width &&
         target->height == header.height && target->pitch >= header.width * 3 &&
         readJpegRows(&cinfo, &err, target);
  }
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace qel
