// SHEETOUT: AppleWorks spreadsheet file to Lotus 1-2-3 worksheet.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::sheetout {
extern const fw::Program PROGRAM;
}
