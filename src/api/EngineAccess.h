// Engine look-ups shared by the API families.
#pragma once

namespace qel::api {

// The tile level of the engine's level table for a view level; -1 without an
// engine, without a level table or outside the table.
int engineTileLevel(unsigned char viewLevel);

}  // namespace qel::api
