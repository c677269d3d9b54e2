// The outcome of one configuration load: exactly one of loaderSuccess and
// loaderError per run.
#pragma once

#include <cstdint>
#include <memory>

#include "MCL/LoaderListener.h"

namespace qel {

class ConfigurationData;

class ConfigurationLoaderListener : public LoaderListener {
 public:
  ~ConfigurationLoaderListener() override = default;

  virtual void loaderSuccess(const std::shared_ptr<ConfigurationData>& configuration) = 0;
  virtual void loaderError(int32_t code) = 0;
};

}  // namespace qel
