// SHEETODS: AppleWorks spreadsheet to OpenDocument spreadsheet.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::sheetods {
extern const fw::Program PROGRAM;
}
