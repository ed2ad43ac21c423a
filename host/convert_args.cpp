#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/args.hpp"
#include "host/disk_sink.hpp"
#include "host/names.hpp"
#include "host/prodos_write.hpp"
#include "host/sys.hpp"
#include "host/run.hpp"

namespace kelvaro::host::args {

void convert_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kelvaro convert [OPTIONS] INPUT...\n\n"
               "Converts every file of the INPUTs (files, folders, ProDOS disk images\n"
               ".po .hdv .2mg .2img .do .dsk, ShrinkIt archives .shk .sdk .bxy .bny .bqy),\n"
               "each by its detected kind.\n\n"
               "  -o DIR        outputs under DIR, keeping the folder structure\n"
               "                (default: beside each input)\n"
               "  -o IMAGE      outputs onto a ProDOS disk image (.po .hdv .2mg .2img .do\n"
               "                .dsk) or a ShrinkIt archive (.shk .sdk .bxy), new or existing:\n"
               "                DOS files converted towards the Apple, Apple files copied\n"
               "  --volume NAME a new image's volume name (default: from its file name)\n"
               "  --size SIZE   a new image's size: 140k, 800k, 32m or a number of blocks\n"
               "                (default: the smallest of these that holds everything)\n"
               "  -j N          N conversions at once (default: the number of cores)\n"
               "  --as KIND     take every file as KIND: appleworks-wp appleworks-db\n"
               "                appleworks-ss apple-text wordperfect dbase lotus csv dos-text\n"
               "                wordperfect-5 works mac-wp docx odt xlsx ods lotus-3\n"
               "  --to wpd      AppleWorks word processor to WordPerfect (wordsout; the default)\n"
               "  --to txt      AppleWorks word processor to text (plainout)\n"
               "  --to dbf      AppleWorks data base to dBase III (baseout; the default)\n"
               "  --to csv      AppleWorks data base to delimited text (rowsout)\n"
               "  --to odt      AppleWorks word processor to OpenDocument text (wordsodt)\n"
               "  --to ods      AppleWorks spreadsheet and data base to OpenDocument\n"
               "                spreadsheets (sheetods, baseods)\n"
               "  --to odf      all three to OpenDocument (LibreOffice, Word, Excel)\n"
               "  --century NN  the century of AppleWorks dates going to dBase, as 20 for\n"
               "                2000 to 2099 (default: 19)\n"
               "  --to adb      XLSX or ODS sheet to AppleWorks data base (calcdb; the first\n"
               "                row names the categories); --to asp keeps the spreadsheet\n"
               "  --log DIR     keep each converter's diagnostics log under DIR\n"
               "  --toward dos  convert only files of the Apple side, to DOS formats\n"
               "  --toward apple  convert only files of the DOS side, to Apple formats\n"
               "  --follow      follow links inside folders (default: skip them; a file\n"
               "                given by name is always read)\n"
               "  --overwrite   replace outputs that exist (default: skip them); an\n"
               "                output is replaced only once its conversion succeeded\n"
               "  --json        the report as JSON Lines on standard output\n"
               "  -q            report only failures\n\n"
               "Exit code: 0 every file converted or was skipped for a stated reason,\n"
               "1 a conversion failed, 2 the command line is wrong.\n");
}

