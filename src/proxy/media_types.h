#pragma once
// Media types by file extension, from the system's table (/etc/mime.types)
// with a built-in table of the common web types where the system has none.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorva::proxy {

class MediaTypes {
 public:
  // Reads `table` (lines of "type ext ext …", "#" comments). A missing or
  // unreadable table leaves only the built-in types.
  explicit MediaTypes(const std::filesystem::path& table = "/etc/mime.types");

  // The type for `fileName`'s extension (letters compared without regard to
  // case), or "application/octet-stream".
  std::string typeOf(std::string_view fileName) const;

 private:
  std::unordered_map<std::string, std::string> byExtension_;
};

}  // namespace quorva::proxy
