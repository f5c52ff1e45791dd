#pragma once
// Builds ZIP archives in memory for tests, including ones no honest tool
// would write: names that climb out of the target, absolute names, entries
// recorded as symbolic links.

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorva::test {

struct ZipItem {
  enum class Kind { file, directory, symlink };
  std::string name;
  std::string content;  // for a symlink: the link's target
  Kind kind = Kind::file;
  bool stored = false;  // no compression, so tests can find and corrupt the bytes
};

inline ZipItem zipFile(std::string name, std::string content) { return {std::move(name), std::move(content)}; }
inline ZipItem zipDir(std::string name) { return {std::move(name), "", ZipItem::Kind::directory}; }
inline ZipItem zipSymlink(std::string name, std::string target) {
  return {std::move(name), std::move(target), ZipItem::Kind::symlink};
}

inline std::string buildZip(const std::vector<ZipItem>& items) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) throw std::runtime_error("zip_source_buffer_create failed");
  zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error(std::string("zip_open_from_source: ") + zip_error_strerror(&error));
  zip_source_keep(target);  // read back after zip_close
  // A refusal leaves nothing allocated behind, so fuzzing under LeakSanitizer can build archives too.
  auto refuse = [&](const std::string& why) {
    std::string message = why + ": " + zip_strerror(zip);
    zip_discard(zip);
    zip_source_free(target);
    throw std::runtime_error(message);
  };

  for (const auto& item : items) {
    zip_int64_t index;
    if (item.kind == ZipItem::Kind::directory) {
      index = zip_dir_add(zip, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* data = zip_source_buffer(zip, item.content.data(), item.content.size(), 0);
      index = zip_file_add(zip, item.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) refuse("cannot add " + item.name);
    if (item.stored) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (item.kind == ZipItem::Kind::symlink) {
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  if (zip_close(zip) != 0) refuse("zip_close");

  std::string bytes;
  if (zip_source_open(target) != 0) {
    zip_source_free(target);
    throw std::runtime_error("zip_source_open failed");
  }
  char buffer[8192];
  zip_int64_t n;
  while ((n = zip_source_read(target, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  zip_source_close(target);
  zip_source_free(target);
  return bytes;
}

}  // namespace quorva::test
