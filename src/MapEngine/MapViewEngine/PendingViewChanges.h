// Display changes queued by API calls until the next frame, with the ids of
// what changed. Setters and getters take the record's own mutex.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace qel {

struct PendingViewChanges {
  enum ChangeId : int { kStyleName = 0, kTraffic, kCctv, kAccident, kCctvScale, kAccidentScale, kSkyType };

  bool showTraffic = false;
  bool showCctv = false;
  bool showAccident = false;
  float cctvScale = 1.0f;
  float accidentScale = 1.0f;
  int32_t skyType = 0;
  std::string styleName;
  std::mutex changesMutex;
  std::set<int> changed;
};

}  // namespace qel
