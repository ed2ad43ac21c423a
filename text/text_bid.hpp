// Whether a file's bytes are text, and of which side: the bid of the text
// converters, which detection weighs against the binary formats' own.
#pragma once

#include <cstdint>
#include <span>

namespace kelvaro::text {

enum class TextKind : std::uint8_t {
  NOT_TEXT,    // binary data: control codes or NULs among the characters
  APPLE_TEXT,  // CR line ends, or characters with bit 7 set throughout
  DOS_TEXT,    // CR LF or LF line ends, characters in a charset the folding reads
};

// `head` is the start of the file. Characters above 127 are read as the
// folding reads them (UTF-8, code page 437, Latin-1 or WordStar's marks,
// told from the text as textin tells them): none is a control code of
// binary data there, unless most bytes carry bit 7, as an Apple text that
// sets it on every character does.
TextKind bid(std::span<const std::uint8_t> head);

// Whether an Apple text is DOS text already: CR LF line ends, no CR alone,
// no byte above 127.
bool dos_lines(std::span<const std::uint8_t> head);

// Whether a file typed as text holds binary data rather than text: nothing
// but NULs, or control codes more than a tenth of its characters (NULs,
// with or without bit 7, pad records and are left out).
bool binary_data(std::span<const std::uint8_t> head);

}  // namespace kelvaro::text
