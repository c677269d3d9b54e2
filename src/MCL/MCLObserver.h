// Told before and after the active configuration changes.
#pragma once

#include <memory>

namespace qel {

class ConfigurationData;

class MCLObserver {
 public:
  virtual ~MCLObserver() = default;

  // The active configuration before the switch (possibly empty).
  virtual void onConfigurationDataWillChange(const std::shared_ptr<ConfigurationData>& current) = 0;
  // The active configuration after the switch (possibly empty).
  virtual void onConfigurationDataDidChange(const std::shared_ptr<ConfigurationData>& current) = 0;
};

}  // namespace qel
