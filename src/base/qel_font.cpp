/*
 * Loads a font face through FreeType and turns 16-bit text into measured sizes and RGBA surfaces.
 * FreeType pulls the font data from a CQelFile through a callback, so the file stays open as long
 * as the face. Characters pass through findGlyph, which keeps metrics and pixels in a small cache
 * and leaves its result in current_. Rendering first measures the whole text to size the surface,
 * then walks it again with the same pen steps, so the two loops have to agree. Changes that alter
 * glyph pixels empty the cache.
 */
#include "base/qel_font.h"

#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_IDS_H

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/Log.h"
#include "base/Surface.h"
#include "base/qel_file_linux.h"
#include "base/qel_font_context.h"

namespace qel {
namespace {

constexpr const char* kTag = "QelFont";
constexpr uint16_t kBomNative = 0xFEFF;
constexpr uint16_t kBomSwapped = 0xFFFE;
// Non-zero results that loadGlyph returns alongside FreeType's own error codes; callers test only
// for non-zero.
constexpr int kErrInvalidHandle = 32;
constexpr int kErrOutOfMemory = 64;

// FreeType lengths are 26.6 fixed point, 64 to a pixel. For 70 the floor is 1 and the ceiling 2;
// for -70 they are -2 and -1.
inline int ftFloor(long v) { return static_cast<int>(v >> 6); }
inline int ftCeil(long v) { return static_cast<int>((v + 63) >> 6); }

unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  // FreeType also calls this with a count of 0 to seek, where 0 means success. Nothing has to
  // move, because each real read brings its own offset.
  if (count == 0) return 0;
  auto* source = static_cast<IOAccessor*>(stream->descriptor.pointer);
  if (!source || !source->setPosition(static_cast<int64_t>(offset), IOAccessor::kFromStart)) return 0;
  return static_cast<unsigned long>(source->read(buffer, count));
}

// Releases an FT_Glyph when the scope ends.
struct GlyphHolder {
  // Holds whichever glyph the stroking and rendering calls last put here, so an early error return
  // frees it too.
  FT_Glyph glyph = nullptr;
  ~GlyphHolder() {
    if (glyph) FT_Done_Glyph(glyph);
  }
};

// Spreads one row of pixels packed `bits` to a byte (1, 2 or 4; first pixel
// in the high bits) to one byte a pixel, at most dmax of them: 0 or 1 (the
// pixel's top bit) for a mono target, else the level scaled to 0..255.
void unpackRow(const uint8_t* s, int srcPitch, uint8_t* d, size_t dmax, int bits, bool mono) {
  // With 2 bits the mask is 3, so levels 0, 1, 2, 3 become 0, 84, 169, 255; in a mono target
  // levels 2 and 3 become 1.
  const int mask = (1 << bits) - 1;
  const int top = 1 << (bits - 1);
  size_t dn = 0;
  for (int j = 0; j < srcPitch; ++j) {
    const uint8_t c = s[j];
    for (int k = 8 - bits; k >= 0 && dn < dmax; k -= bits) {
      const int n = (c >> k) & mask;
      if (mono) {
        d[dn++] = static_cast<uint8_t>((n & top) ? 1 : 0);
      } else {
        d[dn++] = static_cast<uint8_t>(n > 0 ? 256 * n / mask - 1 : 0);
      }
    }
  }
}

// A byte-order mark sets the byte order of the characters after it and stands
// for no glyph (false). Any other unit gives its character in native order.
bool glyphChar(uint16_t unit, bool& swapped, uint16_t& ch) {
  if (unit == kBomNative) {
    swapped = false;
    return false;
  }
  if (unit == kBomSwapped) {
    swapped = true;
    return false;
  }
  // After a swapped mark, the unit 0x4100 is read as 0x0041.
  ch = swapped ? static_cast<uint16_t>((unit << 8) | (unit >> 8)) : unit;
  return true;
}

}  // namespace

