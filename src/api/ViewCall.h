// Runs one API call on a view handle: a null handle gives the call's null
// result, and no exception leaves the API. Also the check of the host's numbers.
#pragma once

#include <cmath>
#include <exception>

#include "MapEngine/MapViewEngine/Interface_map.h"
#include "base/Log.h"

namespace qel::api {

// Whether every number is finite. A call that can say so refuses a number that is
// not; one that returns nothing ignores the call and logs it.
template <typename... T>
bool finite(T... v) {
  return (std::isfinite(v) && ...);
}

template <typename F>
bool withView(void* handle, bool onNull, F&& call) {
  if (handle == nullptr) return onNull;
  try {
    return call(*static_cast<Interface_map*>(handle));
  } catch (const std::exception& e) {
    logError("QELMapAPI", "view call failed: %s", e.what());
  } catch (...) {
    logError("QELMapAPI", "view call failed");
  }
  return false;
}

}  // namespace qel::api
