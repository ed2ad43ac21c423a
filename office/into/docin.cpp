// DOCIN: a word-processor document of today to AppleWorks word processor.
//
//   docin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// The whole input is read into memory and handed to the reader that takes
// it (readers.hpp), which tells a Collector the document; only once the
// reader is done is anything written, through the line builder WORDSIN
// uses. A document no reader takes, or one its reader refuses, ends the
// run with the reader's reason and leaves the output empty.
#include "office/into/docin.hpp"

#include <string>

#include "office/into/awp_writer.hpp"
#include "office/into/input.hpp"
#include "office/into/readers.hpp"

namespace kelvaro::office {
namespace {

void reset() {}

void convert() {
  const std::vector<std::uint8_t> bytes = read_whole_input();
  if (bytes.empty()) fw::FATAL("The input is empty.");
  Collector c;
  const Outcome o = read_document(bytes, c);
  switch (o.status) {
    case Status::NOT_RECOGNISED:
      fw::FATAL("No reader takes this file: it is not a document DOCIN converts.");
    case Status::REFUSED:
      fw::log_fmt("#C  Read as #S, which refused it.", source_name(o.source));
      fw::FATAL(std::string("The document cannot be read: ") + o.reason);
    case Status::LEFT_OUT:
      fw::FATAL(std::string("This build leaves out the reader of ") + source_name(o.source) +
                " files: convert it with kelvaro convert.");
    case Status::OK:
      break;
  }
  fw::log_fmt("#C  Read as #S: #L paragraphs.", source_name(o.source),
              static_cast<long>(c.doc.body.size() + c.doc.paragraphs.size()));
  log_drops(c.doc);
  write(c.doc);
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace
}  // namespace kelvaro::office

namespace kelvaro::docin {
const fw::Program PROGRAM{fw::ProgramId::DOCIN, office::reset, office::convert, office::closing};
}
