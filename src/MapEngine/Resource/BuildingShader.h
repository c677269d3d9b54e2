// Extruded buildings: 3D positions with a colour per vertex and a global
// alpha.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class VertexData;
class ViewContext;

class BuildingShader : public QELShader {
 public:
  BuildingShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setColorPointer(const void* pointer, int components) override;
  void setColorPointerUByte(const void* pointer, int components) override;
  void use() override;

  // Feeds positions and colours from the vertex data's buffers or arrays.
  virtual void bindVertexData(const VertexData& vertexData);
  virtual void unbindVertexData();
  virtual void beginDraw(ViewContext* viewContext, int mode);
  virtual void endDraw();

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_BIND(Color, colorLocation, "a_color")
  QEL_SHADER_ATTRIB_SHORT(Color, colorLocation)
  QEL_SHADER_ATTRIB_ARRAY(Color, colorLocation)
  QEL_SHADER_UNIFORM_BIND(Alpha, alphaLocation, "u_alpha")

  GLint positionLocation = -1;
  GLint colorLocation = -1;
  GLint alphaLocation = -1;
  int32_t drawMode = 0;

 protected:
  explicit BuildingShader(const char* className);
};

}  // namespace qel
