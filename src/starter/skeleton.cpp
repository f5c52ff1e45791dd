#include "starter/skeleton.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "starter/lower_first.h"
#include "starter/project_files.h"
#include "starter/scaffold.h"
#include "starter/unzip.h"
#include "support/file_read.h"
#include "support/json_input.h"
#include "support/json_output.h"

namespace quorva::starter {

namespace fs = std::filesystem;

namespace {

// A starter theme is a few hundred kilobytes; anything near this is not one,
// and holding it in memory would only hurt.
constexpr std::size_t kMaxArchiveBytes = 256u << 20;

struct Download {
  std::string body;
  bool tooLarge = false;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* userdata) noexcept {
  auto* download = static_cast<Download*>(userdata);
  const std::size_t n = size * count;
  if (download->body.size() + n > kMaxArchiveBytes) {
    download->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  try {
    download->body.append(data, n);
  } catch (...) {
    return 0;  // no exception may cross libcurl's C frames
  }
  return n;
}

class EasyHandle {
 public:
  EasyHandle() : handle_(curl_easy_init()) {}
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  ~EasyHandle() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

Result<std::string> fetchArchive(const std::string& url, std::chrono::seconds timeout) {
  EasyHandle easy;
  if (!easy.get()) return fail("request failed: could not start the HTTP client");
  CURL* h = easy.get();

  Download download;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Only web protocols, also after a redirect: the base URL comes from a
  // settings file or the environment, and a file:// or other scheme is no platform.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer.data());

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

  auto reason = [&]() -> std::string {
    if (download.tooLarge) return "response larger than " + std::to_string(kMaxArchiveBytes >> 20) + " MB";
    if (errorBuffer[0] != '\0') return lowerFirst(errorBuffer.data());
    return lowerFirst(curl_easy_strerror(code));
  };

  // No status means no response at all; once the headers arrived, a failure
  // belongs to the body, which only matters for a successful status.
  if (status == 0) return fail("request failed: " + reason());
  if (status != 200) return fail("server returned " + std::to_string(status));
  if (code != CURLE_OK) return fail("read response: " + reason());
  return std::move(download.body);
}

bool pathExists(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Best effort by design: a theme.json that is missing or not an object (nested
// too deep to handle counts as not JSON) is left exactly as the archive had it.
void nameTheme(const fs::path& target, const std::string& themeName) {
  const fs::path manifestPath = target / "theme.json";
  auto text = support::readFile(manifestPath);
  if (!text) return;
  auto parsed = support::parseJSON(*text);
  if (!parsed || !parsed->is_object()) return;
  nlohmann::json& manifest = *parsed;
  manifest["name"] = themeName;
  std::string encoded;
  try {
    // nlohmann::json keeps its keys sorted, so the copy lists them in ascending order.
    encoded = support::toIndentedJSON(nlohmann::ordered_json(manifest));
  } catch (const std::exception&) {
    return;
  }
  (void)writeProjectFile(manifestPath, encoded);
}

void addProjectTemplate(const fs::path& target) {
  const fs::path path = target / "quorva.toml";
  if (pathExists(path)) return;
  (void)writeProjectFile(path, kProjectTemplate);
}

std::string skeletonURL(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(kSkeletonPath);
}

}  // namespace

Result<int> installSkeleton(std::string archive, const fs::path& target, const std::string& themeName) {
  auto zip = ZipArchive::open(std::move(archive));
  if (!zip) return wrap("invalid zip", zip.error());
  auto count = zip->extractTo(target);
  if (!count) return count;
  nameTheme(target, themeName);
  addProjectTemplate(target);
  return count;
}

Result<int> downloadAndExtractSkeleton(const std::string& apiBaseURL, const fs::path& target,
                                       const std::string& themeName, std::chrono::seconds timeout) {
  auto archive = fetchArchive(skeletonURL(apiBaseURL), timeout);
  if (!archive) return std::unexpected(archive.error());
  return installSkeleton(std::move(*archive), target, themeName);
}

}  // namespace quorva::starter
