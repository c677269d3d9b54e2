// A resource item of the application configuration.
#pragma once

#include "MCL/parser/ApplicationBaseItem.h"

namespace qel {

class ApplicationResourceItem : public ApplicationBaseItem {
 public:
  using ApplicationBaseItem::ApplicationBaseItem;
  ~ApplicationResourceItem() override = default;

  const std::string& getCode() const { return record().code; }
};

}  // namespace qel
