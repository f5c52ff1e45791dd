// starter::ZipReader on libzip, inside the on-demand library.

#include <sys/stat.h>
#include <zip.h>

#include "ondemand/implementations.h"
#include "starter/zip_reader.h"
#include "support/text.h"

namespace quorva::ondemand {

using support::lowerFirst;
using starter::ZipEntry;

namespace {

// The message belongs to `error`, so it is copied into the returned string before the caller
// finalizes `error`.
std::string zipErrorText(zip_error_t* error) { return lowerFirst(zip_error_strerror(error)); }

// Turns a bare libzip code, such as the one zip_fclose returns, into text through a temporary
// error that is freed before returning.
std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zipErrorText(&error);
  zip_error_fini(&error);
  return text;
}

// The directory flag of a DOS-style attribute byte.
constexpr zip_uint32_t kDosDirectory = 0x10;

// A name ending in '/' settles it first; otherwise the external attributes are read, and what they
// mean depends on the system that wrote the entry. Unix keeps the mode in the high 16 bits:
// 0x41ED0000 >> 16 is 040755, a directory. DOS-style systems set 0x10. Unknown systems and
// unreadable attributes count as files.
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

// Owns one open entry; close() nulls file_, so the destructor closes only an entry that close()
// has not.
class LibzipEntryReader final : public starter::ZipEntryReader {
 public:
  explicit LibzipEntryReader(zip_file_t* file) : file_(file) {}
  ~LibzipEntryReader() override {
    if (file_) zip_fclose(file_);
  }

  // A negative count is a read failure, and its text comes from the entry's own error.
  Result<std::size_t> read(std::span<char> buffer) override {
    const zip_int64_t n = zip_fread(file_, buffer.data(), buffer.size());
    if (n < 0) return fail(zipErrorText(zip_file_get_error(file_)));
    return static_cast<std::size_t>(n);
  }

  // file_ is cleared whatever rc says, so a failed close is never retried by the destructor.
  Result<> close() override {
    const int rc = zip_fclose(file_);
    file_ = nullptr;
    if (rc != 0) return fail(zipErrorText(rc));
    return {};
  }

 private:
  zip_file_t* file_;
};

class LibzipReader final : public starter::ZipReader {
 public:
  ~LibzipReader() override {
    if (zip_) zip_discard(zip_);
  }

  // bytes_ is filled before the source is made, because the source reads from that buffer in
  // place; freep 0 leaves the buffer owned by the reader.
  static Result<std::unique_ptr<starter::ZipReader>> open(std::string bytes) {
    auto reader = std::make_unique<LibzipReader>();
    reader->bytes_ = std::move(bytes);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(reader->bytes_.data(), reader->bytes_.size(), 0, &error);
    if (!source) {
      std::string text = zipErrorText(&error);
      zip_error_fini(&error);
      return fail(std::move(text));
    }
    // No ZIP_CHECKCONS: it refuses valid archives written as a stream (zip's own
    // streaming mode among them), which is how servers zip on the fly. Damaged
    // entries still fail when read, by their checksum.
    reader->zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    // Only on failure does the source still belong to this code; once opened, the archive owns it
    // and zip_discard in the destructor frees both.
    if (!reader->zip_) {
      zip_source_free(source);
      std::string text = zipErrorText(&error);
      zip_error_fini(&error);
      return fail(std::move(text));
    }
    zip_error_fini(&error);

    // Names and directory flags are read once here, so entries() never calls libzip. Any
    // unreadable name fails the whole open, and the destructor discards the archive.
    const zip_int64_t count = zip_get_num_entries(reader->zip_, 0);
    if (count < 0) return fail(zipErrorText(zip_get_error(reader->zip_)));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
      const char* name = zip_get_name(reader->zip_, i, ZIP_FL_ENC_GUESS);
      if (!name) return fail(zipErrorText(zip_get_error(reader->zip_)));
      reader->entries_.push_back({name, isDirectoryEntry(reader->zip_, i, name)});
    }
    return std::unique_ptr<starter::ZipReader>(std::move(reader));
  }

  const std::vector<ZipEntry>& entries() const override { return entries_; }

  // `index` is a position in entries(), which lists libzip's indices 0 to count-1 in order.
  Result<std::unique_ptr<starter::ZipEntryReader>> open(std::size_t index) const override {
    zip_file_t* file = zip_fopen_index(zip_, index, 0);
    if (!file) return fail(zipErrorText(zip_get_error(zip_)));
    return std::make_unique<LibzipEntryReader>(file);
  }

 private:
  std::string bytes_;  // the archive reads from this buffer for its whole life
  zip_t* zip_ = nullptr;
  std::vector<ZipEntry> entries_;
};

}  // namespace

Result<std::unique_ptr<starter::ZipReader>> openLibzipReader(std::string bytes) {
  return LibzipReader::open(std::move(bytes));
}

}  // namespace quorva::ondemand
