/*
 * Declares the conversion's program object, through which a main can run it.
 */
#pragma once
#include "framework/framework.hpp"
namespace kelvaro::textin {
extern const fw::Program PROGRAM;
}
