#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <system_error>
#include <ostream>

#include "api/client.h"
#include "api/records_json.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/sync_record_notice.h"
#include "cmd/theme_dir.h"
#include "ignore/ignore.h"
#include "ignore/theme_files.h"
#include "starter/project_files.h"
#include "sync/ledger.h"
#include "sync/plan.h"
#include "support/atomic_write.h"
#include "support/inside.h"
#include "support/bytes.h"
#include "support/file_read.h"
#include "support/json_input.h"
#include "support/json_output.h"
#include "support/quote.h"
#include "support/sha256.h"
#include "support/table.h"
#include "support/text.h"

namespace quorva::cmd {

namespace fs = std::filesystem;

namespace {

struct ThemePushOptions {
  std::string dir;
  bool json = false;
  bool onlyChanged = false;
  bool dryRun = false;
  bool safe = false;
};

struct ThemePullOptions {
  std::string dir;
  bool dryRun = false;
  bool safe = false;
};

// The "name" of theme.json, member names compared without regard to case and
// the last match winning, as the platform's own readers take it; empty when
// the file is missing, not an object, or its name is not a text.
std::string themeJSONName(const fs::path& dir) {
  // Regular files of sane size only: a FIFO in its place must not hang the push.
  auto content = support::readRegularFile(dir / "theme.json", support::kMaxThemeJSONBytes);
  // Parsed in document order, which support::parseJSON does not keep; the
  // depth bound applies all the same.
  if (!content || !support::checkJSONDepth(*content)) return "";
  auto doc = nlohmann::ordered_json::parse(*content, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return "";
  std::string name;
  for (const auto& [key, value] : doc.items()) {
    if (!support::equalsIgnoreCase(key, "name")) continue;
    if (value.is_null()) continue;
    if (!value.is_string()) return "";
    name = value.get<std::string>();
  }
  return name;
}

// Gives the store's live theme the name of theme.json; silent whatever fails,
// since the files are already pushed.
void renameLiveTheme(Context& ctx, const fs::path& dir, const std::string& store, const api::Client& client) {
  const std::string wanted = themeJSONName(dir);
  if (wanted.empty()) return;
  auto themes = client.ListStoreThemes(store);
  if (!themes) return;
  for (const auto& theme : themes->Themes) {
    if (theme.Role != "live" || theme.Name == wanted) continue;
    if (client.RenameStoreTheme(store, theme.ID, wanted)) ctx.out << "✓ Theme renamed to " << support::quote(wanted) << "\n";
    return;
  }
}

enum class Digest { no, yes };

// The collected files as the record compares them, with their digests when
// there is a record to compare with. A file that cannot be read gets no
// digest, so it counts as changed and its upload reports why.
std::vector<sync::LocalFile> localFiles(const std::vector<ignore::LocalThemeFile>& files, Digest digest) {
  std::vector<sync::LocalFile> out;
  out.reserve(files.size());
  for (const auto& file : files) {
    std::string sha;
    if (digest == Digest::yes) {
      if (auto content = support::readFile(file.path)) sha = support::sha256Hex(*content);
    }
    out.push_back({file.relPath, std::move(sha)});
  }
  return out;
}

void printPushPlan(Context& ctx, const std::vector<sync::PushStep>& steps, const sync::StoreListing& listing) {
  std::size_t uploads = 0;
  std::set<std::string_view> local;
  for (const auto& step : steps) {
    local.insert(step.path);
    if (step.upload) ++uploads;
    ctx.out << (step.upload ? "  upload " : "  leave ") << support::terminalText(step.path) << " ("
            << sync::reasonText(step.reason) << ")\n";
  }
  std::size_t storeOnly = 0;
  for (const auto& [path, size] : listing) {
    if (local.contains(path)) continue;
    ++storeOnly;
    ctx.out << "  leave " << support::terminalText(path) << " (only on the store)\n";
  }
  ctx.out << fmt::format("Dry run: {} to upload, {} left alone; nothing was sent.\n", uploads,
                         steps.size() - uploads + storeOnly);
}

Result<> themePushRun(Context& ctx, const ThemePushOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  const fs::path dir = themeDirectory(ctx.cwd, opts.dir);
  const ignore::Matcher matcher = ignore::Load(dir);

  auto collected = ignore::collectThemeFiles(dir, matcher, outsideLinkWarner(ctx.err));
  if (collected.error) return wrap("scan files", *collected.error);
  const auto& files = collected.files;
  if (files.empty()) return fail(fmt::format("no theme files found in {}", dir.string()));

  const bool asked = opts.onlyChanged || opts.dryRun || opts.safe;
  const std::optional<sync::Record> record = loadSyncRecord(
      dir, *store, asked ? NoteMissing::yes : NoteMissing::no, [&ctx](const std::string& line) { ctx.err << line << "\n"; });
  // Without a record there is nothing to compare the listing with, and a
  // plain push sends everything: it lists only when a record or a flag needs it.
  // The listing (and the loading of the HTTP stack with it) runs while the
  // local files are hashed; the thread prints nothing.
  std::future<Result<api::FileListResponse>> listed;
  if (record || opts.onlyChanged || opts.dryRun) {
    auto list = [&] { return session.client.ListFiles(*store); };
    try {
      listed = std::async(std::launch::async, list);
    } catch (const std::system_error&) {
      listed = std::async(std::launch::deferred, list);  // no thread to be had: in turn, then
    }
  }
  std::vector<sync::LocalFile> local = localFiles(files, record ? Digest::yes : Digest::no);
  std::optional<sync::StoreListing> listing;
  if (listed.valid()) {
    auto list = listed.get();
    if (!list) return wrap("list store files", list.error());
    listing = storeListing(*list);
  }
  const std::vector<sync::PushStep> steps =
      sync::planPush(local, listing, record, opts.onlyChanged ? sync::OnlyChanged::yes : sync::OnlyChanged::no);

  std::size_t overwriting = 0;
  for (const auto& step : steps) {
    if (!step.overwritesStoreWork) continue;
    ++overwriting;
    ctx.err << storeWorkWarning(step.path) << "\n";
  }
  if (opts.safe && overwriting > 0) {
    return fail(fmt::format("{} files changed on the store since your last sync; nothing was pushed (--safe)",
                            overwriting));
  }
  if (opts.dryRun) {
    printPushPlan(ctx, steps, listing ? *listing : sync::StoreListing{});
    return {};
  }

  sync::Ledger ledger(dir, record ? *record : sync::Record{.store = *store, .files = {}});
  if (listing) ledger.retain([&](const std::string& path) { return listing->contains(path); });
  std::vector<std::size_t> sending;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (steps[i].upload) sending.push_back(i);
  }
  const std::size_t total = sending.size();
  const std::size_t unchanged = files.size() - total;
  std::size_t failed = 0;
  if (total > 0) {
    ctx.out << "Pushing " << total << " files to dev store...\n";
    for (std::size_t n = 0; n < total; ++n) {
      const auto& file = files[sending[n]];
      if (auto sent = sync::uploadRecorded(session.client, *store, file.relPath, file.path, &ledger); !sent) {
        ctx.out << "  ✗ " << support::terminalText(file.relPath) << ": " << sent.error().message << "\n";
        ++failed;
      } else {
        ctx.out << "  [" << n + 1 << "/" << total << "] " << support::terminalText(file.relPath) << " ✓\n";
      }
      ctx.out.flush();  // progress shows as it happens
    }
    (void)session.client.InvalidateCache(*store);
  }
  // Before any outcome is reported: a push that failed in part still records
  // the files that arrived.
  saveSyncRecord(ledger, ctx.err);

  if (opts.json) {
    if (opts.onlyChanged) {
      ctx.out << fmt::format("{{\"files\":{},\"unchanged\":{},\"errors\":{},\"success\":{}}}\n", total, unchanged,
                             failed, failed == 0);
    } else {
      ctx.out << fmt::format("{{\"files\":{},\"errors\":{},\"success\":{}}}\n", total, failed, failed == 0);
    }
    ctx.out.flush();
    if (failed > 0) return silentExit(1);
    return {};
  }
  if (failed > 0) return fail(fmt::format("{} files failed to upload", failed));
  if (total == 0) {
    ctx.out << "✓ Nothing to push: " << unchanged << " files unchanged.\n";
  } else if (opts.onlyChanged) {
    ctx.out << "✓ All " << total << " files pushed, " << unchanged << " unchanged. Cache invalidated.\n";
  } else {
    ctx.out << "✓ All " << total << " files pushed. Cache invalidated.\n";
  }
  renameLiveTheme(ctx, dir, *store, session.client);
  return {};
}

// Where a remote path lands below `target`, or why it may not be written:
// the store's paths are theme-relative, so one that is absolute or climbs
// out with ".." is refused rather than written anywhere.
Result<fs::path> pullDestination(const fs::path& target, const std::string& remote) {
  if (remote.starts_with('/')) return fail("path is outside the target directory");
  if (remote.find('\0') != std::string::npos) return fail("path holds a NUL byte");
  // A file name with a line break or an escape sequence would follow the user
  // into every listing and shell; no theme needs one.
  if (std::ranges::any_of(remote, [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
    return fail("path holds control characters");
  std::vector<std::string_view> kept;
  std::string_view rest = remote;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    if (element == "..") {
      if (kept.empty()) return fail("path is outside the target directory");
      kept.pop_back();
    } else if (!element.empty() && element != ".") {
      kept.push_back(element);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (kept.empty()) return fail("path names no file");
  fs::path out = target;
  for (std::string_view element : kept) out /= std::string(element);
  return out;
}

// The digest of the local file a pull would replace, by listed path; files
// that do not exist, or are not regular files, are left out.
std::map<std::string, std::string> digestPullTargets(const fs::path& target, const std::vector<api::ThemeFile>& files) {
  std::map<std::string, std::string> out;
  for (const auto& file : files) {
    auto destination = pullDestination(target, file.Path);
    if (!destination) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(*destination, ec))) continue;
    if (auto content = support::readFile(*destination)) out[file.Path] = support::sha256Hex(*content);
  }
  return out;
}

Result<> themePullRun(Context& ctx, const ThemePullOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  auto list = session.client.ListFiles(*store);
  if (!list) return std::unexpected(list.error());
  const auto& files = list->Files;
  if (files.empty()) {
    ctx.out << "No theme files on dev store.\n";
    return {};
  }

  const fs::path target = themeDirectory(ctx.cwd, opts.dir);
  const std::optional<sync::Record> record =
      loadSyncRecord(target, *store, opts.dryRun || opts.safe ? NoteMissing::yes : NoteMissing::no,
                     [&ctx](const std::string& line) { ctx.err << line << "\n"; });
  std::vector<sync::ListedFile> listed;
  listed.reserve(files.size());
  for (const auto& file : files) listed.push_back({file.Path, file.Size});
  const bool compare = record || opts.dryRun;
  const std::vector<sync::PullStep> steps =
      compare ? sync::planPull(listed, digestPullTargets(target, files), record) : std::vector<sync::PullStep>{};
  std::size_t overwriting = 0;
  for (const auto& step : steps) {
    if (!step.overwritesLocalWork) continue;
    ++overwriting;
    ctx.err << "⚠ " << support::terminalText(step.path)
            << " changed locally since your last sync and will be overwritten\n";
  }
  if (opts.safe && overwriting > 0) {
    return fail(fmt::format("{} files changed locally since your last sync; nothing was pulled (--safe)", overwriting));
  }
  if (opts.dryRun) {
    std::size_t downloads = 0;
    for (const auto& step : steps) {
      if (auto where = pullDestination(target, step.path); !where) {
        ctx.out << "  leave " << support::terminalText(step.path) << " (" << where.error().message << ")\n";
        continue;
      }
      ++downloads;
      ctx.out << "  download " << support::terminalText(step.path) << " (" << sync::reasonText(step.reason) << ")\n";
    }
    ctx.out << fmt::format("Dry run: {} to download, {} left alone; nothing was written.\n", downloads,
                           steps.size() - downloads);
    return {};
  }

  sync::Ledger ledger(target, record ? *record : sync::Record{.store = *store, .files = {}});
  const sync::StoreListing listing = storeListing(*list);
  ledger.retain([&](const std::string& path) { return listing.contains(path); });
  const std::size_t total = files.size();
  ctx.out << "Pulling " << total << " files...\n";
  std::size_t failed = 0;
  std::map<fs::path, std::string> pulledTo;  // local file → the remote path written there
  auto failure = [&](const std::string& path, const Error& error) {
    ctx.out << "  ✗ " << support::terminalText(path) << ": " << error.message << "\n";
    ++failed;
  };
  for (std::size_t i = 0; i < total; ++i) {
    const std::string& path = files[i].Path;
    // Judged before downloading: a path that may not be written is not fetched.
    auto destination = pullDestination(target, path);
    if (!destination) {
      failure(path, destination.error());
      continue;
    }
    // "a.liquid", "./a.liquid" and "x/../a.liquid" name one local file: the
    // first listed is written, the others would silently replace it.
    if (auto [earlier, fresh] = pulledTo.try_emplace(*destination, path); !fresh) {
      failure(path, Error{"same local file as " + support::terminalText(earlier->second)});
      continue;
    }
    auto content = session.client.DownloadFile(*store, path);
    if (!content) {
      failure(path, content.error());
      continue;
    }
    // The directory may hold links (a cloned repository's, say): the file must
    // land inside it once they are followed, not wherever a link leads.
    auto inside = support::staysInside(target, *destination);
    if (!inside) {
      failure(path, inside.error());
      continue;
    }
    if (!*inside) {
      failure(path, Error{"path leads outside the target directory"});
      continue;
    }
    // A failure here shows in the write that follows.
    (void)starter::makeDirectories(destination->parent_path());
    // Not synced file by file: that would double the time of a large pull,
    // and after a power loss the store still holds every file to pull again.
    if (auto written = support::writeFileAtomic(*destination, *content, fs::perms(0644), support::ExistingMode::keep,
                                                support::NewFileMode::umasked, support::SyncToDisk::no);
        !written) {
      failure(path, written.error());
      continue;
    }
    ledger.downloaded(path, *content, files[i].Size);
    ctx.out << "  [" << i + 1 << "/" << total << "] " << support::terminalText(path) << " ✓\n";
    ctx.out.flush();
  }
  saveSyncRecord(ledger, ctx.err);
  if (failed > 0) return fail(fmt::format("{} files failed to pull", failed));
  ctx.out << "✓ Pull complete.\n";
  return {};
}

// "-" for nothing, "%d B" below 1024, else base 1024 with one decimal.
std::string formatBytes(std::int64_t size) {
  if (size == 0) return "-";
  if (size < 1024) return fmt::format("{} B", size);
  return support::formatByteSize(static_cast<std::uint64_t>(size));
}

Result<> themeFilesRun(Context& ctx, const JSONOutputOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  auto list = session.client.ListFiles(*store);
  if (!list) return std::unexpected(list.error());
  if (opts.json) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const auto& file : list->Files) doc.push_back(api::toJSON(file));
    ctx.out << support::toIndentedJSON(doc) << "\n";
    return {};
  }
  if (list->Files.empty()) {
    ctx.out << "No theme files on dev store.\n";
    return {};
  }
  support::TableWriter table;
  table.addRow({"PATH", "SIZE"});
  for (const auto& file : list->Files) table.addRow({file.Path, formatBytes(file.Size)});
  table.flush(ctx.out);
  ctx.out << "\n" << list->Files.size() << " files total\n";
  return {};
}

ThemePushOptions readThemePushOptions(const cli::Invocation& inv) {
  return {.dir = inv.flagText("dir"),
          .json = inv.flagBool("json"),
          .onlyChanged = inv.flagBool("only-changed"),
          .dryRun = inv.flagBool("dry-run"),
          .safe = inv.flagBool("safe")};
}

ThemePullOptions readThemePullOptions(const cli::Invocation& inv) {
  return {.dir = inv.flagText("dir"), .dryRun = inv.flagBool("dry-run"), .safe = inv.flagBool("safe")};
}

}  // namespace

CommandPtr newThemePushCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("push", "Upload all theme files to the active dev store");
  c->flags = {
      {"dir", 0, cli::FlagType::text, ".", "Theme directory to push"},
      {"json", 0, cli::FlagType::boolean, "false", "Output as JSON (for CI/CD)"},
      {"only-changed", 0, cli::FlagType::boolean, "false", "Upload only files changed since the last sync"},
      {"dry-run", 0, cli::FlagType::boolean, "false", "List what would be uploaded, and why, without sending"},
      {"safe", 0, cli::FlagType::boolean, "false", "Push nothing if files changed on the store since the last sync"},
  };
  setGatedBody(*c, ctx, readThemePushOptions, themePushRun);
  return c;
}

CommandPtr newThemePullCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("pull", "Download theme files from the active dev store");
  c->flags = {
      {"dir", 0, cli::FlagType::text, ".", "Directory to pull files into"},
      {"dry-run", 0, cli::FlagType::boolean, "false", "List what would be downloaded, and why, without writing"},
      {"safe", 0, cli::FlagType::boolean, "false", "Pull nothing if local files changed since the last sync"},
  };
  setGatedBody(*c, ctx, readThemePullOptions, themePullRun);
  return c;
}

CommandPtr newThemeFilesCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("files", "List theme files on the active dev store");
  c->flags = {jsonOutputFlag()};
  setGatedBody(*c, ctx, readJSONOutputOptions, themeFilesRun);
  return c;
}

}  // namespace quorva::cmd
