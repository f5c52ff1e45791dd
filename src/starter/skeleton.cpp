#include "starter/skeleton.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "api/transport.h"
#include "starter/project_files.h"
#include "starter/scaffold.h"
#include "starter/unzip.h"
#include "support/atomic_write.h"
#include "support/file_read.h"
#include "support/json_input.h"
#include "support/json_output.h"

namespace quorva::starter {

namespace fs = std::filesystem;

namespace {

// A starter theme is a few hundred kilobytes; anything near this is not one,
// and holding it in memory would only hurt.
constexpr std::size_t kMaxArchiveBytes = 256u << 20;

Result<std::string> fetchArchive(const std::string& url, std::chrono::milliseconds timeout,
                                 const api::RateLimitWaits& waits, const api::Network& network) {
  api::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"Accept", "*/*"}};
  request.maxBodyBytes = kMaxArchiveBytes;
  const auto transport = api::newTransport(timeout, network);
  api::HttpOutcome answer = api::RateLimitedTransport(*transport, waits).send(request);

  auto reason = [&] {
    if (answer.bodyTooLarge) return "response larger than " + std::to_string(kMaxArchiveBytes >> 20) + " MB";
    return answer.error.message;
  };
  // No status means no response at all; once the headers arrived, a failure
  // belongs to the body, which only matters for a successful status.
  if (answer.stage == api::Stage::build || answer.stage == api::Stage::request)
    return fail("request failed: " + reason());
  if (answer.status != 200) return fail("server returned " + std::to_string(answer.status));
  if (answer.stage == api::Stage::read) return fail("read response: " + reason());
  return std::move(answer.body);
}

bool pathExists(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Best effort by design: a theme.json that is missing, not a regular file, too
// large or not an object (nested too deep to handle counts as not JSON) is left
// exactly as the archive had it. The named copy replaces it only once whole,
// so a failed write (a full disk) leaves the archive's; that failure is the
// error returned.
Result<> nameTheme(const fs::path& target, const std::string& themeName) {
  const fs::path manifestPath = target / "theme.json";
  struct stat st;
  if (::lstat(manifestPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (static_cast<std::uintmax_t>(st.st_size) > support::kMaxThemeJSONBytes) return {};
  auto text = support::readFile(manifestPath);
  if (!text) return {};
  auto parsed = support::parseJSON(*text);
  if (!parsed || !parsed->is_object()) return {};
  nlohmann::json& manifest = *parsed;
  manifest["name"] = themeName;
  std::string encoded;
  try {
    // nlohmann::json keeps its keys sorted, so the copy lists them in ascending order.
    encoded = support::toIndentedJSON(nlohmann::ordered_json(manifest));
  } catch (const std::exception&) {
    return {};
  }
  return support::writeFileAtomic(manifestPath, encoded, fs::perms(0644), support::ExistingMode::keep,
                                  support::NewFileMode::umasked);
}

void addProjectTemplate(const fs::path& target) {
  const fs::path path = target / "quorva.toml";
  if (pathExists(path)) return;
  (void)writeProjectFile(path, projectTemplate());
}

std::string skeletonURL(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(kSkeletonPath);
}

}  // namespace

Result<int> installSkeleton(std::string archive, const fs::path& target, const std::string& themeName,
                            UnpackLimits limits, const Warn& warn) {
  auto zip = ZipArchive::open(std::move(archive), limits);
  if (!zip) return wrap("invalid zip", zip.error());
  auto count = zip->extractTo(target);
  if (!count) return count;
  if (auto named = nameTheme(target, themeName); !named && warn) {
    warn("could not name the theme in theme.json (" + named.error().message + "); it keeps the archive's name");
  }
  addProjectTemplate(target);
  return count;
}

Result<int> downloadAndExtractSkeleton(const std::string& apiBaseURL, const fs::path& target,
                                       const std::string& themeName, std::chrono::milliseconds timeout,
                                       UnpackLimits limits, const Warn& warn, const api::RateLimitWaits& waits,
                                       const api::Network& network) {
  auto archive = fetchArchive(skeletonURL(apiBaseURL), timeout, waits, network);
  if (!archive) return std::unexpected(archive.error());
  return installSkeleton(std::move(*archive), target, themeName, limits, warn);
}

}  // namespace quorva::starter
