// Writing ProDOS volumes: a new disk image made from a set of files and
// folders, or files added to an existing image. The image is built whole in
// memory and handed back; the caller puts it in place.
//
// A new volume: boot blocks zero (a data disk), the volume directory in
// blocks 2-5, the bit map from block 6, then directories and files in the
// order given. Files are seedlings (up to 512 bytes), saplings (up to 128K)
// or trees; subdirectories grow by a block when their blocks are full.
//
// An existing volume is first read by the image reader and walked block by
// block: an image with a damaged entry, a block used twice, a block in use
// that its bit map shows free or pointers beyond the volume is not written.
// Every file already there keeps its bytes, its entry and its blocks; a name
// already in its directory is skipped unless `overwrite` (a locked file is
// skipped even then). A disk that cannot hold everything is found before the
// caller's image is touched: nothing is written and the error names what did
// not fit.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/prodos.hpp"

namespace kelvaro::host::prodos {

// How an image file holds its blocks.
enum class ImageKind : std::uint8_t {
  PRODOS_ORDER,  // .po .hdv
  TWO_IMG,       // .2mg .2img: a 64-byte header, then the blocks in order
  DOS_ORDER,     // .do .dsk: 140K in DOS 3.3 sector order
};
std::optional<ImageKind> image_kind(std::string_view lower_ext);

// The sizes a new volume is given, smallest first.
inline constexpr std::uint32_t SIZE_140K = 280;
inline constexpr std::uint32_t SIZE_800K = 1600;
inline constexpr std::uint32_t SIZE_32M = 65535;

// The date and time of `t` in local time; no date outside 1940-2039.
Stamp stamp_of(std::time_t t);
// Whether `a` is earlier than `b`, years 40-99 being 1940-1999 and 0-39
// 2000-2039; no date is earliest.
bool earlier(Stamp a, Stamp b);

struct NewFile {
  std::string path;  // '/' between names, each a ProDOS name (either case)
  bool directory = false;
  std::uint8_t type = 0;
  std::uint16_t aux = 0;
  std::span<const std::uint8_t> data;  // the caller keeps it alive
  Stamp created, modified;
  // A resource fork: the file is written as an extended file of two forks.
  std::optional<std::span<const std::uint8_t>> resource = std::nullopt;
  FinderInfo finder{};  // kept in an extended file's key block
};

struct WriteOptions {
  std::string volume;        // a new volume's name
  std::uint32_t blocks = 0;  // a new volume's size; 0: the smallest of the sizes above that holds all
  // The new volume's date; none: that of its newest file. A folder made for
  // a path takes the date of the newest file put below it.
  Stamp created;
  bool overwrite = false;
};

struct Skipped {
  // Why a file was left out.
  enum class Reason : std::uint8_t {
    NOT_A_NAME,  // a part of its path is no ProDOS name
    TOO_LARGE,   // past 16 MB
    TOO_DEEP,    // more folders than the reader walks
    EXISTS,      // a file of that name is on the disk (overwrite replaces it)
    LOCKED,      // ...and it is locked
    A_FOLDER,    // a folder has its name
    A_FILE,      // a folder of its path is a file
  };
  std::string path;
  std::string why;
  Reason reason = Reason::EXISTS;
};

enum class Failure : std::uint8_t {
  NONE,
  REFUSED,  // the image is damaged, write-protected or of a kind not written
  FULL,     // the disk cannot hold everything
};

struct Written {
  std::vector<std::uint8_t> image;       // the whole image file; empty with an error
  std::vector<std::string> added;        // files and new folders, as their paths
  std::vector<Skipped> skipped;          // left out; the others went in
  Failure failure = Failure::NONE;
  std::string error;                     // not empty: nothing was written
  std::vector<std::string> did_not_fit;  // with a full disk: the files from the first that did not fit
  std::uint32_t blocks_short = 0;        // with a full disk: blocks more it would need (0: entries ran out)
  std::string full;                      // with a full disk: what is full, and how much is missing
};

// Whether the opening bytes of an image file are a 2IMG header that marks
// the disk write-protected.
bool write_protected(std::span<const std::uint8_t> head);

// A new image of `kind` holding `files`.
Written make_image(ImageKind kind, const WriteOptions& opts, std::span<const NewFile> files);

// `image` (an image file of extension `lower_ext`) with `files` added.
Written add_to_image(std::span<const std::uint8_t> image, std::string_view lower_ext, const WriteOptions& opts,
                     std::span<const NewFile> files);

}  // namespace kelvaro::host::prodos
