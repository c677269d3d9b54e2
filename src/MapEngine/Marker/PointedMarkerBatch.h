// Point and popup marker bodies drawn in their order with as few draw calls as
// the order allows: every icon and label quad goes into one vertex array, and
// consecutive quads that sample the same texture page share one indexed
// GL_TRIANGLES call. A call ends where the order binds another page, so the
// picture is the one that drawing each quad by itself gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MapEngine/ServiceLayer/POIElement.h"
#include "qel/Vector2.h"

namespace qel {

class ImagePage;
class MapEngineContext;
class POIObjectData;
class TextPage;
class TextureBook;
class TextureVertexPoiShader;
class ViewContext;

class PointedMarkerBatch {
 public:
  // Advances each object's fades and draws its icon, then its label, in list
  // order, with `shader` current and the screen matrices set. Returns the
  // number of draw calls issued.
  size_t draw(ViewContext* view, MapEngineContext* engineContext, TextureVertexPoiShader& shader,
              const std::vector<POIObjectData*>& objects);

 private:
  // The page bound for a quad; both null means the binding found on entry.
  struct Page {
    ImagePage* image = nullptr;
    TextPage* text = nullptr;
    bool operator==(const Page& o) const { return image == o.image && text == o.text; }
  };
  struct Span {
    Page page;
    size_t first;
    size_t count;
  };

  void appendQuad(const Page& page, const Vector2<float>* corners, const TexelPair* texels, float alpha,
                  float premultiplied);
  ImagePage* findImagePage(TextureBook* book, const std::string& key);

  // Vertex arrays kept across frames; the first `used` entries are this draw's.
  std::vector<Vector2<float>> positions;
  std::vector<TexelPair> texCoords;
  std::vector<float> alphas;
  std::vector<float> premultiplied;
  size_t used = 0;
  std::vector<uint16_t> quadIndices;
  std::vector<Span> spans;
  // The last page looked up by code, valid for one draw.
  std::string lastKey;
  ImagePage* lastPage = nullptr;
  bool lastValid = false;
};

}  // namespace qel
