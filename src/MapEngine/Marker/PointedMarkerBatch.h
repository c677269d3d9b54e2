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
  // Draws the quads of the last draw() again, when `settled()` and the image
  // pages it bound are still the book's; otherwise returns false and draws nothing.
  bool drawKept(MapEngineContext* engineContext, TextureVertexPoiShader& shader, size_t& calls);
  // The last draw() found every fade at rest (0 or 1) and left it, and every
  // icon image and label text in place: a repeat of it would change nothing.
  bool settled() const { return restful; }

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
    std::string imageCode;  // the book's code of an image page
  };

  void appendQuad(const Page& page, const Vector2<float>* corners, const TexelPair* texels, float alpha,
                  float premultiplied);
  ImagePage* findImagePage(TextureBook* book, const std::string& key);
  size_t issueDrawCalls(TextureVertexPoiShader& shader);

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
  std::string boundImageCode;
  bool restful = false;
};

}  // namespace qel
