// The handle the host keeps for one configuration load.
#pragma once

#include <cstdint>
#include <memory>

#include "MCL/ConfigurationLoaderImpl.h"

namespace qel {

class ConfigurationLoader {
 public:
  // The loader's task takes the next task id.
  ConfigurationLoader(uint32_t hostId, const ConfigurationLoaderParams& options)
      : mImpl(std::make_shared<ConfigurationLoaderImpl>(hostId, options)) {}

  const std::shared_ptr<ConfigurationLoaderImpl>& getImpl() const { return mImpl; }
  ConfigurationLoaderImpl* operator->() const { return mImpl.get(); }

 private:
  std::shared_ptr<ConfigurationLoaderImpl> mImpl;
};

}  // namespace qel
