#include "sync/record.h"

#include <fmt/format.h>

#include <cerrno>

#include "support/atomic_write.h"
#include "support/file_read.h"
#include "support/inside.h"
#include "support/json_input.h"
#include "support/make_directories.h"
#include "support/quote.h"
#include "support/sha256.h"

namespace quorva::sync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A record holds a few hundred short entries; anything far larger is not one.
constexpr std::size_t kMaxRecordBytes = 64u << 20;

// Store identifiers are UUIDs in practice, but they come from flags and
// project files: anything that could leave the folder or trouble a file
// system is escaped, and an overlong one is replaced by its digest.
std::string fileNameFor(std::string_view store) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : store) {
    const bool plain = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '_';
    if (plain) {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    }
  }
  if (name.empty() || name.size() > 128) name = "sha256-" + support::sha256Hex(store);
  return name + ".json";
}

bool isDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

fs::path recordPath(const fs::path& themeDir, std::string_view store) {
  return themeDir / ".quorva" / "sync" / fileNameFor(store);
}

std::string encodeRecord(const Record& record) {
  json files = json::object();
  for (const auto& [path, file] : record.files) {
    files[path] = {{"sha256", file.sha256}, {"size", file.size}, {"store_size", file.storeSize}};
  }
  // nlohmann::json keeps object members in a sorted map: the keys come out sorted.
  const json doc = {{"format", kRecordFormat}, {"store", record.store}, {"files", std::move(files)}};
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Result<Record> decodeRecord(std::string_view text) {
  auto doc = support::parseJSON(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return fail("not a JSON object");
  auto format = doc->find("format");
  if (format == doc->end() || !format->is_number_integer()) return fail("no format version");
  if (format->get<std::int64_t>() != kRecordFormat)
    return fail(fmt::format("format version {}, not {}", format->get<std::int64_t>(), kRecordFormat));
  auto store = doc->find("store");
  auto files = doc->find("files");
  if (store == doc->end() || !store->is_string()) return fail("no store");
  if (files == doc->end() || !files->is_object()) return fail("no files");
  Record record{.store = store->get<std::string>(), .files = {}};
  for (const auto& [path, entry] : files->items()) {
    auto member = [&](const char* key) { return entry.is_object() ? entry.find(key) : entry.end(); };
    auto digest = member("sha256");
    auto size = member("size");
    auto storeSize = member("store_size");
    if (!entry.is_object() || digest == entry.end() || !digest->is_string() || !isDigest(digest->get<std::string>()) ||
        size == entry.end() || !size->is_number_integer() || storeSize == entry.end() ||
        !storeSize->is_number_integer()) {
      return fail("a file entry is not complete");
    }
    record.files[path] = {digest->get<std::string>(), size->get<std::int64_t>(), storeSize->get<std::int64_t>()};
  }
  return record;
}

LoadedRecord loadRecord(const fs::path& themeDir, const std::string& store) {
  const fs::path path = recordPath(themeDir, store);
  LoadedRecord out;
  auto text = support::readRegularFile(path, kMaxRecordBytes);
  if (!text) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
      out.missing = true;
      return out;
    }
    out.whyIgnored = text.error().message;
    return out;
  }
  auto record = decodeRecord(*text);
  if (!record) {
    out.whyIgnored = record.error().message;
    return out;
  }
  if (record->store != store) {
    out.whyIgnored = "it belongs to another store";
    return out;
  }
  out.record = std::move(*record);
  return out;
}

Result<> saveRecord(const fs::path& themeDir, const Record& record) {
  const fs::path path = recordPath(themeDir, record.store);
  // A cloned theme may bring .quorva as a link to anywhere: never write through it.
  auto inside = support::staysInside(themeDir, path);
  if (!inside) return std::unexpected(inside.error());
  if (!*inside) return fail(fmt::format("{} leads outside the theme directory", support::quote(path.string())));
  // Only the record's own directories are made: a theme directory removed or
  // moved away while theme dev runs must not come back holding a record.
  std::error_code ec;
  if (!fs::is_directory(themeDir, ec)) {
    return fail(fmt::format("theme directory {} no longer exists", support::quote(themeDir.string())),
                ErrorKind::notFound);
  }
  if (auto made = support::makeDirectories(path.parent_path(), fs::perms(0755), support::Umask::apply); !made) return made;
  return support::writeFileAtomic(path, encodeRecord(record), fs::perms(0644), support::ExistingMode::keep,
                                  support::NewFileMode::umasked, support::SyncToDisk::no);
}

}  // namespace quorva::sync
