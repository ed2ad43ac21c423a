// What the framework's own sources share and converters do not see.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/framework.hpp"
#include "framework/platform.hpp"

namespace kelvaro::fw::detail {

// Ends the run with an exit code: flushes what is still buffered, closes
// whatever is open and unwinds to the run entry.
[[noreturn]] void END(int code);

// A read, write, seek or close the system refused: one line on standard
// error, nothing in the message buffer, exit code 1.
[[noreturn]] void REFUSED(std::string_view what, Handle h, int error);

// Opens a file by the rules for names: one letter P, T or N is a device.
// `stored` is the name as shown, `spelled` the name as the user typed it.
// Returns 0 when it cannot be opened.
Handle OPEN_NAMED(std::string_view stored, std::string_view spelled, platform::Mode mode);

// The spelling the user typed for a stored name of the run (the input or
// output), so that a program reopening its output by name finds that file.
std::string_view TYPED_SPELLING(std::string_view stored);

// A one-letter name of a standard device: P, T or N, in either case.
bool IS_DEVICE(std::string_view name);

// Storage still as the loader zeroed it (`fresh`) is left alone.
void RESET_FILES(bool fresh);
void CLOSE_HANDLE(Handle h);
void FLUSH_ALL_QUIETLY();
void CLOSE_ALL_QUIETLY();
int DESCRIPTOR(Handle h);
std::string_view HANDLE_NAME(Handle h);  // -1 for devices without one

}  // namespace kelvaro::fw::detail
