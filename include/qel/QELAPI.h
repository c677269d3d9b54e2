// The whole public API of the engine.
#pragma once

#include "qel/QELConfigurationAPI.h"
#include "qel/QELEngineAPI.h"
#include "qel/QELMapAPI.h"
#include "qel/QELMarkerAPI.h"
#include "qel/QELScreenAPI.h"
#include "qel/QELSettingAPI.h"
#include "qel/QELTileAPI.h"
#include "qel/QELUtilAPI.h"
