#pragma once

namespace qel {

// Told once the style configuration it was added to has loaded.
class StyleConfigurationLoadedListener {
 public:
  virtual ~StyleConfigurationLoadedListener() = default;
  virtual void onStyleConfigurationLoaded() = 0;
};

}  // namespace qel
