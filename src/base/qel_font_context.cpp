/*
 * Starts FreeType once per context and shuts it down; a failed start leaves the library null.
 */
#include "base/qel_font_context.h"

#include "base/Log.h"

namespace qel {

FontContext::FontContext() {
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    logError("QelFont", "Couldn't init FreeType engine");
  }
}

FontContext::~FontContext() {
  if (library_) FT_Done_FreeType(library_);
}

}  // namespace qel
