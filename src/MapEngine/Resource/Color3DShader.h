// 3D positions in one flat debug colour (opaque blue).
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class Color3DShader : public QELShader {
 public:
  Color3DShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")

  GLint positionLocation = -1;
};

}  // namespace qel
