/*
 * Replaces a null record with an empty one, so the getters can dereference it unchecked.
 */
#include "MCL/parser/ApplicationBaseItem.h"

namespace qel {

ApplicationBaseItem::ApplicationBaseItem(std::unique_ptr<ApplicationItemRecord> record)
    : record_(record ? std::move(record) : std::make_unique<ApplicationItemRecord>()) {}

ApplicationBaseItem::~ApplicationBaseItem() = default;

}  // namespace qel
