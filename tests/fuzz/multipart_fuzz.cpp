// The body of a file upload: the input cut at NUL bytes is the theme path,
// the local file name and the content. A plain reading of the body by the
// multipart rules must give back the path and the content, and the file
// name's header must stay one header.

#include <algorithm>
#include <optional>

#include "api/multipart.h"
#include "fuzz_target.h"
#include "fuzz_limits.h"

namespace {

constexpr std::string_view kBoundary = "5f0c2e9a41b7d3886c1e0fa9b2d47e3c5a80f1d26b9e4c7a3d05e8f12b6c";

struct Part {
  std::string headers;
  std::string data;
};

// The parts between the boundary lines; nothing when the body is not well formed.
std::optional<std::vector<Part>> readParts(std::string_view body) {
  const std::string first = "--" + std::string(kBoundary) + "\r\n";
  const std::string between = "\r\n--" + std::string(kBoundary);
  if (!body.starts_with(first)) return std::nullopt;
  body.remove_prefix(first.size());
  std::vector<Part> parts;
  while (true) {
    const auto end = body.find(between);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view part = body.substr(0, end);
    const auto blank = part.find("\r\n\r\n");
    if (blank == std::string_view::npos) return std::nullopt;
    parts.push_back({std::string(part.substr(0, blank + 2)), std::string(part.substr(blank + 4))});
    body.remove_prefix(end + between.size());
    if (body == "--\r\n") return parts;
    if (!body.starts_with("\r\n")) return std::nullopt;
    body.remove_prefix(2);
  }
}

// The file name as its header carries it, escapes undone.
std::optional<std::string> headerFileName(std::string_view headers) {
  constexpr std::string_view kStart = "Content-Disposition: form-data; name=\"file\"; filename=\"";
  if (!headers.starts_with(kStart)) return std::nullopt;
  headers.remove_prefix(kStart.size());
  std::string name;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const char c = headers[i];
    if (c == '\r' || c == '\n') return std::nullopt;
    if (c == '\\' && i + 1 < headers.size()) {
      name += headers[++i];
    } else if (c == '"') {
      if (headers.substr(i + 1) != "\r\nContent-Type: application/octet-stream\r\n") return std::nullopt;
      return name;
    } else {
      name += c;
    }
  }
  return std::nullopt;
}

std::string percentLineBreaks(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto fields = quorva::fuzz::splitOnNul(quorva::fuzz::asText(data, size));
  fields.resize(std::max<std::size_t>(fields.size(), 3));
  const std::string& path = fields[0];
  const std::string& fileName = fields[1];
  std::string content = fields[2];
  for (std::size_t i = 3; i < fields.size(); ++i) content += '\0' + fields[i];
  // The client's boundary is random and long; a part holding it is the one thing the format cannot carry.
  if (path.find(kBoundary) != std::string::npos || content.find(kBoundary) != std::string::npos) return 0;

  const std::string body = quorva::api::uploadBody(kBoundary, path, fileName, content);
  const auto parts = readParts(body);
  FUZZ_CHECK(parts.has_value(), body.substr(0, 400));
  FUZZ_CHECK(parts->size() == 2, body.substr(0, 400));
  FUZZ_CHECK((*parts)[0].headers == "Content-Disposition: form-data; name=\"path\"\r\n", (*parts)[0].headers);
  FUZZ_CHECK((*parts)[0].data == path, path);
  FUZZ_CHECK((*parts)[1].data == content, content.substr(0, 400));
  const auto name = headerFileName((*parts)[1].headers);
  FUZZ_CHECK(name.has_value(), (*parts)[1].headers);
  FUZZ_CHECK(*name == percentLineBreaks(fileName), *name);
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  const std::string nul(1, '\0');
  return {
      longPath() + nul + "a.liquid" + nul + repeated("x", kLongLineBytes),
      "a" + nul + repeated("\"\\\r\n", kLongLineBytes) + nul + "b",
      nested("\r\n--", "--\r\n") + nul + "f" + nul + nested("\r\n--", "--\r\n"),
      bad + nul + bad + nul + bad,
      "p" + nul + "n" + nul + repeated(std::string("\r\n\r\n") + nul, kLongLineBytes),
  };
}
