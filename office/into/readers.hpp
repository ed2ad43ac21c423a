// The readers of DOCIN: which one takes a document, and what it made of it.
// libwpd (WordPerfect), libwps (Works, Write, Word for DOS...), libmwaw (the
// Mac's word processors) and our own DOCX and ODT readers all feed one
// Collector.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "office/into/awp_writer.hpp"

namespace kelvaro::office {

enum class Source : std::uint8_t { WORDPERFECT, WORKS, MAC, DOCX, ODT, NONE };
const char* source_name(Source s);

// LEFT_OUT: the library that reads the kind is not in this build (the
// page's).
enum class Status : std::uint8_t { OK, REFUSED, NOT_RECOGNISED, LEFT_OUT };

struct Outcome {
  Status status = Status::NOT_RECOGNISED;
  Source source = Source::NONE;
  std::string reason;  // the library's, when it refused
};

// Which reader takes the bytes, without reading them through.
Source recognise_document(std::span<const std::uint8_t> bytes);

// Reads the document into `c`; never throws.
Outcome read_document(std::span<const std::uint8_t> bytes, Collector& c);

// Our own readers (docx_reader.cpp, odt_reader.cpp); `reason` says why not.
class Zip;
bool read_docx(const Zip& z, Collector& c, std::string& reason);
bool read_odt(const Zip& z, Collector& c, std::string& reason);

}  // namespace kelvaro::office
