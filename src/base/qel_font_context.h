// The FreeType library shared by every font of one text renderer.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace qel {

class FontContext {
 public:
  FontContext();
  ~FontContext();
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;

  // Null when FT_Init_FreeType failed.
  FT_Library library() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

}  // namespace qel