// A missing library or a file that won't open throws. Later failures are logged and leave an
// object without a face: its queries give zero or empty results and loading a glyph fails.
QelFont::QelFont(std::shared_ptr<FontContext> context, const std::string& path, int pointSize)
    : context_(std::move(context)) {
  if (!context_ || !context_->library()) throw std::logic_error("Library not initialized");

  stream_ = std::make_shared<CQelFile>();
  if (!stream_->open(path.c_str(), CQelFile::kText)) {
    throw std::runtime_error("Invalid font file path - " + path);
  }

  streamRecord_.reset(new (std::nothrow) FT_StreamRec());
  if (!streamRecord_) {
    logError(kTag, "Out of memory");
    close();
    return;
  }
  std::memset(streamRecord_.get(), 0, sizeof(FT_StreamRec));
  streamRecord_->read = readStream;
  // FreeType keeps this raw pointer, so stream_ must outlive the face. The record itself must stay
  // at its address as well, since args_ and the face refer to it.
  streamRecord_->descriptor.pointer = stream_.get();
  streamRecord_->pos = 0;
  streamRecord_->size = static_cast<unsigned long>(stream_->getSize());

  args_.flags = FT_OPEN_STREAM;
  args_.stream = streamRecord_.get();
  FT_Error error = FT_Open_Face(context_->library(), &args_, 0, &face_);
  if (error) {
    logError(kTag, "Couldn't load font file [err:%d]", error);
    // A null face keeps close() from releasing one that was never opened.
    face_ = nullptr;
    close();
    return;
  }

  // The first matching character map in the face's own order wins. If none matches, the one
  // FreeType chose while opening stays selected.
  for (int i = 0; i < face_->num_charmaps; ++i) {
    FT_CharMap map = face_->charmaps[i];
    if ((map->platform_id == 3 && (map->encoding_id == 1 || map->encoding_id == 0)) ||
        (map->platform_id == 2 && map->encoding_id == 1) || map->platform_id == 0) {
      FT_Set_Charmap(face_, map);
      break;
    }
  }

  if (FT_IS_SCALABLE(face_)) {
    // The size is in 1/64 points, and zero resolutions mean 72 dpi, so a point equals a pixel:
    // size 12 passes 768 and gives 12 pixels per em.
    error = FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(pointSize) * 64, 0, 0);
    if (error) {
      logError(kTag, "Couldn't set font size");
      close();
      return;
    }
    const FT_Fixed scale = face_->size->metrics.y_scale;
    ascent_ = ftCeil(FT_MulFix(face_->ascender, scale));
    // The descender is normally negative, hence the subtraction: ascent 15 and descent -4 give a
    // height of 20.
    descent_ = ftCeil(FT_MulFix(face_->descender, scale));
    height_ = ascent_ - descent_ + 1;
    lineskip_ = ftCeil(FT_MulFix(face_->height, scale));
    underlineOffset_ = ftFloor(FT_MulFix(face_->underline_position, scale));
    underlineHeight_ = ftFloor(FT_MulFix(face_->underline_thickness, scale));
  } else {
    if (face_->num_fixed_sizes <= 0) {
      logError(kTag, "Couldn't set font size");
      close();
      return;
    }
    // For a face with fixed sizes only, pointSize is an index into its size list, clamped to the
    // ends: 12 with three sizes picks index 2.
    int index = std::max(0, std::min(pointSize, face_->num_fixed_sizes - 1));
    fontSizeFamily_ = index;
    const FT_Bitmap_Size& size = face_->available_sizes[index];
    FT_Set_Pixel_Sizes(face_, size.height, size.width);
    ascent_ = size.height;
    height_ = size.height;
    descent_ = 0;
    lineskip_ = (ascent_ + 63) >> 6;
    underlineOffset_ = face_->underline_position >> 6;
    underlineHeight_ = face_->underline_thickness >> 6;
  }

  if (underlineHeight_ < 1) underlineHeight_ = 1;
  // faceStyle_ records what the face has by design. setStyle adds these bits to each request, so
  // they cannot be switched off.
  faceStyle_ = kStyleNormal;
  if (face_->style_flags & FT_STYLE_FLAG_BOLD) faceStyle_ |= kStyleBold;
  if (face_->style_flags & FT_STYLE_FLAG_ITALIC) faceStyle_ |= kStyleItalic;
  style_ = faceStyle_;
  outline_ = 0;
  kerning_ = 1;
  // Columns added by emulated bold: 2 at 24 pixels per em, and none below 10 because the division
  // drops the fraction.
  glyphOverhang_ = face_->size->metrics.y_ppem / 10;
  // Sideways reach of the emulated slant over the full height, 4.14 pixels for a height of 20.
  // loadGlyph divides it by the height again to get the slope.
  glyphItalics_ = 0.207f * static_cast<float>(height_);
}

