/*
 * Turns a ZIP archive held in memory into files under a target directory. ZipArchive::open reads
 * the entry list through a ZipReader, rejects the archive if any entry name is unsafe or the entry
 * count is over the limit, and keeps only file entries with their cleaned relative paths.
 * extractTo then writes those files in entry order, streaming each through a fixed buffer and
 * counting unpacked bytes against the total limit. extractTo relies on the state that open built,
 * so open must succeed first.
 */
#include "starter/unzip.h"

#include <array>
#include <cctype>
#include <vector>

#include "starter/project_files.h"
#include "starter/zip_reader.h"
#include "support/quote.h"

namespace quorva::starter {

namespace fs = std::filesystem;

namespace {

// Matches an element such as "C:" or "c:x", and only when its first character is a letter.
bool isDriveLetter(std::string_view element) {
  return element.size() >= 2 && element[1] == ':' && std::isalpha(static_cast<unsigned char>(element[0]));
}

}  // namespace

// Cleans a recorded name by keeping a stack of elements: empty and "." elements are dropped, and
// ".." pops one. For example, "a/./b/../c//d" leaves a, c, d and becomes "a/c/d". A name such as
// "dir/" or "." cleans to an empty string.
Result<std::string> safeEntryPath(const std::string& name) {
  auto refuse = [&](std::string_view why) {
    return fail("unsafe entry name " + support::quote(name) + ": " + std::string(why));
  };
  if (name.empty()) return refuse("empty name");
  // Backslashes are separators to Windows tools, and no theme file needs one.
  if (name.find('\\') != std::string::npos) return refuse("contains a backslash");
  if (name.front() == '/') return refuse("absolute path");

  std::vector<std::string_view> elements;
  std::string_view rest = name;
  bool first = true;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    // Only the first element is checked for a drive, so "x/C:" passes as an ordinary element.
    if (first && isDriveLetter(element)) return refuse("names a drive");
    first = false;
    if (element == "..") {
      // A ".." with nothing left to pop would climb above the target, as in "a/../../x".
      if (elements.empty()) return refuse("leads outside the target directory");
      elements.pop_back();
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }

  std::string path;
  for (const auto& element : elements) {
    if (!path.empty()) path += '/';
    path += element;
  }
  return path;
}

// Owned by ZipArchive through a pointer; each Entry's index points back into the reader's entry
// list, which still holds directory entries.
struct ZipArchive::State {
  struct Entry {
    std::size_t index;
    std::string path;  // clean, relative to the target
    std::string name;  // as recorded, for messages
  };
  std::unique_ptr<ZipReader> reader;
  std::vector<Entry> files;
  UnpackLimits limits;
};

namespace {

std::string sizeText(std::uint64_t bytes) {
  // Whole mebibytes read as MB, so 268435456 becomes "256 MB"; any other size is given exactly.
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(std::string bytes, UnpackLimits limits) {
  auto reader = openZipReader(std::move(bytes));
  if (!reader) return std::unexpected(reader.error());

  auto state = std::make_unique<State>();
  state->reader = std::move(*reader);
  state->limits = limits;
  const auto& entries = state->reader->entries();
  // Directory entries count toward maxEntries too.
  if (entries.size() > limits.maxEntries)
    return fail("archive holds more than " + std::to_string(limits.maxEntries) + " entries");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    auto path = safeEntryPath(name);
    // The name is checked before directories are skipped, so one unsafe directory name fails the
    // whole open.
    if (!path) return std::unexpected(path.error());
    if (entries[i].directory) continue;
    if (path->empty()) return fail("unsafe entry name " + support::quote(name) + ": names no file");
    state->files.push_back({i, std::move(*path), name});
  }
  // An archive without files would leave an empty project behind a success message.
  if (state->files.empty()) return fail("archive holds no files");
  return ZipArchive(std::move(state));
}

// Returns the number of files written. On failure, files finished earlier stay and only the
// current one is removed.
Result<int> ZipArchive::extractTo(const fs::path& target) const {
  if (auto made = makeDirectories(target); !made) return std::unexpected(made.error());
  int written = 0;
  std::uint64_t total = 0;
  const std::uint64_t maxTotal = state_->limits.maxTotalBytes;
  std::array<char, 64 * 1024> buffer;
  for (const State::Entry& entry : state_->files) {
    const fs::path path = target / entry.path;
    if (auto made = makeDirectories(path.parent_path()); !made) return std::unexpected(made.error());

    auto in = state_->reader->open(entry.index);
    if (!in) return wrap("open entry " + support::quote(entry.name), in.error());
    auto out = ProjectFile::create(path);
    if (!out) return std::unexpected(out.error());
    // Streamed in pieces, since an entry's size is whatever the archive
    // claims. A damaged entry shows only at its end (the checksum), so its
    // partial file is removed rather than left looking like a theme file.
    auto removePartial = [&] {
      std::error_code ignored;
      fs::remove(path, ignored);
    };
    auto readFailed = [&](const Error& why) {
      removePartial();
      return wrap("read entry " + support::quote(entry.name), why);
    };
    while (true) {
      auto n = (*in)->read(buffer);
      if (!n) return readFailed(n.error());
      if (*n == 0) break;
      // Comparing against the remaining room keeps total + n from overflowing. For example, with a
      // limit of 100, a total of 90 and n of 20, 20 > 10 stops the extraction.
      if (*n > maxTotal - total) {
        removePartial();
        return fail("archive unpacks to more than " + sizeText(maxTotal));
      }
      total += *n;
      if (auto ok = out->write({buffer.data(), *n}); !ok) {
        removePartial();
        return std::unexpected(ok.error());
      }
    }
    // Bytes that all read well can still fail here, and that failure removes the file too.
    if (auto closed = (*in)->close(); !closed) return readFailed(closed.error());
    if (auto closed = out->close(); !closed) {
      removePartial();
      return std::unexpected(closed.error());
    }
    ++written;
  }
  return written;
}

}  // namespace quorva::starter
