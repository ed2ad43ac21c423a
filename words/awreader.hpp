// The AppleWorks word-processor reader that PLAINOUT and WORDSOUT share: the
// header check CHK_HDR, the record walk SCAN_LINES and the record dispatch
// GET_LINE. Each program hands in its own DO_CMD and PUT_TEXT.
//
// Usage: fw::FILL_WINDOW(); CHK_HDR(); ...; SCAN_LINES(handlers);
//
// The walk reads the records as two-byte units through the input window
// and runs to the physical end of the file (the end marker is just another
// command). A text line is handed over in place, as the bytes the file
// really has: one cut short by the end of the file gives only what is
// there, and a lone byte after the last unit is no unit at all.
#pragma once

#include <cstdint>
#include <span>

namespace kelvaro::words::reader {

struct Handlers {
  // A command line: its code (D0 or above) and parameter.
  void (*DO_CMD)(std::uint8_t code, std::uint8_t param);
  // A text line: its bytes as stored (bit 7 not yet cleared), and whether
  // it ends its paragraph. Never called for a line of no text.
  void (*PUT_TEXT)(std::span<const std::uint8_t> text, bool cr);
};

// Clears the reader's state; part of each program's reset.
void reset();

// Refuses a file without the signature (log line, then FATAL); notes where
// the records start.
void CHK_HDR();

// The header's first bytes as the window holds them (zero where the file is
// shorter). Valid from CHK_HDR until the window first slides.
std::span<const std::uint8_t> header();

void SCAN_LINES(const Handlers& h);

}  // namespace kelvaro::words::reader
