// The 3D object a location marker shows in place of its icon: an OBJ model
// file and an optional texture image for the meshes whose material has none.
#pragma once

#include <string>

namespace qel {

struct QELObect3DInfo {
  std::string path;         // the OBJ file; empty means no model
  std::string texturePath;  // may be empty
};

}  // namespace qel
