#pragma once
#include <string>

namespace quorva::watcher {

// What a theme file is, by its extension: a stylesheet can be swapped in
// place in the browser, everything else needs a reload.
enum class FileKind { css, js, json, liquid, asset };

// What happened to the file, once the changes of a quiet period are folded.
enum class Operation { create, write, remove };

// One change of one theme file.
struct Event {
  std::string RelPath;  // relative to the theme directory, "/"-separated
  std::string AbsPath;  // the watched directory's path joined with the entry name
  FileKind Kind;
  Operation Op;

  bool operator==(const Event&) const = default;
};

}  // namespace quorva::watcher
