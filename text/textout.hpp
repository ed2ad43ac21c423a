/*
 * Shares one program description between the standalone main and the browser's in-process runs.
 */
#pragma once
#include "framework/framework.hpp"
namespace kelvaro::textout {
extern const fw::Program PROGRAM;
}
