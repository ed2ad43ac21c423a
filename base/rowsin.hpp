// ROWSIN: delimited text to AppleWorks data base.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::rowsin {
extern const fw::Program PROGRAM;
}
