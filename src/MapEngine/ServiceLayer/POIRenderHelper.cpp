/*
 * Renders lists of POI objects, and outlines of their boxes, with a shader that the caller has
 * already made current. drawBatched gathers the quads per texture and draws all icons before all
 * texts, which saves texture changes. mergeAndRenderForMarker keeps the list order and skips a
 * bind when the texture is unchanged. Both advance each object's fades on the way, so an object
 * should pass through only one of them per frame.
 */
#include "MapEngine/ServiceLayer/POIRenderHelper.h"

#include <GLES2/gl2.h>

#include <string>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/RenderTimeSection.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextureBook.h"
#include "base/Log.h"
#include "base/Profiler.h"
#include "base/Watcher.h"

namespace qel {

namespace {

// Does nothing for a null program, another kind of shader, or one without the uniform. glUniform2f
// writes to the program in use, so `program` must be the current one.
void setTextureSize(QELShader* program, float width, float height) {
  auto* poi = dynamic_cast<TextureVertexPoiShader*>(program);
  if (poi && poi->textureSizeLocation >= 0) glUniform2f(poi->textureSizeLocation, width, height);
}

}  // namespace

// Texts lie above all icons, even those of objects later in the list. Between batches the drawing
// order follows the map keys, so the list order does not decide which object covers which.
void drawBatched(ViewContext* view, MapEngineContext* context, QELShader* program,
                 const std::vector<POIObjectData*>& objects) {
  POIIcon::BatchMap icons;
  POILabel::BatchMap texts;
  {
    // This pass only collects: it steps the fades and fills both maps, and drawing starts once
    // every object has been added. The braces end each timing section before the next begins.
    RenderTimeSection section(context, POI_PREPARE_DATA);
    for (POIObjectData* object : objects) {
      if (object) object->appendToBatches(view, icons, texts);
    }
  }
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  {
    RenderTimeSection section(context, POI_RENDER_SYMBOL);
    for (const auto& [code, batch] : icons) {
      if (batch.isEmpty()) continue;
      if (book) {
        book->bindImagePage(code);
        if (ImagePage* page = book->findImagePage(code)) setTextureSize(program, page->width(), page->height());
      }
      batch.draw(view);
    }
  }
  {
    RenderTimeSection section(context, POI_RENDER_TEXT);
    for (const auto& [page, batch] : texts) {
      // The page pointer is the map key and may be null, so it is checked before its size is read.
      if (batch.isEmpty() || !page) continue;
      setTextureSize(program, static_cast<float>(page->width()), static_cast<float>(page->height()));
      const_cast<TextPage*>(page)->bind();
      batch.draw(view);
    }
  }
}

void logEmptyMarkerImageKey() {
  logAssertion("src/MapEngine/ServiceLayer/POIRenderHelper", "mergeAndRenderForMarker", 41);
}

// Draws each object's icon and then its label before going on, so a later marker covers an earlier
// one completely, text included. Texture binds are saved only between neighbours in the list.
void mergeAndRenderForMarker(ViewContext* view, MapEngineContext* context, QELShader* program,
                             const std::vector<POIObjectData*>& objects) {
  if (objects.empty()) return;
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  std::string boundCode;
  const TextPage* hint = nullptr;
  bool previousDrewLabel = false;
  for (POIObjectData* object : objects) {
    if (!object) continue;
    object->updateFades(view);
    if (object->isIconVisible()) {
      const std::string& key = object->icon->imageKey();
      if (key.empty()) logEmptyMarkerImageKey();
      // Three label-less markers with keys A, A, B bind twice. If the first one also drew its
      // label, a text page is bound after its icon, so the second binds A again although the key
      // is unchanged.
      if (previousDrewLabel || key != boundCode) {
        if (book) {
          book->bindImagePage(key);
          if (ImagePage* page = book->findImagePage(key)) setTextureSize(program, page->width(), page->height());
        }
        boundCode = key;
      }
      object->icon->draw(view);
      // Drawing an icon uses an image page, so the remembered text page no longer holds and the
      // next label has to bind its own.
      hint = nullptr;
    }
    const bool labelVisible = object->isLabelVisible();
    // The label reads and updates the hint, so consecutive labels on one text page, with no icon
    // between them, can share a bind.
    if (labelVisible) object->label->draw(view, &hint);
    previousDrewLabel = labelVisible;
  }
}

// Each list holds independent point pairs in screen coordinates, as appendBoundingBoxes produces
// them. The early return comes before the matrices are pushed, which keeps push and pop paired.
void drawLabelBoxes(ViewContext* view, QELShader* shader, const std::vector<Vector2<float>>& valid,
                    const std::vector<Vector2<float>>& invalid) {
  if (!view || !shader || (valid.empty() && invalid.empty())) return;
  view->pushScreenMatrices();
  view->uploadMVPMatrix();
  // With a vertex buffer still bound, GL would take the pointer passed below as an offset into
  // that buffer.
  unbindBuffers();  // the points come from client memory
  auto lines = [&](const std::vector<Vector2<float>>& points, float lineWidth, float alpha, const float* rgba) {
    if (points.empty()) return;
    glLineWidth(lineWidth);
    shader->setConstantFadeAlpha(alpha);
    shader->setConstantColor(rgba);
    shader->setPositionPointer(points.data(), 2);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(points.size()));
  };
  static const float kBlue[4] = {0, 0, 1, 1};
  static const float kRed[4] = {1, 0, 0, 1};
  lines(valid, 2.0f, 1.0f, kBlue);
  // Drawn second, thinner and mostly transparent, so a blue outline underneath still shows where
  // the two coincide.
  lines(invalid, 1.0f, 0.4f, kRed);
  view->popScreenMatrices();
}

}  // namespace qel
