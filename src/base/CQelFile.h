// The file stream lives in qel_file_linux.h; this name follows the class.
#pragma once

#include "base/qel_file_linux.h"
