#pragma once
#include <string>

namespace quorva::watcher {

// One change of one theme file.
struct Event {
  std::string RelPath;  // relative to the theme directory, "/"-separated
  std::string AbsPath;  // the watched directory's path joined with the entry name
  std::string Type;     // "css", "js", "json", "liquid" or "asset"
  std::string Op;       // "create", "write" or "remove"

  bool operator==(const Event&) const = default;
};

}  // namespace quorva::watcher
