// SHEETIN: Lotus 1-2-3 worksheet to AppleWorks spreadsheet.
#pragma once
#include "framework/framework.hpp"
namespace kelvaro::sheetin {
extern const fw::Program PROGRAM;
}
