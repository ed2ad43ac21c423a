// The browser's stand-in for the host's processes (web/process.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelvaro::web {

// Lays out the program files the host looks for before it starts one.
void prepare_programs();

// The messages of a converter's buffer as the host shows them; `last` gets
// the last one.
std::string messages_shown(std::span<const std::uint8_t> buffer, std::string& last);

}  // namespace kelvaro::web
