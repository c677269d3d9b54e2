// Lit 3D objects (the own-location model): per-fragment lighting in
// kLightingPerFragment, per-vertex lighting in any other mode.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// Pick the mode at construction, then call load, then use. u_existTexture is a float flag, and
// above 0.5 the texture is sampled; below that a constant light base colour stands in.
class OBJModelShader : public QELShader {
 public:
  enum LightingMode : int32_t { kLightingPerVertex = 0, kLightingPerFragment = 1 };

  // Any value other than kLightingPerFragment selects the per-vertex program, so unknown values
  // are accepted.
  explicit OBJModelShader(int32_t lightingMode);
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_ATTRIB_OPS_F(Normal, normalLocation, "a_normal")
  QEL_SHADER_UNIFORM_BIND(Alpha, alphaLocation, "u_alpha")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")
  QEL_SHADER_UNIFORM_BIND(AmbientColor, ambientColorLocation, "u_ambientColor")
  QEL_SHADER_UNIFORM_BIND(DiffuseColor, diffuseColorLocation, "u_diffuseColor")
  QEL_SHADER_UNIFORM_BIND(SpecularColor, specularColorLocation, "u_specularColor")
  QEL_SHADER_UNIFORM_BIND(LightPosition, lightPositionLocation, "u_lightPosition")
  QEL_SHADER_UNIFORM_BIND(Shininess, shininessLocation, "u_shininess")
  QEL_SHADER_UNIFORM_BIND(NormalMatrix, normalMatrixLocation, "u_normalMatrix")
  QEL_SHADER_UNIFORM_BIND(ModelViewMatrix, modelViewMatrixLocation, "u_modelViewMatrix")
  QEL_SHADER_UNIFORM_BIND(CameraPosition, cameraPositionLocation, "u_cameraPosition")
  QEL_SHADER_UNIFORM_BIND(ExistTexture, existTextureLocation, "u_existTexture")
  QEL_SHADER_UNIFORM_BIND(GlobalLighting, globalLightingLocation, "u_globalLighting")

  GLint positionLocation = -1;
  GLint texCoordLocation = -1;
  GLint normalLocation = -1;
  GLint alphaLocation = -1;
  GLint textureLocation = -1;
  GLint ambientColorLocation = -1;
  GLint diffuseColorLocation = -1;
  GLint specularColorLocation = -1;
  // A point when global lighting is on in the per-fragment program, otherwise a direction from the
  // surface towards the light.
  GLint lightPositionLocation = -1;
  GLint shininessLocation = -1;
  // The shader normalises after multiplying, so uniform scaling in this matrix is harmless; under
  // uneven scaling normals need the inverse transpose.
  GLint normalMatrixLocation = -1;
  GLint modelViewMatrixLocation = -1;
  // Affects the image only in the per-fragment program with global lighting on, and must be in the
  // same space as the light.
  GLint cameraPositionLocation = -1;
  GLint existTextureLocation = -1;
  // Float flag compared with 0.5; found only in per-fragment mode.
  GLint globalLightingLocation = -1;
  int32_t lightingMode;
};

}  // namespace qel
