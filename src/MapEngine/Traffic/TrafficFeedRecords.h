// Records of the CCTV and accident feeds and of their icon tables. Held by
// shared pointer and never changed after their download.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

struct stCctvInfo {
  int id = 0;
  int roadCate = 0;
  std::string road;
  std::string location;
  std::string direction;
  std::string offer;
  std::string liveUrl;
  std::string vodUrl;
  std::string lastCctvTime;
  double x = 0.0;  // world metres
  double y = 0.0;
  uint8_t minLevel = 0;
  uint8_t maxLevel = 0;
};

struct stAccidentInfo {
  uint8_t kind = 0;  // 'A' is the first icon-table entry, 'B' the second...
  std::string source;
  std::string contents;
  double x = 0.0;  // world metres
  double y = 0.0;
};

struct TrafficIconInfo {
  TrafficIconInfo() = default;
  TrafficIconInfo(std::string nameValue, int priorityValue, uint8_t minLevelValue, uint8_t maxLevelValue,
                  std::string iconPackageValue, std::string iconImageValue, std::string bigIconPackageValue,
                  std::string bigIconImageValue)
      : name(std::move(nameValue)),
        priority(priorityValue),
        minLevel(minLevelValue),
        maxLevel(maxLevelValue),
        iconPackage(std::move(iconPackageValue)),
        iconImage(std::move(iconImageValue)),
        bigIconPackage(std::move(bigIconPackageValue)),
        bigIconImage(std::move(bigIconImageValue)) {}

  std::string name;  // empty: the entry is absent
  int priority = 0;
  uint8_t minLevel = 0;
  uint8_t maxLevel = 0;
  std::string iconPackage;
  std::string iconImage;
  std::string bigIconPackage;
  std::string bigIconImage;
};

}  // namespace qel
