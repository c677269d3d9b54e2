// A style item of the application configuration.
#pragma once

#include "MCL/parser/ApplicationBaseItem.h"

namespace qel {

class ApplicationStyleItem : public ApplicationBaseItem {
 public:
  using ApplicationBaseItem::ApplicationBaseItem;
  ~ApplicationStyleItem() override = default;

  const std::string& getCode() const { return record().code; }
  const std::vector<std::string>& getTypes() const { return record().types; }
  // The ids of the "layers" array.
  const std::vector<uint32_t>& getLayerIds() const { return record().layerIds; }
  // The canonical names "code:type", one per entry of getTypes().
  const std::vector<std::string>& getLayers() const { return record().canonicalNames; }
};

}  // namespace qel
