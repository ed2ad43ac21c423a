// BASEIN: dBase III file to AppleWorks data-base file.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::basein {
extern const fw::Program PROGRAM;
}
