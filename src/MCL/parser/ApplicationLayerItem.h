// A layer item of the application configuration.
#pragma once

#include "MCL/parser/ApplicationBaseItem.h"

namespace qel {

class ApplicationLayerItem : public ApplicationBaseItem {
 public:
  using ApplicationBaseItem::ApplicationBaseItem;
  ~ApplicationLayerItem() override = default;

  const std::string& getFormat() const { return record().format; }
};

}  // namespace qel
