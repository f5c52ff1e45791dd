#pragma once
#include <cctype>
#include <string>

namespace quorva::starter {

// Library texts start upper-case ("Not a zip archive", "Could not resolve
// host"); ours do not. Acronyms ("URL using bad format") are left alone.
inline std::string lowerFirst(std::string text) {
  if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace quorva::starter
