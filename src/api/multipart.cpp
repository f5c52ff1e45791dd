/*
 * Builds the body of a theme file upload as one string: a "path" form field holding the
 * theme-relative path, then a "file" part carrying the raw bytes. A local helper escapes the file
 * name so it stays inside its quoted header value.
 */
#include "api/multipart.h"

namespace quorva::api {
namespace {

// Quotes and backslashes get a backslash before them, and CR and LF become "%0D" and "%0A", so the
// name a\r\nb goes out as a%0D%0Ab.
std::string quotedFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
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

std::string uploadBody(std::string_view boundary, std::string_view path, std::string_view fileName,
                       std::string_view content) {
  std::string body;
  body.reserve(content.size() + path.size() + fileName.size() + 4 * boundary.size() + 256);
  body.append("--").append(boundary).append("\r\n");
  body += "Content-Disposition: form-data; name=\"path\"\r\n\r\n";
  body += path;
  body.append("\r\n--").append(boundary).append("\r\n");
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + quotedFileName(fileName) + "\"\r\n";
  body += "Content-Type: application/octet-stream\r\n\r\n";
  body += content;
  body.append("\r\n--").append(boundary).append("--\r\n");
  return body;
}

}  // namespace quorva::api
