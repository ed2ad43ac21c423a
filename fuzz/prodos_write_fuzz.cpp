// The ProDOS image writer on fuzzed file sets and fuzzed images.
//
// An input of up to 4096 bytes describes files: a first byte of options
// (image kind, overwrite, a fixed 140K size, resource forks), then records of a name length
// (bit 7: a folder), name bytes mapped onto letters, digits, '.' and '/',
// a two-byte size and a type. The set is written into a new image, then the
// same set again into that image; the reader must find every file it was
// given back, and the independent walk a consistent volume.
//
// A longer input is an image: two files are added to it. A refused image is
// fine; an accepted one must keep every earlier file and walk as before.
// Seed corpus: the images in ../shared/samples/disk-images.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/prodos.hpp"
#include "host/prodos_write.hpp"
#include "tests/volumekit.hpp"

namespace {

namespace pd = kelvaro::host::prodos;
using Bytes = std::vector<std::uint8_t>;

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

constexpr char CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0123456789./";
constexpr std::size_t MAX_TOTAL = 600 * 1024;  // keeps every image within 800K

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

bool dos_order(const Bytes& image, std::string_view ext) {
  const auto o = pd::Volume::open(image, ext);
  return o.volume && o.volume->order() == pd::Order::DOS;
}

// Every file the volume holds is the data of one of the files given under its name.
void check_files(const Bytes& image, std::string_view ext, const std::vector<pd::NewFile>& files) {
  const auto o = pd::Volume::open(image, ext);
  check(o.volume.has_value());
  std::multimap<std::string, const pd::NewFile*> given;
  for (const pd::NewFile& f : files) given.emplace(upper(f.path), &f);
  for (const pd::Entry& e : o.volume->entries()) {
    check(e.problem.empty());
    if (e.directory) continue;
    std::string why;
    const auto data = o.volume->read(e, why);
    check(data.has_value());
    const auto fork = o.volume->read_resource(e, why);
    check(fork.has_value() == (e.storage == pd::EXTENDED));
    bool found = false;
    for (auto [it, end] = given.equal_range(e.path); it != end && !found; ++it)
      found = !it->second->directory && it->second->type == e.type && it->second->aux == e.aux &&
              std::equal(data->begin(), data->end(), it->second->data.begin(), it->second->data.end()) &&
              it->second->resource.has_value() == fork.has_value() &&
              (!fork || std::equal(fork->begin(), fork->end(), it->second->resource->begin(), it->second->resource->end()));
    check(found);
  }
  const auto walked = kelvaro::volumekit::walk(kelvaro::volumekit::blocks_of(image, dos_order(image, ext)), true);
  check(walked.problems.empty());
}

void file_sets(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  static const std::string_view EXTS[] = {".po", ".2mg", ".do", ".hdv"};
  const std::string_view ext = EXTS[data[0] & 3];
  pd::WriteOptions opts;
  opts.volume = "FUZZ";
  opts.overwrite = data[0] & 4;
  opts.blocks = data[0] & 8 ? pd::SIZE_140K : 0;
  std::vector<Bytes> bodies, forks;
  bodies.reserve(size);
  forks.reserve(size);
  std::vector<pd::NewFile> files;
  std::size_t at = 1, total = 0;
  while (at + 4 <= size) {
    const std::size_t len = data[at] & 0x1F;
    const bool folder = data[at] & 0x80;
    if (at + 1 + len + 3 > size) break;
    std::string name;
    for (std::size_t k = 0; k < len; ++k) name += CHARS[data[at + 1 + k] % (sizeof CHARS - 1)];
    at += 1 + len;
    const std::size_t n = data[at] | data[at + 1] << 8;
    const std::uint8_t type = data[at + 2];
    at += 3;
    if (total + n > MAX_TOTAL) break;
    total += n;
    Bytes body(folder ? 0 : n);
    for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<std::uint8_t>(k * 7 + type);
    bodies.push_back(std::move(body));
    files.push_back({name, folder, type, static_cast<std::uint16_t>(n), bodies.back(), {0x3339, 0x0102}, {}});
    // Every other file of two forks, its resource fork a third of its size.
    if ((data[0] & 16) && !folder && (type & 1)) {
      forks.emplace_back(n / 3, static_cast<std::uint8_t>(type ^ 0x5A));
      total += n / 3;
      files.back().resource = std::span<const std::uint8_t>(forks.back());
    }
  }
  const auto kind = pd::image_kind(ext);
  const pd::Written w = pd::make_image(*kind, opts, files);
  if (!w.error.empty()) {
    check(w.image.empty() && w.error.find("full") != std::string::npos);
    return;
  }
  check_files(w.image, ext, files);
  const pd::Written again = pd::add_to_image(w.image, ext, opts, files);
  if (!again.error.empty()) {
    check(again.image.empty() && again.error.find("full") != std::string::npos);
    return;
  }
  check(again.image.size() == w.image.size());
  // Without overwrite every name is there already: nothing changes.
  if (!opts.overwrite) check(again.added.empty() && again.image == w.image);
  check_files(again.image, ext, files);
}

void image(const std::uint8_t* data, std::size_t size) {
  const Bytes before(data, data + size);
  const std::string_view ext = size % 2 ? ".do" : ".po";
  const Bytes body(1000, 0x42), small(10, 0x43);
  const std::vector<pd::NewFile> files{{"FUZZ.ADDED", false, 4, 0, body, {}, {}},
                                       {"NEW.DIR/X", false, 6, 0, small, {}, {}}};
  const pd::Written w = pd::add_to_image(before, ext, {}, files);
  if (!w.error.empty()) {
    check(w.image.empty());
    return;
  }
  check(w.image.size() == before.size());
  const auto a = pd::Volume::open(before, ext), b = pd::Volume::open(w.image, ext);
  check(a.volume && b.volume);
  for (const pd::Entry& e : a.volume->entries()) {
    const pd::Entry* same = nullptr;
    for (const pd::Entry& x : b.volume->entries())
      if (x.path == e.path) same = &x;
    check(same && same->key == e.key && same->type == e.type && same->aux == e.aux);
    if (e.directory) continue;
    std::string w1, w2;
    check(a.volume->read(e, w1) == b.volume->read(*same, w2));
  }
  const bool dos = a.volume->order() == pd::Order::DOS;
  const auto old_walk = kelvaro::volumekit::walk(kelvaro::volumekit::blocks_of(before, dos), false);
  const auto new_walk = kelvaro::volumekit::walk(kelvaro::volumekit::blocks_of(w.image, dos), false);
  // Nothing the image did not have already (a wrong file count is mended).
  for (const std::string& p : new_walk.problems)
    check(std::find(old_walk.problems.begin(), old_walk.problems.end(), p) != old_walk.problems.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size <= 4096)
    file_sets(data, size);
  else
    image(data, size);
  return 0;
}
