// Reader of style configuration files: a JSON array of map styles whose
// "styles" give prioritised rules per (layer id, stack code).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "MapEngine/MapViewEngine/MapStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"

namespace qel {

bool loadStyleConfigFile(const std::string& path, std::vector<std::unique_ptr<MapStyle>>& out);
bool parseStyleConfig(const std::string& text, std::vector<std::unique_ptr<MapStyle>>& out);
std::unique_ptr<MapStyle> parseMapStyle(const rapidjson::Value& element);
std::unique_ptr<StyleRule> parseStyleRule(const rapidjson::Value& rule, std::set<std::string>& propertyNames);

void parseGeometryStyle(STYLE_INFO& style, const rapidjson::Value& value);
void parseLabelStyle(STYLE_INFO& style, const rapidjson::Value& value);
void parseIconStyle(STYLE_INFO& style, const rapidjson::Value& value);
void parsePoiStyle(STYLE_INFO& style, const rapidjson::Value& value);
void parseLabelPlacements(STYLE_INFO& style, const rapidjson::Value& value);

// Up to four comma-separated byte lengths; an empty text leaves `out` as it is.
void parseDashArray(const std::string& text, std::vector<uint8_t>& out);

}  // namespace qel
