// DOCIN: a word-processor document of today (WordPerfect 5 and 6, Works,
// the Mac's word processors, DOCX, ODT) to AppleWorks word-processor file.
#pragma once
#include "framework/framework.hpp"
namespace kelvaro::docin {
extern const fw::Program PROGRAM;
}
