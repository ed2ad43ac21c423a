// WORDSIN: WordPerfect 4 document to AppleWorks word-processor file.
#pragma once
#include "framework/framework.hpp"
namespace kelvaro::wordsin {
extern const fw::Program PROGRAM;
}
