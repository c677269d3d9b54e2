// The administrative area names of the offline map behind one mutex.
#pragma once

#include <mutex>
#include <string>

#include "MapEngine/EmbeddedMap/AreaNameService.h"

namespace qel {

class ConfigurationData;

class AreaNameLookup {
 public:
  void open(const ConfigurationData& configuration);
  void close();
  // Empty when the lookup is closed or finds nothing.
  std::string getAreaName(double x, double y);
  bool isOpen();

 private:
  std::mutex mutex;
  bool opened = false;
  AreaNameService service;
};

}  // namespace qel