QelFont::~QelFont() {
  // The face must go first: releasing it still uses the stream and the library that the context
  // holds.
  close();
  stream_.reset();
  context_.reset();
}

void QelFont::close() {
  flushCache();
  // The face is released before the stream record it reads from. Pointers are cleared along the
  // way, so a second call, as from the destructor after a failed load, finds nothing left to free.
  if (face_) {
    FT_Done_Face(face_);
    face_ = nullptr;
  }
  streamRecord_.reset();
  args_ = FT_Open_Args{};
  if (stream_) stream_->close();
}

void QelFont::flushCache() {
  for (CachedGlyph& glyph : cache_) glyph.flush();
  // current_ points into the cache, so it must not survive the flush.
  current_ = nullptr;
}

int QelFont::underlineBottomRow() const {
  // Gives the row just past the underline, which is the least height that can hold it. An outline
  // thickens the line on both sides: top row 14, thickness 2 and outline 1 give 18.
  int row = underlineTopRow() + underlineHeight_;
  if (outline_ > 0) row += 2 * outline_;
  return row;
}

void QelFont::setStyle(int style) {
  const int previous = style_;
  style_ = style | faceStyle_;
  // Only bold and italic change the cached glyphs. Underline and strikethrough are painted over
  // the finished surface, so switching them keeps the cache.
  const int shapeBits = kStyleBold | kStyleItalic;
  if ((style_ & shapeBits) != (previous & shapeBits)) flushCache();
}

void QelFont::setOutline(int outline) {
  if (outline == outline_) return;
  outline_ = outline;
  // Cached pixels already include the outline, so those made with the old width cannot be reused.
  flushCache();
}

void QelFont::setHinting(int hinting) {
  int flags;
  // hinting_ holds FreeType load flags, not the kHinting value; getHinting maps them back. Unknown
  // values fall to 0, which reads back as normal hinting.
  switch (hinting) {
    case kHintingLight: flags = FT_LOAD_TARGET_LIGHT; break;
    case kHintingMono: flags = FT_LOAD_TARGET_MONO; break;
    case kHintingNone: flags = FT_LOAD_NO_HINTING; break;
    default: flags = 0; break;
  }
  if (flags == hinting_) return;
  hinting_ = flags;
  flushCache();
}

int QelFont::getHinting() const {
  if (hinting_ == FT_LOAD_TARGET_LIGHT) return kHintingLight;
  if (hinting_ == FT_LOAD_TARGET_MONO) return kHintingMono;
  if (hinting_ == FT_LOAD_NO_HINTING) return kHintingNone;
  return kHintingNormal;
}

long QelFont::faceCount() const { return face_ ? face_->num_faces : 0; }
bool QelFont::isFixedWidth() const { return face_ && FT_IS_FIXED_WIDTH(face_); }
std::string QelFont::familyName() const { return face_ && face_->family_name ? face_->family_name : ""; }
std::string QelFont::styleName() const { return face_ && face_->style_name ? face_->style_name : ""; }
// FreeType returns 0 for a character the face lacks, the same result as having no face.
uint32_t QelFont::glyphIndex(uint16_t ch) const { return face_ ? FT_Get_Char_Index(face_, ch) : 0; }

