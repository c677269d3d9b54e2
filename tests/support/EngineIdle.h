// Waits until the engine's background work has settled, so a test can tell
// that nothing more arrives by itself (no tile, no feed, no frame request).
#pragma once

namespace qel::test {

// Waits, in the order work flows, for the running tile streaming and traffic
// threads, the custom-layer downloads, the workers and the main queue to have
// handled everything handed to them; the whole chain twice, so work that one
// stage handed back to an earlier one is done as well. Services that are not
// running are skipped. False when some stage is still busy after timeoutMs.
bool waitEngineIdle(int timeoutMs = 10000);

}  // namespace qel::test
