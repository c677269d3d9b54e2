/*
 * Keeps one render object per mask item and draws them in stencil passes. synchronize carries
 * objects over by item name, so unchanged items keep what they have built, and prepare updates
 * them. draw then numbers the ready items and uses those numbers to separate the outside from each
 * item's inside. The list fixes the draw order and the map holds iterators into it, so both must
 * change together.
 */
#include "MapEngine/Marker/MaskRenderGroup.h"

#include <GLES2/gl2.h>

#include <vector>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/MarkerMask.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "base/Log.h"
#include "base/math/MatrixInterface.h"

namespace qel {

MaskRenderGroup::MaskRenderGroup(MarkerRenderObjectDataObserver* o) : observer(o) {}

MaskRenderGroup::~MaskRenderGroup() = default;

void MaskRenderGroup::releaseGL() {
  for (auto& entry : renderObjects) entry.second->releaseGL();
}

void MaskRenderGroup::prepare(ViewContext* view, int32_t frameInfo) {
  for (auto& entry : renderObjects) entry.second->update(view, frameInfo);
}

void MaskRenderGroup::synchronize(Marker& base) {
  MarkerRenderObjectData::synchronize(base);
  auto& marker = static_cast<MarkerMask&>(base);
  const Color<unsigned char>& c = marker.maskOptions().outsideColor;
  outsideColor = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};

  RenderObjectList list;
  std::unordered_map<std::string, RenderObjectList::iterator> byName;
  byName.reserve(marker.getMaskItems().size());
  for (const auto& [name, item] : marker.getMaskItems()) {
    std::unique_ptr<MaskRenderObject> ro;
    auto old = renderObjectsByName.find(name);
    if (old != renderObjectsByName.end()) {
      // Taking the object out of the old containers means that whatever remains there after the
      // loop has no item any more.
      ro = std::move(old->second->second);
      renderObjects.erase(old->second);
      renderObjectsByName.erase(old);
      if (item->dirty) ro->synchronize(*item);
    } else {
      ro = item->createRenderObject(observer);
      if (!ro) continue;
      ro->synchronize(*item);
    }
    item->dirty = false;
    // A repeated name keeps the first object; this one gives up its GL objects before it is
    // destroyed.
    if (byName.count(name)) {
      ro->releaseGL();
      continue;
    }
    list.emplace_back(name, std::move(ro));
    byName.emplace(name, std::prev(list.end()));
  }
  // What is left belongs to removed items.
  for (auto& entry : renderObjects) entry.second->releaseGL();
  // Moving a std::list keeps its iterators valid, so those in byName now point into renderObjects.
  renderObjects = std::move(list);
  renderObjectsByName = std::move(byName);
}

void MaskRenderGroup::draw(ViewContext* view) {
  if (!view) return;
  std::vector<MaskRenderObject*> ready;
  size_t overflow = 0;
  for (auto& entry : renderObjects) {
    if (!entry.second->isReady()) continue;
    if (ready.size() < kMaxStencilItems) {
      ready.push_back(entry.second.get());
    } else {
      ++overflow;
    }
  }
  if (overflow != 0 && overflow != loggedOverflow) {
    logError("MaskRenderGroup", "%zu ready mask items beyond the %zu the stencil can number are not drawn", overflow,
             kMaxStencilItems);
  }
  // Stored even when 0, so an overflow that goes away and comes back is logged again.
  loggedOverflow = overflow;

  // glClear obeys the stencil write mask, so all 8 bits are opened first.
  glStencilMask(0xFF);
  glClear(GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Every fragment fails GL_NEVER, and the fail operation writes the item's number.
  GLint n = 1;
  for (MaskRenderObject* ro : ready) {
    ro->prepareDraw(view);
    glStencilFunc(GL_NEVER, n & 0xFFFF, 0xFFFF);
    ro->drawStencil(view);
    ++n;
  }
  // From here the stencil is only read: KEEP preserves the numbers while colours are written.
  glStencilFunc(GL_EQUAL, 0, 0xFFFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  drawOutside(view);
  n = 1;
  // Runs over the same list in the same order as the first pass, so n again matches the number
  // each item wrote.
  for (MaskRenderObject* ro : ready) {
    glStencilFunc(GL_EQUAL, n & 0xFFFF, 0xFFFF);
    ro->drawFill(view);
    ro->drawStroke(view);
    ++n;
  }
  glDisable(GL_STENCIL_TEST);
}

void MaskRenderGroup::drawOutside(ViewContext* view) {
  auto shader = std::dynamic_pointer_cast<ColorShader>(view->getShaderManager()->getShader(SHADER_COLOR));
  // Without the shader the outside stays unpainted, but the items are still drawn.
  if (!shader) return;
  view->pushScreenMatrices();
  view->useProgram(shader);
  view->uploadMVPMatrix();
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  // quad lies in client memory; with an array buffer bound, GL would take its address as a buffer
  // offset.
  unbindBuffers();
  const float w = static_cast<float>(view->getWidth());
  const float h = static_cast<float>(view->getHeight());
  const float quad[8] = {0.0f, 0.0f, 0.0f, h, w, 0.0f, w, h};
  shader->setPositionPointer(quad, 2);
  shader->setConstantColor(outsideColor.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  view->popScreenMatrices();
}

}  // namespace qel
