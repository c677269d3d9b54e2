/*
 * Maps ids to shader instances and switches between them. createShaders registers instances
 * without GL programs; getShader or useShader loads one when its program is 0, and useShader also
 * makes it current. The current pointer stands for what GL has bound, so code that calls
 * glUseProgram on its own must restore the earlier program and arrays. Shaders are shared, and a
 * caller may hold one longer than the table does.
 */
#include "MapEngine/Resource/QELShaderManager.h"

#include <stdexcept>

#include "MapEngine/Resource/BufferedLineShader.h"
#include "MapEngine/Resource/BuildingShader.h"
#include "MapEngine/Resource/CircleGradientShader.h"
#include "MapEngine/Resource/CircleShader.h"
#include "MapEngine/Resource/Color3DShader.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/CopycatBuildingShader.h"
#include "MapEngine/Resource/CubemapShader.h"
#include "MapEngine/Resource/DashLineShader.h"
#include "MapEngine/Resource/DepthOnlyShader.h"
#include "MapEngine/Resource/LineShader.h"
#include "MapEngine/Resource/ModelShader.h"
#include "MapEngine/Resource/OBJModelShader.h"
#include "MapEngine/Resource/PolygonLineShader.h"
#include "MapEngine/Resource/RouteLineShader.h"
#include "MapEngine/Resource/ScreenQuadShader.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/SolidVertexShader.h"
#include "MapEngine/Resource/TextureColorMixShader.h"
#include "MapEngine/Resource/TextureShader.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "base/Log.h"

namespace qel {

QELShaderManager::QELShaderManager() { shaders.max_load_factor(1.0f); }

QELShaderManager::~QELShaderManager() {
  // Unloading explicitly deletes the GL programs now, even where a caller still holds a shader;
  // otherwise they would last until that caller lets go.
  for (auto& entry : shaders) entry.second->unload();
  shaders.clear();
  current.reset();
}

void QELShaderManager::createShaders() {
  // The table is filled only when empty, so a shader added beforehand makes this skip all the
  // registrations.
  if (shaders.empty()) {
    addShader(SHADER_SOLID_VERTEX, std::make_shared<SolidVertexShader>());
    addShader(SHADER_TEXTURE_VERTEX_POI, std::make_shared<TextureVertexPoiShader>());
    addShader(SHADER_COLOR, std::make_shared<ColorShader>());
    addShader(SHADER_CIRCLE, std::make_shared<CircleShader>());
    addShader(SHADER_LINE, std::make_shared<LineShader>());
    addShader(SHADER_DASH_LINE, std::make_shared<DashLineShader>());
    addShader(SHADER_ROUTE_LINE, std::make_shared<RouteLineShader>());
    addShader(SHADER_TEXTURE, std::make_shared<TextureShader>());
    addShader(SHADER_TEXTURE_COLOR_MIX, std::make_shared<TextureColorMixShader>());
    addShader(SHADER_TEXTURE_DEBUG, std::make_shared<TextureShader>());
    addShader(SHADER_DEPTH_ONLY, std::make_shared<DepthOnlyShader>());
    addShader(SHADER_BUILDING, std::make_shared<BuildingShader>());
    addShader(SHADER_COPYCAT_BUILDING, std::make_shared<CopycatBuildingShader>());
    addShader(SHADER_MODEL, std::make_shared<ModelShader>());
    addShader(SHADER_CUBEMAP, std::make_shared<CubemapShader>());
    addShader(SHADER_SCREEN_QUAD, std::make_shared<ScreenQuadShader>());
    addShader(SHADER_BUFFERED_LINE, std::make_shared<BufferedLineShader>());
    addShader(SHADER_CIRCLE_GRADIENT, std::make_shared<CircleGradientShader>());
    addShader(SHADER_POLYGON_LINE, std::make_shared<PolygonLineShader>());
    addShader(SHADER_OBJ_MODEL, std::make_shared<OBJModelShader>(OBJModelShader::kLightingPerFragment));
    addShader(SHADER_COLOR_3D, std::make_shared<Color3DShader>());
  }
  // The debug id has its own TextureShader instance, so this prefix does not touch the one under
  // SHADER_TEXTURE. It is set before getShader can trigger a load.
  auto debugTexture = shaders.find(SHADER_TEXTURE_DEBUG);
  if (debugTexture != shaders.end()) debugTexture->second->setSourcePrefix("#define QEL_DEBUG");
  glGetError();
}

std::shared_ptr<QELShader> QELShaderManager::getShader(int id) {
  auto it = shaders.find(id);
  if (it == shaders.end()) throw std::logic_error("not implemented.s");
  // The result of load is not checked: after a failed build the shader comes back with program 0,
  // and the next call tries again. The shader is not made current here.
  if (it->second->program == 0) it->second->load(nullptr);
  return it->second;
}

void QELShaderManager::useShader(const std::shared_ptr<QELShader>& shader) {
  // A null shader leaves the present program in place, and a repeated one costs no GL calls.
  if (!shader || shader == current) return;
  if (shader->program == 0) shader->load(nullptr);
  current = shader;
  shader->use();
  // Enables are shared by all programs of the context. If A feeds locations 0 and 1 and B only 0,
  // switching to B turns 1 off and switching back turns it on again, which A's setters would skip
  // because their flags are already set.
  for (int location = 0; location < kShaderAttribSlots; ++location) {
    if (shader->attribEnabled[location]) {
      glEnableVertexAttribArray(static_cast<GLuint>(location));
    } else {
      glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
  }
}

// The current program is forgotten too: its GL program is gone, and the next
// useShader of the same instance must bind the rebuilt one.
void QELShaderManager::unloadAllPrograms() {
  for (auto& entry : shaders) entry.second->unload();
  current.reset();
}

void QELShaderManager::addShader(int id, std::shared_ptr<QELShader> shader) {
  if (!shader) return;
  // The first registration of an id wins; the refused shader is freed on return if nobody else
  // holds it.
  if (shaders.count(id) != 0) {
    logEngineError("ShaderManagerError: exist shader %s[%d]", shader->name.c_str(), id);
    return;
  }
  shaders.emplace(id, std::move(shader));
}

// Only the table's reference goes. A shader that is current or held elsewhere keeps its program
// until the last reference is dropped.
bool QELShaderManager::removeShader(int id) { return shaders.erase(id) != 0; }

}  // namespace qel
