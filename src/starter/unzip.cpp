#include "starter/unzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <cctype>
#include <vector>

#include "starter/lower_first.h"
#include "starter/project_files.h"
#include "support/quote.h"

namespace quorva::starter {

namespace fs = std::filesystem;

namespace {

std::string zipErrorText(zip_error_t* error) { return lowerFirst(zip_error_strerror(error)); }

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zipErrorText(&error);
  zip_error_fini(&error);
  return text;
}

bool isDriveLetter(std::string_view element) {
  return element.size() >= 2 && element[1] == ':' && std::isalpha(static_cast<unsigned char>(element[0]));
}

struct Entry {
  zip_uint64_t index;
  std::string path;  // clean, relative to the target
  std::string name;  // as recorded, for messages
};

// The directory flag of a DOS-style attribute byte.
constexpr zip_uint32_t kDosDirectory = 0x10;

bool isDirectoryEntry(zip_t* zip, zip_uint64_t index, const std::string& name) {
  if (!name.empty() && name.back() == '/') return true;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0) return false;
  switch (opsys) {
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_OS_X:
      return S_ISDIR(attributes >> 16);
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT:
      return (attributes & kDosDirectory) != 0;
    default:
      return false;
  }
}

}  // namespace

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
    if (first && isDriveLetter(element)) return refuse("names a drive");
    first = false;
    if (element == "..") {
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

struct ZipArchive::State {
  std::string bytes;  // the archive reads from this buffer for its whole life
  zip_t* zip = nullptr;
  std::vector<Entry> files;

  ~State() {
    if (zip) zip_discard(zip);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(std::string bytes) {
  auto state = std::make_unique<State>();
  state->bytes = std::move(bytes);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error);
  if (!source) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  // No ZIP_CHECKCONS: it refuses valid archives written as a stream (zip's own
  // streaming mode among them), which is how servers zip on the fly. Damaged
  // entries still fail when read, by their checksum.
  state->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!state->zip) {
    zip_source_free(source);
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(state->zip, 0);
  if (count < 0) return fail(zipErrorText(zip_get_error(state->zip)));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = zip_get_name(state->zip, i, ZIP_FL_ENC_GUESS);
    if (!rawName) return fail(zipErrorText(zip_get_error(state->zip)));
    const std::string name = rawName;
    auto path = safeEntryPath(name);
    if (!path) return std::unexpected(path.error());
    if (isDirectoryEntry(state->zip, i, name)) continue;
    if (path->empty()) return fail("unsafe entry name " + support::quote(name) + ": names no file");
    state->files.push_back({i, std::move(*path), name});
  }
  // An archive without files would leave an empty project behind a success message.
  if (state->files.empty()) return fail("archive holds no files");
  return ZipArchive(std::move(state));
}

Result<int> ZipArchive::extractTo(const fs::path& target) const {
  if (auto made = makeDirectories(target); !made) return std::unexpected(made.error());
  int written = 0;
  std::array<char, 64 * 1024> buffer;
  for (const Entry& entry : state_->files) {
    const fs::path path = target / entry.path;
    if (auto made = makeDirectories(path.parent_path()); !made) return std::unexpected(made.error());

    zip_file_t* in = zip_fopen_index(state_->zip, entry.index, 0);
    if (!in) return fail("open entry " + support::quote(entry.name) + ": " + zipErrorText(zip_get_error(state_->zip)));
    auto out = ProjectFile::create(path);
    if (!out) {
      zip_fclose(in);
      return std::unexpected(out.error());
    }
    // Streamed in pieces, since an entry's size is whatever the archive
    // claims. A damaged entry shows only at its end (the checksum), so its
    // partial file is removed rather than left looking like a theme file.
    auto readFailed = [&](const std::string& why) {
      std::error_code ignored;
      fs::remove(path, ignored);
      return fail("read entry " + support::quote(entry.name) + ": " + why);
    };
    while (true) {
      const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
      if (n < 0) {
        std::string text = zipErrorText(zip_file_get_error(in));
        zip_fclose(in);
        return readFailed(text);
      }
      if (n == 0) break;
      if (auto ok = out->write({buffer.data(), static_cast<std::size_t>(n)}); !ok) {
        zip_fclose(in);
        return std::unexpected(ok.error());
      }
    }
    if (const int rc = zip_fclose(in); rc != 0) return readFailed(zipErrorText(rc));
    if (auto closed = out->close(); !closed) return std::unexpected(closed.error());
    ++written;
  }
  return written;
}

}  // namespace quorva::starter
