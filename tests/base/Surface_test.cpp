/*
 * Tests pixel surfaces from memory layout up to image decoding and PNG writing. Fixtures encode
 * small PNG and JPEG images in memory, some are then damaged or given a false size, and the bytes
 * reach the decoder through a MemoryChunk or a CQelFile. The decoders pass the image header to a
 * callback that supplies the target Surface or refuses with null. Undecodable data leaves an empty
 * Surface, while an unopened or null source throws. Pixels are compared at offsets computed from
 * the pitch, since rows may carry padding.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/FileUtil.h"
#include "base/ImageCodec.h"
#include "base/MemoryChunk.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"
#include "base/qel_file_linux.h"
#include "support/LogCapture.h"

namespace {

using qel::MemoryChunk;
using qel::Surface;
using Bytes = std::vector<uint8_t>;

// ---- fixtures made here ------------------------------------------------------

struct PngSpec {
  // The test cases fill this struct by position, so the order of its fields matters.
  int width, height, colorType, bitDepth;
  Bytes packedRows;            // rows as libpng wants them, tightly packed
  std::vector<png_color> palette;
  Bytes trnsAlpha;             // palette transparency
  bool interlaced = false;
};

// libpng calls this for each piece of output; the io pointer is the vector given to
// png_set_write_fn.
void appendToVector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Encodes colour types and depths our own writer does not produce.
Bytes encodePng(const PngSpec& desc) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where setjmp then returns nonzero. The
  // caller recognises a failed fixture by the empty result.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendToVector, nullptr);
  png_set_IHDR(png, info, desc.width, desc.height, desc.bitDepth, desc.colorType,
               desc.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set before png_write_info, which writes their chunks ahead
  // of the pixel data.
  if (!desc.palette.empty()) png_set_PLTE(png, info, desc.palette.data(), static_cast<int>(desc.palette.size()));
  if (!desc.trnsAlpha.empty()) {
    png_set_tRNS(png, info, desc.trnsAlpha.data(), static_cast<int>(desc.trnsAlpha.size()), nullptr);
  }
  png_write_info(png, info);
  const size_t rowBytes = desc.packedRows.size() / desc.height;
  std::vector<png_bytep> rows;
  // libpng gets pointers to all the rows at once because an interlaced image is written in several
  // passes over them.
  for (int i = 0; i < desc.height; ++i) rows.push_back(const_cast<uint8_t*>(&desc.packedRows[i * rowBytes]));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A width x height RGB JPEG of one colour, encoded by libjpeg.
Bytes encodeJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  // libjpeg allocates this buffer and replaces it as the output grows. mem and memSize are final
  // only after jpeg_finish_compress, and the buffer is released with free(), not by
  // jpeg_destroy_compress.
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(mem, mem + memSize);
  jpeg_destroy_compress(&cinfo);
  free(mem);
  return out;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qel_surface_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { FileUtil::removeDirectoryTree(path_.c_str(), false); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes readFile(const std::string& path) {
  Bytes out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

Surface decodeBytes(const Bytes& bytes) {
  // The chunk is gone when this function returns, so the Surface must have finished reading from
  // it inside its constructor.
  MemoryChunk chunk(bytes.data(), bytes.size());
  return Surface(&chunk);
}

const uint8_t* pixelAt(const Surface& s, int x, int y) {
  // Rows are pitch bytes apart, which can be more than width times bytesPerPixel.
  return s.pixels + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(x) * s.bytesPerPixel;
}

// A 2 x 2 RGBA Surface, upper row red, lower row blue, as our writer's PNG.
Bytes redOverBluePng(const TempDir& dir) {
  Surface s(GL_RGBA, 2, 2);
  const uint8_t red[4] = {255, 0, 0, 255};
  const uint8_t blue[4] = {0, 0, 255, 255};
  for (int x = 0; x < 2; ++x) {
    std::memcpy(s.pixels + x * 4, red, 4);
    std::memcpy(s.pixels + s.pitch + x * 4, blue, 4);
  }
  const std::string path = dir.file("rb.png");
  EXPECT_TRUE(qel::writePng(s, path.c_str()));
  return readFile(path);
}

// ---- layout and pixel operations ---------------------------------------------

TEST(SurfaceTest, RowsArePaddedToFourBytes) {
  struct Case {
    int format, width, height, bpp, pitch;
  };
  // The pitch is the row length rounded up to a multiple of 4: five RGB pixels take 15 bytes and
  // get 16, five GL_LUMINANCE_ALPHA pixels take 10 and get 12, and 20 or 12 bytes stay as they
  // are.
  const Case cases[] = {
      {GL_RGB, 5, 3, 3, 16}, {GL_LUMINANCE, 5, 3, 1, 8}, {GL_LUMINANCE_ALPHA, 5, 3, 2, 12},
      {GL_RGBA, 5, 3, 4, 20}, {GL_RGB, 4, 1, 3, 12},
  };
  for (const Case& c : cases) {
    Surface s(c.format, c.width, c.height);
    EXPECT_EQ(s.bytesPerPixel, c.bpp) << c.format;
    EXPECT_EQ(s.pitch, c.pitch) << c.format;
    EXPECT_NE(s.pixels, nullptr);
    EXPECT_EQ(s.type, GL_UNSIGNED_BYTE);
    EXPECT_FALSE(s.external);
  }
  EXPECT_EQ(qel::bytesPerPixelOfFormat(GL_ALPHA), 0);
  Surface unknown(GL_ALPHA, 4, 4);
  EXPECT_TRUE(unknown.empty());
  Surface negative(GL_RGBA, -1, 4);
  EXPECT_TRUE(negative.empty());
  // This would take 2^20 * 2^20 * 4 = 2^42 bytes, so it has to be refused and not allocated.
  Surface absurd(GL_RGBA, 1 << 20, 1 << 20);
  EXPECT_TRUE(absurd.empty());
}

TEST(SurfaceTest, TextureParameterDefaults) {
  qel::TextureParameters p;
  p.minFilter = GL_NEAREST;
  p.wrapT = GL_REPEAT;
  p.generateMipmaps = true;
  qel::setDefaultTextureParameters(p);
  EXPECT_EQ(p.minFilter, GL_LINEAR);
  EXPECT_EQ(p.magFilter, GL_LINEAR);
  EXPECT_EQ(p.wrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(p.wrapT, GL_CLAMP_TO_EDGE);
  EXPECT_FALSE(p.generateMipmaps);
}

TEST(SurfaceTest, FillWritesPixelsButNotPadding) {
  Surface rgb(GL_RGB, 5, 2);
  // The marker also covers the padding, so a fill that runs past the fifth pixel shows up in byte
  // 15 of a row.
  std::memset(rgb.pixels, 0xAA, static_cast<size_t>(rgb.pitch) * rgb.height);
  const uint8_t value[3] = {1, 2, 3};
  rgb.fill(value);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(std::memcmp(pixelAt(rgb, x, y), value, 3), 0);
    EXPECT_EQ(rgb.pixels[y * rgb.pitch + 15], 0xAA);  // padding byte
  }
  Surface lum(GL_LUMINANCE, 3, 2);
  std::memset(lum.pixels, 0xAA, static_cast<size_t>(lum.pitch) * lum.height);
  // For GL_LUMINANCE the passed value is not used: all 8 bytes, padding included, become 0.
  lum.fill(value);
  for (int i = 0; i < lum.pitch * lum.height; ++i) EXPECT_EQ(lum.pixels[i], 0);
}

TEST(SurfaceTest, GrowKeepsTheImageInTheUpperLeftCorner) {
  Surface s(GL_RGB, 2, 2);
  const uint8_t v[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  for (int i = 0; i < 4; ++i) std::memcpy(s.pixels + (i / 2) * s.pitch + (i % 2) * 3, v[i], 3);

  uint8_t* before = s.pixels;
  s.grow(2, 2);  // same size: nothing
  EXPECT_EQ(s.pixels, before);
  s.grow(1, 5);  // narrower: refused
  EXPECT_EQ(s.width, 2);

  // The pitch grows from 8 (6 bytes rounded up) to 12, so the old rows have to be moved one by
  // one. Copied as a single block, the second row would start at byte 8 instead of 12.
  s.grow(4, 3);
  ASSERT_EQ(s.width, 4);
  ASSERT_EQ(s.height, 3);
  EXPECT_EQ(s.pitch, 12);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t zero[3] = {0, 0, 0};
      const uint8_t* expect = (x < 2 && y < 2) ? v[y * 2 + x] : zero;
      EXPECT_EQ(std::memcmp(pixelAt(s, x, y), expect, 3), 0) << x << "," << y;
    }
  }
}

TEST(SurfaceTest, BlitsCopyRowsAndRefuseWhatDoesNotFit) {
  Surface src(GL_RGBA, 2, 2);
  // The bytes run from 1 to 16 and none is 0, so copied pixels cannot be mistaken for the zeroed
  // border.
  for (int i = 0; i < src.pitch * src.height; ++i) src.pixels[i] = static_cast<uint8_t>(i + 1);

  Surface page(GL_RGBA, 4, 4);
  std::memset(page.pixels, 0xEE, static_cast<size_t>(page.pitch) * page.height);
  // A border of 1 on each side makes the 2 x 2 source a 4 x 4 block that just fits the page;
  // source pixel (0, 0) lands at (1, 1) and the ring around it is zeroed.
  page.blitWithBorder(0, 0, 1, src);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool inner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      const uint8_t* p = pixelAt(page, x, y);
      if (inner) {
        EXPECT_EQ(std::memcmp(p, pixelAt(src, x - 1, y - 1), 4), 0) << x << "," << y;
      } else {
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
      }
    }
  }

  // Refusals leave the target unchanged.
  Surface target(GL_RGBA, 4, 4);
  std::memset(target.pixels, 0xEE, static_cast<size_t>(target.pitch) * target.height);
  Surface rgb(GL_RGB, 2, 2);
  target.blitWithBorder(1, 0, 1, src);   // 1 + 4 > 4
  target.blit(3, 0, src);                // 3 + 2 > 4
  target.blit(-1, 0, src);
  target.blit(0, 0, rgb);                // format differs
  target.blitPadded(0, 0, 5, 2, src);    // padded block too wide
  target.blitPadded(0, 0, 3, 0, src);    // no rows
  for (int i = 0; i < target.pitch * target.height; ++i) ASSERT_EQ(target.pixels[i], 0xEE) << i;

  target.blit(2, 1, src);
  EXPECT_EQ(std::memcmp(pixelAt(target, 2, 1), pixelAt(src, 0, 0), 8), 0);
  EXPECT_EQ(std::memcmp(pixelAt(target, 2, 2), pixelAt(src, 0, 1), 8), 0);

  // Padded: source rows followed by zero pixels, zero rows below the source.
  std::memset(target.pixels, 0xEE, static_cast<size_t>(target.pitch) * target.height);
  // The block covers x from 1 to 3 and y from 0 to 2, so column 0 and row 3 must keep their 0xEE.
  target.blitPadded(1, 0, 3, 3, src);
  for (int y = 0; y < 3; ++y) {
    for (int x = 1; x < 4; ++x) {
      const uint8_t* p = pixelAt(target, x, y);
      if (y < 2 && x < 3) {
        EXPECT_EQ(std::memcmp(p, pixelAt(src, x - 1, y), 4), 0);
      } else {
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
      }
    }
    EXPECT_EQ(pixelAt(target, 0, y)[0], 0xEE);
  }
  EXPECT_EQ(pixelAt(target, 1, 3)[0], 0xEE);
}

TEST(SurfaceTest, BlitReadsSourceRowsByTheirPitch) {
  // RGB rows of width 5 are 15 bytes long but 16 apart.
  Surface src(GL_RGB, 5, 2);
  const uint8_t nine[3] = {9, 9, 9};
  const uint8_t zero[3] = {0, 0, 0};
  src.fill(nine);
  // Only the second row holds sevens, and it starts at byte 16. A copy that stepped 15 bytes per
  // row would begin it on the padding byte of the first row and shift each colour by one.
  std::memset(src.pixels + src.pitch, 7, 15);
  Surface dst(GL_RGB, 6, 2);
  dst.fill(zero);
  dst.blit(1, 0, src);
  EXPECT_EQ(pixelAt(dst, 1, 1)[0], 7);
  EXPECT_EQ(pixelAt(dst, 5, 1)[2], 7);
  EXPECT_EQ(pixelAt(dst, 5, 0)[2], 9);
}

TEST(SurfaceTest, ExternalPixelsAreReleasedOnceThroughTheCallback) {
  uint8_t buffer[16] = {};
  int calls = 0;
  uint8_t* released = nullptr;
  {
    Surface a(GL_RGBA, 2, 2, 8, buffer, [&](uint8_t* p) {
      ++calls;
      released = p;
    });
    EXPECT_TRUE(a.external);
    EXPECT_EQ(a.pitch, 8);
    // A move passes on both the pixels and the duty to release them and leaves the source null.
    // The buffer travels from a through b to c, and only the end of c runs the callback.
    Surface b(std::move(a));
    EXPECT_EQ(a.pixels, nullptr);
    Surface c(GL_RGB, 1, 1);
    c = std::move(b);  // c's own pixels are freed, the external ones move in
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(c.pixels, buffer);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(released, buffer);
  // Without a callback nothing is freed.
  { Surface d(GL_RGBA, 2, 2, 8, buffer, nullptr); }
}

// ---- decoding and writing ------------------------------------------------------

TEST(SurfaceDecodeTest, WrittenPngIsBottomUpAndReadsBack) {
  TempDir dir;
  const Bytes png = redOverBluePng(dir);
  ASSERT_GT(png.size(), 33u);
  {
    MemoryChunk chunk(png.data(), png.size());
    EXPECT_EQ(qel::sniffImageType(&chunk), qel::kImageTypePng);
    // Sniffing has to put the stream back to the start, or a decoder using it next would miss the
    // signature.
    EXPECT_EQ(chunk.tell(), 0);
  }
  // Decode from memory and from a file; the first PNG row is the blue one.
  qel::CQelFile file;
  ASSERT_TRUE(file.open(dir.file("rb.png").c_str(), qel::CQelFile::kRead));
  // Reading does not undo the flip made by the writer: row 0 was red in the Surface that was
  // written and is blue in the one decoded here.
  Surface fromFile(&file);
  Surface fromMemory = decodeBytes(png);
  for (const Surface* s : {&fromFile, &fromMemory}) {
    ASSERT_EQ(s->format, GL_RGBA);
    ASSERT_EQ(s->width, 2);
    ASSERT_EQ(s->height, 2);
    const uint8_t blue[4] = {0, 0, 255, 255};
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(pixelAt(*s, 1, 0), blue, 4), 0);
    EXPECT_EQ(std::memcmp(pixelAt(*s, 0, 1), red, 4), 0);
  }

  Surface rgb(GL_RGB, 2, 2);
  // The writer takes GL_RGBA only, and below, a path in a missing directory also ends in false.
  EXPECT_FALSE(qel::writePng(rgb, dir.file("rgb.png").c_str()));
  Surface rgba(GL_RGBA, 2, 2);
  EXPECT_FALSE(qel::writePng(rgba, (dir.file("missing") + "/x.png").c_str()));
}

TEST(SurfaceDecodeTest, PngColourTypesBecomeGlFormats) {
  // Transparency applies by index: entry 2 takes the third alpha value, 128, and an index past the
  // end of that list counts as opaque.
  const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  struct Case {
    const char* name;
    PngSpec desc;
    int format;
    // Only as many bytes as given here are compared. The 16-bit gray 0xABCD keeps its high byte
    // 0xAB, a set 1-bit pixel widens to 0xFF, and gray 10 with alpha 20 becomes RGBA by repeating
    // the gray in three channels.
    Bytes firstPixel;
  };
  // Two 2-bit palette pixels: indices 2 then 1 -> 0b10 01 0000.
  const Case cases[] = {
      {"palette 2-bit", {2, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x90}, palette, {}}, GL_RGB, {0, 0, 255}},
      {"palette tRNS", {2, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x90}, palette, {255, 255, 128}}, GL_RGBA,
       {0, 0, 255, 128}},
      {"gray 16-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xCD, 0x12, 0x34}, {}, {}}, GL_LUMINANCE, {0xAB}},
      {"gray 1-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}, {}, {}}, GL_LUMINANCE, {0xFF}},
      {"gray alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}, {}, {}}, GL_RGBA, {10, 10, 10, 20}},
      {"rgb interlaced", {2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}, true}, GL_RGB, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    const Bytes png = encodePng(c.desc);
    ASSERT_FALSE(png.empty()) << c.name;
    Surface s = decodeBytes(png);
    EXPECT_EQ(s.format, c.format) << c.name;
    ASSERT_EQ(s.width, 2) << c.name;
    ASSERT_EQ(s.height, 1) << c.name;
    EXPECT_EQ(Bytes(s.pixels, s.pixels + c.firstPixel.size()), c.firstPixel) << c.name;
  }
}

TEST(SurfaceDecodeTest, JpegRowsFollowThePitch) {
  const Bytes jpeg = encodeJpeg(5, 3, 200, 40, 40);
  TempDir dir;
  writeFile(dir.file("a.jpg"), jpeg);
  qel::CQelFile file;
  ASSERT_TRUE(file.open(dir.file("a.jpg").c_str(), qel::CQelFile::kRead));
  Surface fromFile(&file);
  Surface fromMemory = decodeBytes(jpeg);
  for (const Surface* s : {&fromFile, &fromMemory}) {
    ASSERT_EQ(s->format, GL_RGB);
    ASSERT_EQ(s->width, 5);
    ASSERT_EQ(s->height, 3);
    EXPECT_EQ(s->pitch, 16);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint8_t* p = pixelAt(*s, x, y);
        // JPEG is lossy, so the colour is only expected to come back within 8 of the value
        // encoded.
        EXPECT_NEAR(p[0], 200, 8);
        EXPECT_NEAR(p[1], 40, 8);
        EXPECT_NEAR(p[2], 40, 8);
      }
    }
  }
}

// Patches the IHDR size of a PNG and fixes its CRC.
Bytes withPngSize(Bytes png, uint32_t width, uint32_t height) {
  auto put = [&](size_t at, uint32_t v) {
    png[at] = v >> 24;
    png[at + 1] = v >> 16;
    png[at + 2] = v >> 8;
    png[at + 3] = v;
  };
  // The signature takes 8 bytes, the length and type of IHDR 4 each, so width sits at 16 and
  // height at 20. The CRC at 29 covers the type and the 13 data bytes, 12 to 28, which makes 17.
  // It is computed last because it must see the patched size; otherwise the CRC check would fail
  // before the size is looked at.
  put(16, width);
  put(20, height);
  put(29, static_cast<uint32_t>(crc32(0, &png[12], 17)));
  return png;
}

TEST(SurfaceDecodeTest, BadInputGivesAnEmptySurface) {
  TempDir dir;
  const Bytes png = redOverBluePng(dir);
  const Bytes jpeg = encodeJpeg(16, 16, 10, 200, 10);
  Bytes corruptPng = png;
  // A PNG ends with a 12-byte IEND chunk, and the CRC of the data chunk takes the 4 bytes before
  // it, so 20 from the end still falls in the data.
  corruptPng[png.size() - 20] ^= 0xFF;  // inside IDAT: its CRC fails
  // A frame header with 12-bit samples, which this decoder cannot read.
  Bytes corruptJpeg = jpeg;
  for (size_t i = 2; i + 4 < corruptJpeg.size(); ++i) {
    if (corruptJpeg[i] == 0xFF && corruptJpeg[i + 1] == 0xC0) {
      // The marker takes 2 bytes and the segment length 2 more, which puts the sample precision at
      // i + 4.
      corruptJpeg[i + 4] = 12;
      break;
    }
  }
  Bytes notImage(64, 'x');

  struct Case {
    const char* name;
    Bytes bytes;
    // Whether the general decode error message must appear. It is expected for the 20-byte PNG and
    // the unknown bytes; the other inputs must also end empty, but without that message.
    bool decodeErrorLogged;
  };
  const Case cases[] = {
      {"png 20 bytes", Bytes(png.begin(), png.begin() + 20), true},
      {"png header only", Bytes(png.begin(), png.begin() + 40), false},
      {"png cut in data", Bytes(png.begin(), png.end() - 16), false},
      {"png corrupt data", corruptPng, false},
      {"png huge size", withPngSize(png, 100000, 100000), false},
      {"png zero size", withPngSize(png, 0, 2), false},
      {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 40), false},
      {"jpeg cut in scan", Bytes(jpeg.begin(), jpeg.end() - jpeg.size() / 3), false},
      {"jpeg bad frame header", corruptJpeg, false},
      {"unknown bytes", notImage, true},
  };
  for (const Case& c : cases) {
    qel::test::LogCapture cap(true);
    Surface s = decodeBytes(c.bytes);
    EXPECT_EQ(s.pixels, nullptr) << c.name;
    EXPECT_EQ(s.width, 0) << c.name;
    EXPECT_EQ(s.height, 0) << c.name;
    // The size fields must be zero as well, even where the header was readable and the failure
    // came later in the data.
    EXPECT_EQ(s.pitch, 0) << c.name;
    EXPECT_EQ(cap.containsTag("QEL", "image decode error."), c.decodeErrorLogged) << c.name;
  }

  // Damaged entropy-coded data is only a warning to libjpeg, which decodes
  // what it can: the result has the full size, every row written.
  Bytes damagedScan = jpeg;
  for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 16; ++i) damagedScan[i] = 0xFF;
  Surface damaged = decodeBytes(damagedScan);
  // An empty result is accepted here too; only a Surface that does hold pixels must have the full
  // size.
  if (!damaged.empty()) {
    EXPECT_EQ(damaged.width, 16);
    EXPECT_EQ(damaged.height, 16);
  }

  qel::CQelFile closed;
  // A source that is not open or is null counts as misuse by the caller, so it throws instead of
  // giving an empty Surface.
  EXPECT_THROW(Surface{&closed}, std::logic_error);
  EXPECT_THROW(Surface{static_cast<qel::IOAccessor*>(nullptr)}, std::logic_error);
}

TEST(SurfaceDecodeTest, DecodersReportTheHeaderAndHonourARefusal) {
  const Bytes jpeg = encodeJpeg(5, 3, 0, 0, 0);
  MemoryChunk chunk(jpeg.data(), jpeg.size());
  qel::ImageHeader seen;
  // Returning null refuses the image: the header has been reported correctly, yet the decoder
  // answers false and writes no pixels.
  const bool ok = qel::decodeJpeg(&chunk, [&](const qel::ImageHeader& h) -> Surface* {
    seen = h;
    return nullptr;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(seen.width, 5);
  EXPECT_EQ(seen.height, 3);
  EXPECT_EQ(seen.depth, 3);
  EXPECT_EQ(seen.format, GL_RGB);
  EXPECT_EQ(seen.type, GL_UNSIGNED_BYTE);

  // With the same refusing callback type 2 answers false and type 1 answers true, so a true result
  // alone does not prove that a Surface was filled.
  EXPECT_FALSE(qel::decodeImage(2, &chunk, [](const qel::ImageHeader&) -> Surface* { return nullptr; }));
  EXPECT_TRUE(qel::decodeImage(1, &chunk, [](const qel::ImageHeader&) -> Surface* { return nullptr; }));
}

// Patches the frame size of a baseline JPEG (SOF0: length, precision, height, width).
Bytes withJpegSize(Bytes jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      // Height comes before width, each with its high byte first: 4000 is 0x0FA0 and is stored as
      // 0x0F, 0xA0. The scan data still describes 16 x 16 pixels, so only the claimed size
      // changes.
      jpeg[i + 5] = height >> 8;
      jpeg[i + 6] = height & 0xFF;
      jpeg[i + 7] = width >> 8;
      jpeg[i + 8] = width & 0xFF;
      break;
    }
  }
  return jpeg;
}

TEST(SurfaceDecodeTest, JpegSizeIsCheckedBeforeDecompressionStarts) {
  const Bytes jpeg = encodeJpeg(16, 16, 10, 200, 10);
  struct Case {
    uint16_t width, height;
    bool reachesTarget;
  } cases[] = {{60000, 60000, false}, {20000, 20000, false}, {65535, 2800, false}, {4000, 4000, true}};
  // At 3 bytes a pixel, 4000 x 4000 needs 48 million bytes and may go on, while 65535 x 2800 needs
  // about 550 million and is refused, although each side fits the 16-bit field.
  for (const Case& c : cases) {
    const Bytes claimed = withJpegSize(jpeg, c.width, c.height);
    MemoryChunk chunk(claimed.data(), claimed.size());
    bool asked = false;
    // The result is false in each case, because the callback refuses even an accepted size. Only
    // asked tells whether the size check stopped the decoder before it requested a target.
    EXPECT_FALSE(qel::decodeJpeg(&chunk, [&](const qel::ImageHeader&) -> Surface* {
      asked = true;
      return nullptr;
    }));
    EXPECT_EQ(asked, c.reachesTarget) << c.width << "x" << c.height;
  }
}

}  // namespace
