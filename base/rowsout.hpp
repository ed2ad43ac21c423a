// ROWSOUT: AppleWorks data base to delimited text.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::rowsout {
extern const fw::Program PROGRAM;
}
