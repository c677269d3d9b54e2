// One surface material of a 3D model, read from an MTL library: colours,
// shininess, opacity and the diffuse map, plus the defaults drawn in place of
// an all-zero colour. A material owns its GL texture.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qel {

class OBJModelShader;

class Material {
 public:
  Material();
  virtual ~Material();
  // A copy takes every field but the GL texture, which stays with the
  // original (materials are copied into meshes before any texture exists);
  // a move takes the texture along.
  Material(const Material& other);
  Material& operator=(const Material& other);
  Material(Material&& other) noexcept;
  Material& operator=(Material&& other) noexcept;

  // Applies one MTL record. Map file names are placed in `directory` (the
  // model's folder); one that would leave it is refused.
  void setValue(const std::string& key, const std::string& value, const std::string& directory);

  // Uploads the diffuse map once; false when there is none or it exists.
  bool loadTexture();
  void releaseTexture();
  // Binds the own or the fallback texture and sets the colour uniforms; true
  // when a texture was bound.
  bool apply(OBJModelShader& program, uint32_t fallbackTexture, bool useDefaults) const;

  // The colours and shininess apply() chooses.
  std::array<float, 3> effectiveAmbient(bool useDefaults) const;
  std::array<float, 3> effectiveDiffuse(bool useDefaults) const;
  std::array<float, 3> effectiveSpecular(bool useDefaults) const;
  float effectiveShininess(bool useDefaults) const;

  uint32_t texture = 0;
  std::array<float, 3> ambient{0.0f, 0.0f, 0.0f};
  std::array<float, 3> diffuse{0.0f, 0.0f, 0.0f};
  std::array<float, 3> specular{0.0f, 0.0f, 0.0f};
  float shininess = 0.0f;
  float opticalDensity = 0.0f;
  float dissolve = 1.0f;
  std::string mapKa, mapKd, mapKs, mapNs, mapD, mapBump;
  std::array<float, 3> defaultAmbient{0.2f, 0.2f, 0.2f};
  std::array<float, 3> defaultDiffuse{0.45f, 0.45f, 0.45f};
  std::array<float, 3> defaultSpecular{0.97f, 0.97f, 0.97f};
  float defaultShininess = 96.0f;
};

}  // namespace qel
