// The browser's stand-in for the host's processes (web/process.cpp).
#pragma once

namespace kelvaro::web {

// Lays out the program files the host looks for before it starts one.
void prepare_programs();

}  // namespace kelvaro::web
