// Which of today's formats a file is, from its first bytes, for the host's
// detection: cheap checks of signatures and of a zip package's directory,
// without the libraries (the host stays free of them). The converter's
// reader has the last word: a file that passes here and that no library
// takes is a failed conversion with the reader's reason.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvaro::office {

enum class Format : std::uint8_t {
  NONE,
  WORDPERFECT,  // WordPerfect 5 or later document (FF 'WPC', file type 10)
  WORKS,        // Works for Windows (an OLE file with its text stream), Write, Word for DOS
  MAC,          // ClarisWorks and Mac AppleWorks, Word for the Mac
  DOCX,
  ODT,
  XLSX,
  ODS,
};

// `head` is the start of the file; a zip package's directory sits at its
// end, so `whole` says whether head is the whole file (else a zip passes
// on its first bytes alone and its kind comes from its name's extension).
Format recognise(std::span<const std::uint8_t> head, bool whole, std::string_view extension);

}  // namespace kelvaro::office
