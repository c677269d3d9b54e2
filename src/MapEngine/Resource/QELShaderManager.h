// One instance of every GL program of a view under a small integer id; builds
// programs on first use and makes them current with their attribute arrays.
#pragma once

#include <memory>
#include <unordered_map>

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class QELShaderManager {
 public:
  QELShaderManager();
  ~QELShaderManager();
  QELShaderManager(const QELShaderManager&) = delete;
  QELShaderManager& operator=(const QELShaderManager&) = delete;

  // Registers the whole program table once; no program is built here.
  void createShaders();
  // The registered program, built first when needed. An unknown id throws
  // std::logic_error.
  std::shared_ptr<QELShader> getShader(int id);
  void useShader(const std::shared_ptr<QELShader>& shader);
  std::shared_ptr<QELShader>& currentShader() { return current; }
  // Deletes every GL program (after a GL release); each is rebuilt on use.
  void unloadAllPrograms();
  void addShader(int id, std::shared_ptr<QELShader> shader);
  bool removeShader(int id);

 private:
  std::unordered_map<int, std::shared_ptr<QELShader>> shaders;
  std::shared_ptr<QELShader> current;
};

}  // namespace qel
