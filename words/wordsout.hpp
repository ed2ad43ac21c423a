// WORDSOUT: AppleWorks word-processor file to WordPerfect document.
#pragma once

#include "framework/framework.hpp"

namespace kelvaro::wordsout {
extern const fw::Program PROGRAM;
}
