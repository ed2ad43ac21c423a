// WORDSODT: AppleWorks word processor to OpenDocument text.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::wordsodt {
extern const fw::Program PROGRAM;
}
