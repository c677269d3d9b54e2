#include "MapEngine/Marker/PointedMarkerBatch.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/POIRenderHelper.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextureBook.h"

namespace qel {

namespace {
// Quads per indexed call: 16-bit indices reach 65,536 vertices.
constexpr size_t kMaxQuadsPerCall = 65536 / 4;

// Fully shown or fully faded out, as its direction asks.
bool atRest(const POIElement& e) { return e.fade == (e.fadingOut ? 0.0f : 1.0f); }
}  // namespace

void PointedMarkerBatch::appendQuad(const Page& page, const Vector2<float>* corners, const TexelPair* texels,
                                    float alpha, float premultipliedFlag) {
  if (spans.empty() || !(spans.back().page == page))
    spans.push_back({page, used, 0, page.image ? boundImageCode : std::string()});
  if (used + 4 > positions.size()) {
    const size_t size = std::max<size_t>(used + 4, positions.size() * 2);
    positions.resize(size);
    texCoords.resize(size);
    alphas.resize(size);
    premultiplied.resize(size);
  }
  std::copy(corners, corners + 4, positions.data() + used);
  std::copy(texels, texels + 4, texCoords.data() + used);
  std::fill_n(alphas.data() + used, 4, alpha);
  std::fill_n(premultiplied.data() + used, 4, premultipliedFlag);
  used += 4;
  spans.back().count += 4;
}

ImagePage* PointedMarkerBatch::findImagePage(TextureBook* book, const std::string& key) {
  if (!book) return nullptr;
  if (!lastValid || key != lastKey) {
    lastKey = key;
    lastPage = book->findImagePage(key);
    lastValid = true;
  }
  return lastPage;
}

size_t PointedMarkerBatch::draw(ViewContext* view, MapEngineContext* context, TextureVertexPoiShader& shader,
                                const std::vector<POIObjectData*>& objects) {
  used = 0;
  spans.clear();
  lastValid = false;
  boundImageCode.clear();
  restful = true;
  if (objects.empty()) return 0;
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  // The binding each quad is drawn with, followed as drawing one quad at a
  // time would change it: an icon binds its page when the book has it, a
  // label binds its text page unless that page is already bound for a label.
  Page bound;
  std::string boundCode;
  ImagePage* boundCodePage = nullptr;  // the book's page for boundCode, if any
  bool lookedUp = false;               // boundCodePage was looked up
  const TextPage* hint = nullptr;
  bool previousDrewLabel = false;
  for (size_t n = 0; n < objects.size(); ++n) {
    // The objects and their vertex arrays lie scattered in memory: fetch ahead.
    if (n + 8 < objects.size() && objects[n + 8]) objects[n + 8]->prefetchLayout();
    if (n + 4 < objects.size() && objects[n + 4] && objects[n + 4]->icon) {
      __builtin_prefetch(objects[n + 4]->icon->vertices.data());
      __builtin_prefetch(objects[n + 4]->icon->texCoords.data());
    }
    POIObjectData* object = objects[n];
    if (!object) continue;
    const float iconFade = object->icon ? object->icon->fade : 0.0f;
    const float labelFade = object->label ? object->label->fade : 0.0f;
    const int32_t placement = object->label ? object->label->getPlacementIndex() : 0;
    object->updateFades(view);
    if (object->icon && (iconFade != object->icon->fade || !atRest(*object->icon) ||
                         object->icon->imageState != POIIcon::kImageAssigned))
      restful = false;
    if (object->label && (labelFade != object->label->fade || !atRest(*object->label) ||
                          placement != object->label->getPlacementIndex() ||
                          object->label->state != POILabel::LABEL_READY))
      restful = false;
    if (object->isIconVisible()) {
      POIIcon& icon = *object->icon;
      const std::string& key = icon.imageKey();
      if (key.empty()) logEmptyMarkerImageKey();
      if (previousDrewLabel || !lookedUp || key != boundCode) {
        boundCodePage = findImagePage(book, key);
        lookedUp = true;
        if (boundCodePage) {
          bound = Page{boundCodePage, nullptr};
          boundImageCode = key;
        }
        boundCode = key;
      }
      const float alpha = icon.opacity * icon.fade * (icon.getStyle() ? icon.getStyle()->fillOpacity : 1.0f);
      if (icon.imageState == POIIcon::kImageAssigned && icon.vertices.size() >= 4 && alpha > 0.0f) {
        // key is boundCode here, and boundImageCode already names its page when the
        // book has one: icons in a row with one image look it up once.
        if (boundCodePage) bound = Page{boundCodePage, nullptr};
        appendQuad(bound, icon.vertices.data(), icon.texCoords.data(), alpha, icon.premultipliedAlpha ? 1.0f : -1.0f);
      }
      hint = nullptr;
    }
    const bool labelVisible = object->isLabelVisible();
    if (labelVisible) {
      POILabel& label = *object->label;
      const float alpha = label.opacity * label.fade * (label.getStyle() ? label.getStyle()->labelFillOpacity : 1.0f);
      if (label.state == POILabel::LABEL_READY && alpha > 0.0f && label.vertices.size() >= 4) {
        auto bindText = [&](TextPage* page) {
          if (!page || hint == page) return;
          bound = Page{nullptr, page};
          hint = page;
        };
        bindText(label.text1.texture);
        appendQuad(bound, label.vertices.data(), label.texCoords.data(), alpha, -1.0f);
        if (label.hasSecondText() && label.vertices.size() >= 8) {
          bindText(label.text2.texture);
          appendQuad(bound, label.vertices.data() + 4, label.texCoords.data() + 4, alpha, -1.0f);
        }
      }
    }
    previousDrewLabel = labelVisible;
  }
  return issueDrawCalls(shader);
}

bool PointedMarkerBatch::drawKept(MapEngineContext* context, TextureVertexPoiShader& shader, size_t& calls) {
  if (!restful) return false;
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  for (const Span& span : spans) {
    if (span.page.image && (!book || book->findImagePage(span.imageCode) != span.page.image)) return false;
  }
  calls = issueDrawCalls(shader);
  return true;
}

size_t PointedMarkerBatch::issueDrawCalls(TextureVertexPoiShader& shader) {
  if (spans.empty()) return 0;
  // Each quad is the strip 0, 1, 2, 3 as two triangles in the strip's own vertex order.
  const size_t quads = std::min(used / 4, kMaxQuadsPerCall);
  if (quadIndices.size() < quads * 6) {
    quadIndices.resize(quads * 6);
    for (size_t q = 0; q < quads; ++q) {
      static const uint16_t kOrder[6] = {0, 1, 2, 2, 1, 3};
      for (int k = 0; k < 6; ++k) quadIndices[q * 6 + k] = static_cast<uint16_t>(q * 4 + kOrder[k]);
    }
  }
  unbindBuffers();  // vertices and indices come from client memory
  size_t calls = 0;
  for (const Span& span : spans) {
    float width = 0.0f, height = 0.0f;
    if (span.page.image) {
      span.page.image->bind();
      width = span.page.image->width();
      height = span.page.image->height();
    } else if (span.page.text) {
      span.page.text->bind();
      width = static_cast<float>(span.page.text->width());
      height = static_cast<float>(span.page.text->height());
    }
    if ((span.page.image || span.page.text) && shader.textureSizeLocation >= 0)
      glUniform2f(shader.textureSizeLocation, width, height);
    for (size_t first = span.first, end = span.first + span.count; first < end;) {
      const size_t n = std::min((end - first) / 4, kMaxQuadsPerCall);
      shader.setPositionPointer(positions.data() + first, 2);
      shader.setTexCoordPointerShort(texCoords.data() + first, 2);
      shader.setFadeAlphaPointer(alphas.data() + first, 1);
      shader.setUsePremultipliedAlphaTexturePointer(premultiplied.data() + first, 1);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, quadIndices.data());
      ++calls;
      first += n * 4;
    }
  }
  // Leave the per-vertex values held at the last quad's, as a quad-by-quad draw would.
  shader.setConstantFadeAlpha(alphas[used - 1]);
  holdAttribConstant(shader, shader.usePremultipliedAlphaTextureLocation, premultiplied[used - 1]);
  return calls;
}

}  // namespace qel
