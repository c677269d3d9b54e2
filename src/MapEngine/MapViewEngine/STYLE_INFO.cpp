/*
 * Numbers default-constructed styles from 1 with a process-wide atomic counter.
 */
#include "MapEngine/MapViewEngine/STYLE_INFO.h"

#include <atomic>

namespace qel {
namespace {
std::atomic<uint32_t> g_styleInfoCounter{0};
}

STYLE_INFO::STYLE_INFO() : id(g_styleInfoCounter.fetch_add(1) + 1) {}

}  // namespace qel
