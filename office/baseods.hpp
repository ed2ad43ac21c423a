// BASEODS: AppleWorks data base to OpenDocument spreadsheet.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::baseods {
extern const fw::Program PROGRAM;
}
