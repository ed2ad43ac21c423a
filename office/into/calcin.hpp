// CALCIN: a spreadsheet of today (Lotus 1-2-3 of every release, Quattro Pro,
// Works, XLSX, ODS) to AppleWorks spreadsheet; CALCDB: the same sheets to
// AppleWorks data base, the first row naming the categories.
#pragma once
#include "framework/framework.hpp"
namespace kelvaro::calcin {
extern const fw::Program PROGRAM;
}
namespace kelvaro::calcdb {
extern const fw::Program PROGRAM;
}