// Fills the parts of the slot named in want that are not stored yet, and returns 0 or an error
// code. The glyph is loaded anew on each call because FreeType has one glyph slot per face, which
// the previous load has overwritten.
int QelFont::loadGlyph(uint16_t ch, CachedGlyph& cached, int want) {
  if (!face_) return kErrInvalidHandle;
  // Index 0 also means "not looked up", so a character missing from the face is searched for
  // again.
  if (!cached.index) cached.index = FT_Get_Char_Index(face_, ch);
  FT_Error error = FT_Load_Glyph(face_, cached.index, hinting_);
  if (error) return error;

  FT_GlyphSlot slot = face_->glyph;
  const FT_Glyph_Metrics& metrics = slot->metrics;

  if ((want & CachedGlyph::kMetrics) && !(cached.stored & CachedGlyph::kMetrics)) {
    if (FT_IS_SCALABLE(face_)) {
      // Rounding is outward from the left edge: a bearing of 70 and a width of 400 give minx 1 and
      // maxx 8.
      cached.minx = ftFloor(metrics.horiBearingX);
      cached.maxx = cached.minx + ftCeil(metrics.width);
      cached.maxy = ftFloor(metrics.horiBearingY);
      cached.miny = cached.maxy - ftCeil(metrics.height);
      // Rows from the top of the line down to the glyph: ascent 15 and maxy 11 give 4. A glyph
      // taller than the ascent gets a negative value, which sizeUNICODE makes room for.
      cached.yoffset = ascent_ - cached.maxy;
      cached.advance = ftCeil(metrics.horiAdvance);
    } else {
      // Fixed-size glyphs use the advance as their width and begin at the top row of the line.
      cached.minx = ftFloor(metrics.horiBearingX);
      cached.maxx = cached.minx + ftCeil(metrics.horiAdvance);
      cached.maxy = ftFloor(metrics.horiBearingY);
      cached.miny = cached.maxy - ftCeil(face_->available_sizes[fontSizeFamily_].height);
      cached.yoffset = 0;
      cached.advance = ftCeil(metrics.horiAdvance);
    }
    if (emulatedBold()) cached.maxx += glyphOverhang_;
    if (emulatedItalic()) cached.maxx += static_cast<int>(std::ceil(glyphItalics_));
    cached.stored |= CachedGlyph::kMetrics;
  }

  const bool wantBitmap = (want & CachedGlyph::kBitmap) && !(cached.stored & CachedGlyph::kBitmap);
  const bool wantPixmap = (want & CachedGlyph::kPixmap) && !(cached.stored & CachedGlyph::kPixmap);
  if (wantBitmap || wantPixmap) {
    // One call makes one raster, and the mono bitmap comes first if both are requested.
    const bool mono = wantBitmap;
    const int italicsCeil = static_cast<int>(std::ceil(glyphItalics_));
    // The slant is applied to the outline, so it must come before stroking or rendering turns that
    // into pixels. Both forms then inherit it.
    if (emulatedItalic() && slot->format == FT_GLYPH_FORMAT_OUTLINE && height_ > 0) {
      FT_Matrix shear;
      shear.xx = 1 << 16;
      shear.xy = static_cast<FT_Fixed>(static_cast<long>(glyphItalics_ * 65536.0f) / height_);
      shear.yx = 0;
      shear.yy = 1 << 16;
      FT_Outline_Transform(&slot->outline, &shear);
    }

    GlyphHolder stroked;
    const FT_Bitmap* src = nullptr;
    if (outline_ > 0 && slot->format != FT_GLYPH_FORMAT_BITMAP) {
      error = FT_Get_Glyph(slot, &stroked.glyph);
      if (error) return error;
      FT_Stroker stroker = nullptr;
      error = FT_Stroker_New(context_->library(), &stroker);
      if (error) return error;
      // The radius is in 1/64 pixels: an outline of 2 passes 128 and grows the shape by 2 pixels
      // on each side.
      FT_Stroker_Set(stroker, outline_ * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
      // The final 1 makes FreeType free the old glyph and store the new one in its place. The
      // stroker is released before the error check so that neither path leaks it.
      error = FT_Glyph_Stroke(&stroked.glyph, stroker, 1);
      FT_Stroker_Done(stroker);
      if (error) return error;
      error = FT_Glyph_To_Bitmap(&stroked.glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL, nullptr, 1);
      if (error) return error;
      // src points into memory owned by stroked, or by the face's slot in the other branch, so the
      // pixels must be copied before stroked ends or another glyph is loaded.
      src = &reinterpret_cast<FT_BitmapGlyph>(stroked.glyph)->bitmap;
    } else {
      error = FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
      if (error) return error;
      src = &slot->bitmap;
    }

    GlyphBitmap& dst = mono ? cached.bitmap : cached.pixmap;
    const int srcPitch = std::abs(src->pitch);
    dst.rows = static_cast<int32_t>(src->rows);
    dst.width = static_cast<int32_t>(src->width);
    dst.pitch = srcPitch;
    // The copy uses one byte a pixel, so packed rows grow: a mono row of 10 pixels in 2 bytes gets
    // a pitch of 16 while its width stays 10.
    switch (src->pixel_mode) {
      case FT_PIXEL_MODE_MONO: dst.pitch *= 8; break;
      case FT_PIXEL_MODE_GRAY2: dst.pitch *= 4; break;
      case FT_PIXEL_MODE_GRAY4: dst.pitch *= 2; break;
      default: break;
    }
    if (emulatedBold()) {
      dst.width += glyphOverhang_;
      dst.pitch += glyphOverhang_;
    }
    if (emulatedItalic()) {
      dst.width += italicsCeil;
      dst.pitch += italicsCeil;
    }
    // The emulations widen the row; a source wider than its pitch is clipped.
    if (dst.width > dst.pitch) dst.width = dst.pitch;
    try {
      // Zero filling matters because the source rows don't reach the columns added for bold and
      // italic.
      dst.buffer.assign(static_cast<size_t>(dst.pitch) * static_cast<size_t>(dst.rows), 0);
    } catch (const std::bad_alloc&) {
      dst.clear();
      return kErrOutOfMemory;
    }

    for (int i = 0; i < dst.rows; ++i) {
      const uint8_t* s = src->buffer + static_cast<size_t>(i) * srcPitch;
      uint8_t* d = dst.buffer.data() + static_cast<size_t>(i) * dst.pitch;
      size_t dn = 0;
      const size_t dmax = static_cast<size_t>(dst.pitch);
      switch (src->pixel_mode) {
        case FT_PIXEL_MODE_MONO:
          unpackRow(s, srcPitch, d, dmax, 1, mono);
          break;
        case FT_PIXEL_MODE_GRAY2:
          unpackRow(s, srcPitch, d, dmax, 2, mono);
          break;
        case FT_PIXEL_MODE_GRAY4:
          unpackRow(s, srcPitch, d, dmax, 4, mono);
          break;
        default:
          if (mono) {
            // Grey source pixels become set in a mono target from level 128 upward.
            for (int j = 0; j < srcPitch && dn < dmax; ++j) d[dn++] = s[j] >= 128 ? 1 : 0;
          } else {
            std::memcpy(d, s, std::min(dmax, static_cast<size_t>(srcPitch)));
          }
          break;
      }
    }

    if (emulatedBold()) {
      for (int row = 0; row < dst.rows; ++row) {
        uint8_t* line = dst.buffer.data() + static_cast<size_t>(row) * dst.pitch;
        for (int pass = 0; pass < glyphOverhang_; ++pass) {
          // Going right to left adds each pixel's old left neighbour, so one pass spreads by one
          // column. The row 0 200 0 0 becomes 0 200 200 0, and after a second pass 0 200 255 200.
          // Going left to right would smear a pixel across the whole row.
          for (int col = dst.width - 1; col > 0; --col) {
            if (mono) {
              line[col] |= line[col - 1];
            } else {
              const int sum = line[col] + line[col - 1];
              line[col] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
            }
          }
        }
      }
    }
    // Marked only once the pixels are complete, so a failed attempt is repeated on the next
    // request.
    cached.stored |= mono ? CachedGlyph::kBitmap : CachedGlyph::kPixmap;
  }
  cached.cached = ch;
  return 0;
}

// Each character has exactly one possible slot, so two that share a remainder evict each other.
// Callers must use current_ before the next lookup, which may refill the same slot. On failure the
// result is non-zero and current_ still points at the slot.
int QelFont::findGlyph(uint16_t ch, int want) {
  CachedGlyph& slot = cache_[ch % kCacheSize];
  current_ = &slot;
  if (slot.cached != ch) slot.flush();
  if ((slot.stored & want) == want && slot.cached == ch) return 0;
  return loadGlyph(ch, slot, want);
}

int QelFont::glyphMetrics(uint16_t ch, int* minx, int* maxx, int* miny, int* maxy, int* advance) {
  if (findGlyph(ch, CachedGlyph::kMetrics) != 0) {
    logError(kTag, "Couldn't find glyph");
    return -1;
  }
  const CachedGlyph& g = *current_;
  // The cached advance leaves out the bold overhang, so it is added for the caller here. Null
  // output pointers are skipped.
  const int bold = emulatedBold() ? glyphOverhang_ : 0;
  if (minx) *minx = g.minx;
  if (maxx) *maxx = g.maxx + bold;
  if (miny) *miny = g.miny;
  if (maxy) *maxy = g.maxy;
  if (advance) *advance = g.advance + bold;
  return 0;
}

int QelFont::kerning(uint16_t left, uint16_t right) {
  // Byte-order marks draw nothing, so a pair containing one needs no adjustment, even without a
  // face.
  if (left == kBomNative || left == kBomSwapped || right == kBomNative || right == kBomSwapped) return 0;
  if (!face_) {
    logError(kTag, "Couldn't get glyph kerning");
    return -1;
  }
  FT_Vector delta{};
  if (FT_Get_Kerning(face_, FT_Get_Char_Index(face_, left), FT_Get_Char_Index(face_, right), FT_KERNING_DEFAULT,
                     &delta) != 0) {
    logError(kTag, "Couldn't get glyph kerning");
    return -1;
  }
  return static_cast<int>(delta.x >> 6);
}

// Walks the text once with a pen x and gathers its extremes. The result is -1 on failure,
// otherwise the number of rows the glyphs must move down to fit. Extents are appended, one per
// drawn character, and the outline step treats entry 0 as the first character, so the list should
// arrive empty.
int QelFont::sizeUNICODE(const uint16_t* text, int* w, int* h, std::vector<GlyphExtent>* extents, int* ascent,
                         int* descent) {
  if (!context_ || !context_->library()) {
    logError(kTag, "Library not initialized");
    return -1;
  }
  const bool useKerning = face_ && FT_HAS_KERNING(face_) && kerning_;
  // A mark changes the byte order for this text only; byteSwapped_ stays as it is.
  bool swapped = byteSwapped_ != 0;
  int x = 0, minx = 0, maxx = 0, miny = 0, lowestYoffset = 0;
  FT_UInt previous = 0;
  const int bold = emulatedBold() ? glyphOverhang_ : 0;

  for (const uint16_t* p = text; p && *p; ++p) {
    uint16_t ch = 0;
    if (!glyphChar(*p, swapped, ch)) continue;
    if (findGlyph(ch, CachedGlyph::kMetrics) != 0) {
      logError(kTag, "Couldn't find glyph");
      return -1;
    }
    const CachedGlyph& g = *current_;
    // There is no kerning before the first glyph or next to one with index 0.
    if (useKerning && previous && g.index) {
      FT_Vector delta{};
      FT_Get_Kerning(face_, previous, g.index, FT_KERNING_DEFAULT, &delta);
      x += static_cast<int>(delta.x >> 6);
    }
    const int left = x + g.minx;
    minx = std::min(minx, left);
    x += bold;
    // A glyph may reach past its advance: with advance 8 and maxx 10 the pen moves 8, but the text
    // must be 10 wide if it ends there.
    maxx = std::max(maxx, x + std::max(g.advance, g.maxx));
    if (extents) extents->emplace_back(static_cast<int16_t>(left), static_cast<int16_t>(maxx));
    x += g.advance;
    miny = std::min(miny, g.miny);
    lowestYoffset = std::min(lowestYoffset, g.yoffset);
    previous = g.index;
  }

  const int outline = outline_ > 0 ? outline_ : 0;
  const int width = maxx - minx + 2 * outline;
  if (w) *w = width;
  if (outline > 0 && extents && !extents->empty()) {
    auto& list = *extents;
    // The outline's left margin goes to the first character and its right margin to the last. With
    // outline 2, extents (0,8) and (8,16) become (0,10) and (10,20), matching the width of 20.
    list[0].second = static_cast<int16_t>(list[0].second + outline);
    for (size_t i = 1; i < list.size(); ++i) {
      list[i].first = static_cast<int16_t>(list[i].first + outline);
      list[i].second = static_cast<int16_t>(list[i].second + outline);
    }
    list.back().second = static_cast<int16_t>(width);
  }
  if (ascent) *ascent = ascent_;
  if (descent) *descent = descent_;
  // The row shift is worked out only along with the height; without h the result is 0.
  if (!h) return 0;
  int height = std::max(ascent_ - miny + 2 * outline, height_);
  if (style_ & kStyleUnderline) height = std::max(height, underlineBottomRow());
  int top = 0;
  // If the tallest glyph starts 2 rows above the line, top becomes 2 and the height grows by 2.
  // The renderer adds top to each glyph row.
  if (lowestYoffset < 0) {
    top = -lowestYoffset;
    height += top;
  }
  *h = height;
  return top;
}

int QelFont::sizeUTF8(const std::string& text, int* w, int* h, std::vector<GlyphExtent>* extents, int* ascent,
                      int* descent) {
  std::vector<uint16_t> units;
  try {
    // UTF-8 yields at most one unit per byte; the two extra places hold the leading mark and the
    // final zero.
    units.resize(text.size() + 2);
  } catch (const std::bad_alloc&) {
    logError(kTag, "Out of memory");
    return -1;
  }
  // The decoded units are in native order, and this mark makes that hold even when byteSwapped_ is
  // set.
  units[0] = kBomNative;
  utf8ToUnicode(units.data() + 1, text.data(), text.size());
  return sizeUNICODE(units.data(), w, h, extents, ascent, descent);
}

std::shared_ptr<Surface> QelFont::renderUTF8_Blended(const std::string& text, Color<unsigned char> color) {
  std::vector<uint16_t> units;
  try {
    units.resize(text.size() + 2);
  } catch (const std::bad_alloc&) {
    logError(kTag, "Out of memory");
    return nullptr;
  }
  units[0] = kBomNative;
  utf8ToUnicode(units.data() + 1, text.data(), text.size());
  return renderUNICODE_Blended(units.data(), color);
}

void QelFont::drawLine(Surface& surface, int row, int rowCount, Color<unsigned char> color) const {
  // Red sits in the lowest byte, as GL_RGBA expects on a little-endian machine. The line is fully
  // opaque and replaces what is there; rows outside the surface are clipped.
  const uint32_t pixel = static_cast<uint32_t>(color.r) | (static_cast<uint32_t>(color.g) << 8) |
                         (static_cast<uint32_t>(color.b) << 16) | 0xFF000000u;
  for (int r = std::max(row, 0); r < row + rowCount && r < surface.height; ++r) {
    uint8_t* line = surface.pixels + static_cast<size_t>(r) * surface.pitch;
    for (int c = 0; c < surface.width; ++c) std::memcpy(line + static_cast<size_t>(c) * 4, &pixel, 4);
  }
}

std::shared_ptr<Surface> QelFont::renderUNICODE_Blended(const uint16_t* text, Color<unsigned char> color) {
  int width = 0, height = 0;
  // Measuring first rejects text without extent and gives the shift that keeps the highest glyph
  // inside the surface.
  const int top = sizeUNICODE(text, &width, &height, nullptr, nullptr, nullptr);
  if (top < 0 || width <= 0 || height <= 0) {
    logError(kTag, "Text has zero width");
    return nullptr;
  }
  auto surface = std::make_shared<Surface>(GL_RGBA, width, height);
  if (surface->empty()) {
    logError(kTag, "Out of memory");
    return nullptr;
  }
  // Pixels start with the text colour at zero alpha, so drawing a glyph only has to add coverage.
  const uint8_t background[4] = {color.r, color.g, color.b, 0};
  surface->fill(background);
  const uint32_t rgb =
      static_cast<uint32_t>(color.r) | (static_cast<uint32_t>(color.g) << 8) | (static_cast<uint32_t>(color.b) << 16);

  const bool useKerning = face_ && FT_HAS_KERNING(face_) && kerning_;
  bool swapped = byteSwapped_ != 0;
  bool first = true;
  int x = 0;
  FT_UInt previous = 0;
  for (const uint16_t* p = text; *p; ++p) {
    uint16_t ch = 0;
    if (!glyphChar(*p, swapped, ch)) continue;
    if (findGlyph(ch, CachedGlyph::kMetrics | CachedGlyph::kPixmap) != 0) {
      logError(kTag, "Couldn't find glyph");
      return nullptr;
    }
    const CachedGlyph& g = *current_;
    int drawWidth = g.pixmap.width;
    // Without an outline, columns beyond the measured width are left out. An outlined pixmap is
    // wider than its metrics and is drawn in full.
    if (!outline_ && drawWidth > g.maxx - g.minx) drawWidth = g.maxx - g.minx;
    if (useKerning && previous && g.index) {
      FT_Vector delta{};
      FT_Get_Kerning(face_, previous, g.index, FT_KERNING_DEFAULT, &delta);
      x += static_cast<int>(delta.x >> 6);
    }
    // A first glyph with minx -2 moves the pen to 2, so its left edge lands on column 0 instead of
    // being cut off.
    if (first && g.minx < 0) x -= g.minx;
    first = false;

    for (int i = 0; i < g.pixmap.rows; ++i) {
      const int row = top + i + g.yoffset;
      if (row < 0) {
        QEL_ASSERT(row >= 0);
        continue;
      }
      if (row >= surface->height) continue;
      const uint8_t* src = g.pixmap.buffer.data() + static_cast<size_t>(i) * g.pixmap.pitch;
      uint8_t* line = surface->pixels + static_cast<size_t>(row) * surface->pitch;
      const int startCol = x + g.minx;
      for (int j = 0; j < drawWidth; ++j) {
        const int col = startCol + j;
        if (col < 0) continue;
        if (col >= surface->width) break;
        uint32_t word;
        std::memcpy(&word, line + static_cast<size_t>(col) * 4, 4);
        // OR keeps earlier coverage where glyphs overlap: alpha 0x80 with 0x41 gives 0xC1, never
        // less than either.
        word |= rgb | (static_cast<uint32_t>(src[j]) << 24);
        std::memcpy(line + static_cast<size_t>(col) * 4, &word, 4);
      }
    }
    // These steps mirror sizeUNICODE; a change to only one of them would make the text outgrow its
    // surface or leave a gap.
    x += g.advance;
    if (emulatedBold()) x += glyphOverhang_;
    previous = g.index;
  }

  const int lineRows = underlineHeight_ + (outline_ > 0 ? 2 * outline_ : 0);
  if (style_ & kStyleUnderline) drawLine(*surface, underlineTopRow(), lineRows, color);
  if (style_ & kStyleStrikethrough) drawLine(*surface, strikethroughTopRow(), lineRows, color);
  return surface;
}

// out needs room for count + 1 units. Continuation bytes are masked, not checked, and a zero byte
// inside the text ends it early for readers that stop at zero.
void utf8ToUnicode(uint16_t* out, const char* bytes, size_t count) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  size_t n = 0;
  while (i < count) {
    const unsigned char b0 = s[i];
    uint16_t unit;
    if (b0 >= 0xF0 && i + 3 < count) {
      // A unit has 16 bits, so only the low 16 bits of the code point are kept: F0 9F 98 80 gives
      // 0xF600.
      unit = static_cast<uint16_t>(((s[i + 1] & 0x0F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F));
      i += 4;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && i + 2 < count) {
      // E2 82 AC gives 0x20AC.
      unit = static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
    } else if (b0 >= 0xC0 && b0 < 0xE0 && i + 1 < count) {
      unit = static_cast<uint16_t>(((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      // Plain ASCII, stray continuation bytes and sequences cut short by the end are copied as
      // single units, so the loop advances and doesn't read past count.
      unit = b0;
      i += 1;
    }
    out[n++] = unit;
  }
  out[n] = 0;
}

void latin1ToUnicode(uint16_t* out, const char* bytes, size_t count) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  // Latin-1 values equal the first 256 Unicode code points, so widening is enough; out needs count
  // + 1 units.
  for (size_t i = 0; i < count; ++i) out[i] = s[i];
  out[count] = 0;
}

}  // namespace qel
