// PLAINOUT: AppleWorks word-processor file to generic word-processor text.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::plainout {
extern const fw::Program PROGRAM;
}
