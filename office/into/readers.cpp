// Choosing the reader of a document and running it (see readers.hpp).
#include "office/into/readers.hpp"

#include <librevenge-stream/librevenge-stream.h>
#include <libwpd/libwpd.h>
// The page is built without the larger two (scripts/web_office.sh).
#ifndef KELVARO_WITHOUT_LIBMWAW
#include <libmwaw/libmwaw.hxx>
#endif
#ifndef KELVARO_WITHOUT_LIBWPS
#include <libwps/libwps.h>
#endif

#include <exception>
#include <new>

#include "office/into/recognise.hpp"
#include "office/into/zip.hpp"

namespace kelvaro::office {
namespace {

using Stream = librevenge::RVNGStringStream;

Stream stream_of(std::span<const std::uint8_t> b) {
  return Stream(b.data(), static_cast<unsigned>(b.size()));
}

const char* wpd_reason(libwpd::WPDResult r) {
  switch (r) {
    case libwpd::WPD_FILE_ACCESS_ERROR: return "libwpd: the file could not be read";
    case libwpd::WPD_PARSE_ERROR: return "libwpd: the document is damaged (parse error)";
    case libwpd::WPD_UNSUPPORTED_ENCRYPTION_ERROR: return "libwpd: the document is encrypted";
    case libwpd::WPD_PASSWORD_MISSMATCH_ERROR: return "libwpd: the document needs a password";
    case libwpd::WPD_OLE_ERROR: return "libwpd: the OLE container is damaged";
    default: return "libwpd: unknown error";
  }
}

#ifndef KELVARO_WITHOUT_LIBWPS
const char* wps_reason(libwps::WPSResult r) {
  switch (r) {
    case libwps::WPS_ENCRYPTION_ERROR: return "libwps: the document is encrypted";
    case libwps::WPS_FILE_ACCESS_ERROR: return "libwps: the file could not be read";
    case libwps::WPS_PARSE_ERROR: return "libwps: the document is damaged (parse error)";
    case libwps::WPS_OLE_ERROR: return "libwps: the OLE container is damaged";
    default: return "libwps: unknown error";
  }
}
#endif

#ifndef KELVARO_WITHOUT_LIBMWAW
const char* mwaw_reason(MWAWDocument::Result r) {
  switch (r) {
    case MWAWDocument::MWAW_R_FILE_ACCESS_ERROR: return "libmwaw: the file could not be read";
    case MWAWDocument::MWAW_R_OLE_ERROR: return "libmwaw: the OLE container is damaged";
    case MWAWDocument::MWAW_R_PARSE_ERROR: return "libmwaw: the document is damaged (parse error)";
    case MWAWDocument::MWAW_R_PASSWORD_MISSMATCH_ERROR: return "libmwaw: the document needs a password";
    default: return "libmwaw: unknown error";
  }
}
#endif

bool wpd_takes(std::span<const std::uint8_t> b) {
  Stream s = stream_of(b);
  return libwpd::WPDocument::isFileFormatSupported(&s) == libwpd::WPD_CONFIDENCE_EXCELLENT;
}

#ifndef KELVARO_WITHOUT_LIBWPS
// Whether libwps takes the bytes as text; `charset` says the file does not
// name its character set (a DOS file), which libwps must then be told.
bool wps_takes(std::span<const std::uint8_t> b, bool& charset) {
  Stream s = stream_of(b);
  libwps::WPSKind kind = libwps::WPS_TEXT;
  libwps::WPSCreator creator = libwps::WPS_MSWORKS;
  charset = false;
  return libwps::WPSDocument::isFileFormatSupported(&s, kind, creator, charset) == libwps::WPS_CONFIDENCE_EXCELLENT &&
         kind == libwps::WPS_TEXT;
}
#else
// Without libwps, what the host takes for a Works document is still named
// as one, so that its refusal says which library is left out.
bool wps_takes(std::span<const std::uint8_t> b, bool& charset) {
  charset = false;
  return office::recognise(b, true, {}) == Format::WORKS;
}
#endif

#ifndef KELVARO_WITHOUT_LIBMWAW
bool mwaw_takes(std::span<const std::uint8_t> b) {
  Stream s = stream_of(b);
  MWAWDocument::Type type = MWAWDocument::MWAW_T_UNKNOWN;
  MWAWDocument::Kind kind = MWAWDocument::MWAW_K_UNKNOWN;
  return MWAWDocument::isFileFormatSupported(&s, type, kind) == MWAWDocument::MWAW_C_EXCELLENT &&
         kind == MWAWDocument::MWAW_K_TEXT;
}
#else
bool mwaw_takes(std::span<const std::uint8_t> b) { return office::recognise(b, true, {}) == Format::MAC; }
#endif

Source recognise(std::span<const std::uint8_t> b) {
  if (b.empty() || b.size() > 0xFFFFFFFFu) return Source::NONE;
  switch (zip_kind(b)) {
    case ZipKind::DOCX: return Source::DOCX;
    case ZipKind::ODT: return Source::ODT;
    case ZipKind::NONE: break;
    default: return Source::NONE;  // a spreadsheet's package
  }
  if (wpd_takes(b)) return Source::WORDPERFECT;
  if (bool charset = false; wps_takes(b, charset)) return Source::WORKS;
  if (mwaw_takes(b)) return Source::MAC;
  return Source::NONE;
}

}  // namespace

const char* source_name(Source s) {
  switch (s) {
    case Source::WORDPERFECT: return "WordPerfect (libwpd)";
    case Source::WORKS: return "Works or DOS word processor (libwps)";
    case Source::MAC: return "Macintosh word processor (libmwaw)";
    case Source::DOCX: return "Word DOCX";
    case Source::ODT: return "OpenDocument text";
    default: return "unknown";
  }
}

Source recognise_document(std::span<const std::uint8_t> b) {
  try {
    return recognise(b);
  } catch (...) {
    return Source::NONE;
  }
}

Outcome read_document(std::span<const std::uint8_t> b, Collector& c) {
  Outcome o;
  try {
    o.source = recognise(b);
    o.status = Status::OK;
    Stream s = stream_of(b);
    switch (o.source) {
      case Source::WORDPERFECT:
        if (const auto r = libwpd::WPDocument::parse(&s, &c, nullptr); r != libwpd::WPD_OK) {
          o.status = Status::REFUSED;
          o.reason = wpd_reason(r);
        }
        break;
      case Source::WORKS: {
#ifndef KELVARO_WITHOUT_LIBWPS
        // A DOS file that names no character set is taken as code page 437.
        bool charset = false;
        wps_takes(b, charset);
        if (const auto r = libwps::WPSDocument::parse(&s, &c, "", charset ? "CP437" : ""); r != libwps::WPS_OK) {
          o.status = Status::REFUSED;
          o.reason = wps_reason(r);
        }
#else
        o.status = Status::LEFT_OUT;
#endif
        break;
      }
      case Source::MAC:
#ifndef KELVARO_WITHOUT_LIBMWAW
        if (const auto r = MWAWDocument::parse(&s, &c); r != MWAWDocument::MWAW_R_OK) {
          o.status = Status::REFUSED;
          o.reason = mwaw_reason(r);
        }
#else
        o.status = Status::LEFT_OUT;
#endif
        break;
      case Source::DOCX:
      case Source::ODT: {
        Zip z;
        const bool read = z.open(b, o.reason) &&
                          (o.source == Source::DOCX ? read_docx(z, c, o.reason) : read_odt(z, c, o.reason));
        if (!read) o.status = Status::REFUSED;
        break;
      }
      case Source::NONE:
        o.status = Status::NOT_RECOGNISED;
        break;
    }
  } catch (const std::bad_alloc&) {
    o.status = Status::REFUSED;
    o.reason = "the reader ran out of memory";
  } catch (const std::exception& e) {
    o.status = Status::REFUSED;
    o.reason = std::string("the reader failed: ") + e.what();
  } catch (...) {
    o.status = Status::REFUSED;
    o.reason = "the reader failed";
  }
  return o;
}

}  // namespace kelvaro::office
