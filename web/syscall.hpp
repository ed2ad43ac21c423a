// What the host's system layer asks of the C library and the browser's one
// does not declare; web/process.cpp answers.
#pragma once

#include <fcntl.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif
// Renames; with RENAME_NOREPLACE only when `to` does not exist. (Natively
// the C library declares it.)
#ifdef __EMSCRIPTEN__
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
#endif