int parse_convert(int argc, char** argv, Convert& o) {
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    std::optional<std::string> value;
    const std::size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    } else if (a.size() > 2 && a[0] == '-' && a[1] != '-' && (a[1] == 'j' || a[1] == 'o')) {
      // -j4, -j=4, -oOUT: a short option with its value joined.
      value = a.substr(a[2] == '=' ? 3 : 2);
      a = a.substr(0, 2);
    }
    const auto need = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (k + 1 < argc) return std::string(argv[++k]);
      std::fprintf(stderr, "kelvaro: %s needs a value\n", a.c_str());
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      convert_usage(stdout);
      return -1;
    }
    if (a.empty() || a[0] != '-' || a == "-") {
      o.inputs.push_back(argv[k]);
      continue;
    }
    if (a == "--") {
      for (++k; k < argc; ++k) o.inputs.push_back(argv[k]);
      break;
    }
    if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--overwrite") {
      o.overwrite = true;
    } else if (a == "--follow") {
      o.follow = true;
    } else if (a == "--toward") {
      const auto v = need();
      if (!v) return 2;
      const std::string t = names::lower_ascii(*v);
      if (t == "dos")
        o.toward = Toward::DOS;
      else if (t == "apple")
        o.toward = Toward::APPLE;
      else {
        std::fprintf(stderr, "kelvaro: --toward takes dos or apple\n");
        return 2;
      }
    } else if (a == "-o" || a == "--output") {
      const auto v = need();
      if (!v || v->empty()) return 2;
      o.output = *v;
    } else if (a == "--volume") {
      const auto v = need();
      if (!v || v->empty()) return 2;
      o.volume = *v;
    } else if (a == "--size") {
      const auto v = need();
      if (!v) return 2;
      const std::string t = names::lower_ascii(*v);
      char* end = nullptr;
      const long n = std::strtol(t.c_str(), &end, 10);
      if (t == "140k") {
        o.blocks = 280;
      } else if (t == "800k") {
        o.blocks = 1600;
      } else if (t == "32m") {
        o.blocks = 65535;
      } else if (!t.empty() && *end == '\0' && n >= 8 && n <= 65535) {
        o.blocks = static_cast<std::uint32_t>(n);
      } else {
        std::fprintf(stderr, "kelvaro: --size takes 140k, 800k, 32m or a number of blocks from 8 to 65535\n");
        return 2;
      }
    } else if (a == "--century") {
      const auto v = need();
      if (!v) return 2;
      if (v->size() != 2 || !std::isdigit(static_cast<unsigned char>((*v)[0])) ||
          !std::isdigit(static_cast<unsigned char>((*v)[1]))) {
        std::fprintf(stderr, "kelvaro: --century takes two digits, as 20\n");
        return 2;
      }
      o.century = *v;
    } else if (a == "--log") {
      const auto v = need();
      if (!v || v->empty()) return 2;
      o.log_dir = *v;
    } else if (a == "-j" || a == "--jobs") {
      const auto v = need();
      if (!v) return 2;
      char* end = nullptr;
      const long n = std::strtol(v->c_str(), &end, 10);
      if (v->empty() || *end || n < 1 || n > static_cast<long>(run::MAX_JOBS)) {
        std::fprintf(stderr, "kelvaro: -j takes a number from 1 to %u\n", run::MAX_JOBS);
        return 2;
      }
      o.jobs = static_cast<unsigned>(n);
    } else if (a == "--as") {
      const auto v = need();
      if (!v) return 2;
      o.as = detect::kind_from_name(names::lower_ascii(*v));
      if (!o.as) {
        std::fprintf(stderr, "kelvaro: unknown kind %s (see kelvaro convert --help)\n", v->c_str());
        return 2;
      }
    } else if (a == "--to") {
      const auto v = need();
      if (!v) return 2;
      const std::string t = names::lower_ascii(*v);
      if (t == "txt")
        o.to = detect::Target::TXT;
      else if (t == "csv")
        o.to = detect::Target::CSV;
      else if (t == "adb")
        o.to = detect::Target::ADB;
      else if (t == "wpd" || t == "dbf" || t == "asp")
        o.to = detect::Target::DEFAULT;
      else if (t == "odt")
        o.to = detect::Target::ODT;
      else if (t == "ods")
        o.to = detect::Target::ODS;
      else if (t == "odf")
        o.to = detect::Target::ODF;
      else {
        std::fprintf(stderr, "kelvaro: --to takes txt, csv, wpd, dbf, odt, ods, odf, asp or adb\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "kelvaro: unknown option %s (see kelvaro convert --help)\n", a.c_str());
      return 2;
    }
  }
  if (o.inputs.empty()) {
    convert_usage(stderr);
    return 2;
  }
  if (o.output)
    if (const auto refused = place::disk_output_refused(*o.output)) {
      std::fprintf(stderr, "kelvaro: %s\n", refused->c_str());
      return 2;
    }
  if (o.output) o.onto = inputs::disk_output(*o.output);
  if ((o.volume || o.blocks) && !o.onto) {
    std::fprintf(stderr, "kelvaro: --volume and --size are for -o IMAGE (a disk image or archive)\n");
    return 2;
  }
  // A DOS-order image is a 5.25-inch disk: 140K and no other size.
  const auto kind = o.output ? prodos::image_kind(names::lower_extension(names::file_name(*o.output))) : std::nullopt;
  if (o.blocks && kind == prodos::ImageKind::DOS_ORDER && o.blocks != prodos::SIZE_140K) {
    std::fprintf(stderr, "kelvaro: %s is a DOS-order image, which holds 140K (--size 140k) and no other size\n",
                 o.output->c_str());
    return 2;
  }
  // The logs go to files in folders: one under the disk would land on it.
  if (o.log_dir && o.onto && sys::same_place(o.log_dir->c_str(), o.output->c_str())) {
    std::fprintf(stderr, "kelvaro: --log %s would put the logs onto the output %s\n", o.log_dir->c_str(),
                 o.output->c_str());
    return 2;
  }
  return 0;
}

}  // namespace kelvaro::host::args
