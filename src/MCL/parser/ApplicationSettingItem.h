// A setting item of the application configuration.
#pragma once

#include "MCL/parser/ApplicationBaseItem.h"

namespace qel {

class ApplicationSettingItem : public ApplicationBaseItem {
 public:
  using ApplicationBaseItem::ApplicationBaseItem;
  ~ApplicationSettingItem() override = default;

  const std::string& getCode() const { return record().code; }
};

}  // namespace qel
