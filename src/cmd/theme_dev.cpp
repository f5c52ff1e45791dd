#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "api/client.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "cmd/sync_record_notice.h"
#include "cmd/theme_dev.h"
#include "cmd/theme_dev_sync.h"
#include "cmd/theme_dir.h"
#include "ignore/ignore.h"
#include "ignore/theme_files.h"
#include "proxy/process_heaps.h"
#include "proxy/server.h"
#include "support/display_width.h"
#include "support/file_read.h"
#include "support/sha256.h"
#include "support/stop_signals.h"
#include "support/terminal_keys.h"
#include "watcher/source_choice.h"
#include "watcher/watcher.h"
#include "support/quote.h"

namespace quorva::cmd {

namespace fs = std::filesystem;

namespace {

struct ThemeDevOptions {
  std::string path;
  long long port = 9292;
  bool noOpen = false;
  bool noDelete = false;
  bool onlyChanged = false;
  std::string poll;  // --poll's interval; empty when not given
};

constexpr std::size_t kBoxInterior = 62;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A text wider than the interior is printed whole and pushes the border out.
std::string boxRow(std::string_view interior) {
  std::string row = "  │" + std::string(interior);
  for (std::size_t n = support::terminalColumns(interior); n < kBoxInterior; ++n) row += ' ';
  return row + "│\n";
}

// Whether the theme's layout is certainly missing. Any other failure to look
// (a permission, say) lets the session go on and meet the problem later.
bool layoutMissing(const fs::path& dir) {
  struct stat st;
  if (::stat((dir / "layout" / "theme.liquid").c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

// Runs a cleanup however the body leaves.
struct OnExit {
  std::function<void()> run;
  ~OnExit() { run(); }
};

// How one serving run ends, decided once by whichever comes first: a stop
// signal, the proxy failing, or the watcher returning.
class DevSession {
 public:
  explicit DevSession(Context& ctx) : ctx_(ctx) {}

  // Ends the run with `status` after writing `line` to `to`, unless it has
  // ended already. With a process to end, it ends here; otherwise the watcher
  // is stopped so that the body winds down and returns the status.
  void end(int status, std::string_view line, support::LineWriter& to) {
    std::lock_guard lock(mu_);
    if (status_ || closed_) return;
    status_ = status;
    to.write(line);
    if (watching_) watching_->Stop();
    // The process may end here, where no destructor runs.
    if (keys_) keys_->restore();
    if (ctx_.exitProcess) ctx_.exitProcess(status);
    releaseWaiter();
  }

  void setSignalWaiter(pthread_t thread) {
    std::lock_guard lock(mu_);
    signalWaiter_ = thread;
    if (status_ || closed_) releaseWaiter();
  }

  // False when the run has ended already and the watcher must not start;
  // otherwise end() stops `watcher` from now on.
  bool beginWatching(watcher::Watcher& watcher) {
    std::lock_guard lock(mu_);
    if (status_) return false;
    watching_ = &watcher;
    return true;
  }

  // Reads keys from the terminal through `start` unless the run has ended
  // already; end() puts the terminal back before it ends the process.
  void beginKeys(const std::function<std::unique_ptr<support::TerminalKeys>()>& start) {
    std::lock_guard lock(mu_);
    if (!status_ && !closed_) keys_ = start();
  }

  // After the watcher returned: nothing ends the run any more, the signal
  // thread is told to stop waiting and the terminal is put back.
  void close() {
    std::unique_ptr<support::TerminalKeys> keys;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      watching_ = nullptr;
      releaseWaiter();
      keys = std::move(keys_);
    }
  }

  std::optional<int> status() const {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  // Once the run is over the signal thread has nothing to wait for. Under mu_.
  void releaseWaiter() {
    if (!signalWaiter_ || waiterReleased_) return;
    waiterReleased_ = true;
    if (!pthread_equal(*signalWaiter_, pthread_self())) support::wakeStopSignalWaiter(*signalWaiter_);
  }

  Context& ctx_;
  mutable std::mutex mu_;
  std::optional<int> status_;
  bool closed_ = false;
  watcher::Watcher* watching_ = nullptr;
  std::optional<pthread_t> signalWaiter_;
  bool waiterReleased_ = false;
  std::unique_ptr<support::TerminalKeys> keys_;
};

// The sync record of a session. Under --only-changed the initial sync leaves
// out what is unchanged since the record, and the files it would send over
// work done on the store since are named first, one warning line each.
class DevSyncRecord {
 public:
  // `listing` is the store's listing under --only-changed, else null.
  DevSyncRecord(const fs::path& dir, const std::string& store, const api::FileListResponse* listing,
                const ignore::Matcher& matcher, support::LineWriter& err)
      : onlyChanged_(listing != nullptr) {
    const std::optional<sync::Record> record =
        loadSyncRecord(dir, store, onlyChanged_ ? NoteMissing::yes : NoteMissing::no,
                       [&err](const std::string& line) { err.line(line); });
    ledger_.emplace(dir, record ? *record : sync::Record{.store = store, .files = {}});
    if (!onlyChanged_) return;
    const sync::StoreListing listed = storeListing(*listing);
    ledger_->retain([&listed](const std::string& path) { return listed.contains(path); });
    // Without a record every file is sent: there is nothing to compare with.
    if (!record) return;
    std::vector<sync::LocalFile> local;
    for (const fs::path& file : collectDevFiles(dir, matcher)) {
      auto content = support::readFile(file);
      // Unreadable: counted as changed, and its upload says why.
      local.push_back({file.lexically_relative(dir).generic_string(), content ? support::sha256Hex(*content) : ""});
    }
    for (const sync::PushStep& step : sync::planPush(local, listed, record, sync::OnlyChanged::yes)) {
      if (!step.upload) unchanged_.insert(step.path);
      if (step.overwritesStoreWork) err.line(storeWorkWarning(step.path));
    }
  }

  InitialSyncRecord initial() const {
    InitialSyncRecord out{.ledger = ledger()};
    if (!onlyChanged_) return out;
    out.unchanged = [this](const std::string& relPath, const fs::path&) { return unchanged_.contains(relPath); };
    return out;
  }
  sync::Ledger* ledger() const { return &*ledger_; }
  // After the initial sync: saved once, then with every change, since the
  // session may be ended at any moment. A save that fails (a full disk) is
  // told once, not with every change, until a save goes through again.
  void save(support::LineWriter& err) const {
    auto told = [this, &err](const Result<>& saved) {
      if (saved) {
        failing_ = false;
      } else if (!failing_) {
        failing_ = true;
        err.line("  ⚠ sync record not saved: " + support::terminalText(saved.error().message));
      }
    };
    told(ledger_->saveIfChanged());
    ledger_->saveEveryChange(told);
  }

 private:
  mutable bool failing_ = false;  // under the ledger's lock once saves follow changes
  bool onlyChanged_;
  std::set<std::string> unchanged_;  // by theme-relative path
  mutable std::optional<sync::Ledger> ledger_;
};

// Opens `url` for a key the box names, saying in one line what it opened.
void openForKey(Context& ctx, std::string_view what, const std::string& url, support::LineWriter& out,
                support::LineWriter& err) {
  if (auto opened = ctx.openBrowser(url); !opened) {
    err.write(fmt::format("  ✗ Could not open {}: {}\n    Visit: {}\n", what,
                          support::terminalText(opened.error().message), support::terminalText(url)));
    return;
  }
  out.write(fmt::format("  ✓ Opened {}: {}\n", what, support::terminalText(url)));
}

// The line that says polling stands in for notifications, and why.
std::string fallbackLine(const watcher::SourceChoice& choice) {
  const std::string every = fmt::format("polling for changes every {}ms instead", choice.pollInterval.count());
  if (choice.fallback == watcher::Fallback::unavailable)
    return fmt::format("  ⚠ File-change notifications are unavailable ({}): {}.\n",
                       support::terminalText(choice.detail), every);
  return fmt::format("  ⚠ The theme directory is on a {} file system, which does not report changes made "
                     "elsewhere: {}.\n",
                     choice.detail, every);
}

ThemeDevOptions readThemeDevOptions(const cli::Invocation& inv) {
  return {
      .path = inv.flagText("path"),
      .port = inv.flagInt("port"),
      .noOpen = inv.flagBool("no-open"),
      .noDelete = inv.flagBool("no-delete"),
      .onlyChanged = inv.flagBool("only-changed"),
      .poll = inv.flagText("poll"),
  };
}

Result<> themeDevRun(Context& ctx, const ThemeDevOptions& opts, const Session& session) {
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  if (opts.port < 1 || opts.port > 65535) {
    return fail(fmt::format("invalid port {}: it must be between 1 and 65535", opts.port));
  }
  std::optional<std::chrono::milliseconds> pollInterval;
  if (!opts.poll.empty()) {
    auto parsed = parsePollInterval(opts.poll);
    if (!parsed) return std::unexpected(parsed.error());
    pollInterval = *parsed;
  }
  // Before the sync and the proxy start their threads.
  proxy::tuneProcessHeaps();
  const fs::path dir = themeDirectory(ctx.cwd, opts.path);
  if (layoutMissing(dir)) {
    return fail(fmt::format("not a theme directory: layout/theme.liquid not found in {}", dir.string()));
  }
  // The listing --only-changed needs is fetched beside the store's details, so
  // that an unchanged theme costs one round trip before the session starts.
  std::future<Result<api::FileListResponse>> listing;
  if (opts.onlyChanged) {
    auto list = [&] { return session.client.ListFiles(*store); };
    try {
      listing = std::async(std::launch::async, list);
    } catch (const std::system_error&) {
      listing = std::async(std::launch::deferred, list);  // no thread to be had: in turn, then
    }
  }
  auto info = session.client.GetStore(*store);
  std::optional<Result<api::FileListResponse>> listed;
  if (listing.valid()) listed = listing.get();
  if (!info) return wrap("get store info", info.error());
  const std::string storeHost = info->StoreURL;
  if (listed && !*listed) return wrap("list store files", listed->error());

  const ignore::Matcher matcher = ignore::Load(dir);
  const std::string localURL = fmt::format("http://127.0.0.1:{}", opts.port);
  const std::string previewURL = "https://" + support::terminalText(storeHost) + "?preview=dev";

  support::LineWriter out(ctx.out);
  support::LineWriter ownErr(ctx.err);
  support::LineWriter& err = session.errLines ? *session.errLines : ownErr;
  const DevSyncRecord record(dir, *store, listed ? &**listed : nullptr, matcher, err);
  out.write("\n" + startupBox(localURL, previewURL) + "\n");
  const InitialPushResult initial =
      initialSync(session.client, *store, dir, matcher, out,
                  [&err](const std::string& relPath) { err.line(ignore::outsideLinkWarning(relPath)); }, record.initial());
  if (!opts.onlyChanged || initial.total > 0) (void)session.client.InvalidateCache(*store);
  record.save(err);

  auto server = proxy::Server::New({
      .backendURL = session.config.GetAPIURL(),
      .storeHost = storeHost,
      .port = static_cast<int>(opts.port),
      .themeDir = dir.string(),
      .output = {.out = [&out](std::string_view line) { out.write(line); },
                 .err = [&err](std::string_view line) { err.write(line); }},
      .network = api::networkFromEnvironment(ctx.getenv),
  });
  if (!server) return wrap("create proxy", server.error());
  proxy::Server& proxy = **server;

  UnsyncedFiles unsynced;
  const ChangeSync sync{
      .client = session.client,
      .store = *store,
      .noDelete = opts.noDelete,
      .out = out,
      .pushEvent = [&proxy](std::string text) { proxy.PushEvent(std::move(text)); },
      .now = ctx.now,
      .unsynced = &unsynced,
      .showFailure = [&proxy](const std::string& file, const std::string& message) { proxy.ShowSyncError(file, message); },
      .clearFailure = [&proxy](const std::string& file) { proxy.ClearSyncError(file); },
      .ledger = record.ledger(),
      .matcher = &matcher,
      .themeDir = dir,
  };
  keepInitialFailures(sync, initial.failures);
  UnsyncedRetry retry(sync);

  DevSession dev(ctx);
  std::thread serving;
  std::thread signalWaiter;
  std::thread opening;
  OnExit teardown{[&] {
    dev.close();
    if (opening.joinable()) opening.join();
    if (signalWaiter.joinable()) signalWaiter.join();
    retry.stop();
    proxy.Stop();
    if (serving.joinable()) serving.join();
  }};

  // Threads started here must never take a stop signal meant for the waiter.
  support::withStopSignalsBlocked([&] {
    // Without its thread the kept files still go with the next save.
    (void)retry.start();
    serving = std::thread([&] {
      if (auto served = proxy.Start(); !served) {
        dev.end(1, fmt::format("  ✗ Proxy error: {}\n", served.error().message) + unsyncedReport(unsynced), err);
      }
    });
    // Not waiting for the proxy to listen: the page retries while it starts.
    // Nor for the opener's verdict, which can take a moment.
    if (!opts.noOpen) {
      opening = std::thread([&] {
        if (auto opened = ctx.openBrowser(localURL); !opened)
          err.write(fmt::format("  ✗ Could not open the browser: {}\n    Visit: {}\n",
                                support::terminalText(opened.error().message), localURL));
      });
    }
  });
  out.write("  ✓ Watching for changes...\n\n");

  auto source = watcher::chooseSource(dir, pollInterval);
  if (source.fallback != watcher::Fallback::none) out.write(fallbackLine(source));
  auto watcher =
      std::make_unique<watcher::Watcher>(dir, matcher, retry.batchHandler(), std::move(source.source), noticeHandler(out));

  // From here the stop signals reach only the waiter; restored when the body
  // returns, which matters where it runs inside a longer-lived process.
  support::StopSignalsBlocked blocked;
  signalWaiter = std::thread([&] {
    support::waitForStopSignal();
    dev.end(0, "\n  Shutting down...\n" + unsyncedReport(unsynced), out);
  });
  dev.setSignalWaiter(signalWaiter.native_handle());

  // Only now: until the waiter takes Ctrl-C, it would end the process with the terminal left changed.
  if (ctx.terminalIn >= 0) {
    const std::string shareURL = "https://" + storeHost + "?preview=dev";
    const std::string editorURL = themeEditorURL(storeHost);
    dev.beginKeys([&]() -> std::unique_ptr<support::TerminalKeys> {
      auto keys = support::TerminalKeys::start(ctx.terminalIn, [&, shareURL, editorURL](char key) {
        if (key == 'p') openForKey(ctx, "the theme preview", shareURL, out, err);
        if (key == 'e') openForKey(ctx, "the theme editor", editorURL, out, err);
      });
      // Without keys (a job in the background, say) the session goes on as it would without a terminal.
      return keys ? std::move(*keys) : nullptr;
    });
  }

  Result<> watched;
  if (dev.beginWatching(*watcher)) watched = watcher->Start();
  teardown.run();
  teardown.run = [] {};
  if (!dev.status()) out.write(unsyncedReport(unsynced));
  if (auto status = dev.status()) {
    if (*status == 0) return {};
    return silentExit(*status);
  }
  return watched;
}

}  // namespace

Result<std::chrono::milliseconds> parsePollInterval(std::string_view text) {
  auto invalid = [&] {
    return fail(fmt::format("invalid --poll interval {}: use a duration of at least {}ms, such as 500ms or 2s",
                            support::quote(text), kMinPollInterval.count()));
  };
  double number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
  if (ec != std::errc() || end == text.data()) return invalid();
  const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  double ms = 0;
  if (unit == "ms") ms = number;
  else if (unit == "s") ms = number * 1000;
  else return invalid();
  // An hour is far past any use, and keeps the conversion in range.
  if (!(ms >= static_cast<double>(kMinPollInterval.count()) && ms <= 3'600'000)) return invalid();
  return std::chrono::milliseconds(static_cast<long long>(ms));
}

std::string startupBox(std::string_view localURL, std::string_view previewURL) {
  std::string box = "  ╭─ success " + repeat("─", 52) + "╮\n";
  box += boxRow("");
  box += boxRow("  Preview your theme");
  box += boxRow("    • " + std::string(localURL));
  box += boxRow("");
  box += boxRow("  Next steps");
  box += boxRow("    • Share your theme preview (p)");
  box += boxRow("      " + std::string(previewURL));
  box += boxRow("    • Open theme editor (e)");
  box += boxRow("");
  box += "  ╰" + repeat("─", kBoxInterior) + "╯\n";
  return box;
}

CommandPtr newThemeDevCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("dev", "Start local development server with hot-reload");
  c->longHelp =
      "Starts a local proxy server and file watcher for live theme development.\n"
      "\n"
      "  1. Pushes all local theme files to the dev store\n"
      "  2. Starts a file watcher for changes\n"
      "  3. Starts a local server at http://127.0.0.1:9292\n"
      "  4. Injects live-reload script into HTML pages\n"
      "  5. On file change: uploads → invalidates cache → reloads browser";
  c->flags = {
      {"path", 0, cli::FlagType::text, ".", "Theme directory"},
      {"port", 0, cli::FlagType::integer, "9292", "Local server port"},
      {"no-open", 0, cli::FlagType::boolean, "false", "Don't auto-open browser"},
      {"no-delete", 0, cli::FlagType::boolean, "false", "Don't delete remote files on local delete"},
      {"only-changed", 0, cli::FlagType::boolean, "false", "Upload at start only files changed since the last sync"},
      {"poll", 0, cli::FlagType::text, "", "Poll for changes every interval (500ms when given alone) instead of using file-change notifications", false, "500ms"},
  };
  setGatedBody(*c, ctx, readThemeDevOptions, themeDevRun);
  return c;
}

}  // namespace quorva::cmd
