// BASEOUT: AppleWorks data-base file to dBase III file.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::baseout {
extern const fw::Program PROGRAM;
}
