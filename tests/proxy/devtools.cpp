/*
 * Drives a headless Chromium over the DevTools protocol for tests. launch forks the browser in its
 * own process group, waits for it to report its debugging port, and attaches a WebSocket to its
 * first page target; openTab attaches further tabs on the same port. call sends a command with a
 * fresh id and reads frames until the matching answer, recording every id-less message as an event
 * on the way; pump only records. evaluate and waitUntil build on call. The first Network.enable
 * also turns on worker following, so shared workers get network logging too.
 */
#include "devtools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "support/loopback.h"

namespace quorva::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Returns the first executable path among the fixed candidates, or nullopt when none is present.
std::optional<std::string> findChromium() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/lib/chromium/chromium"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Browser> Browser::launch(const std::filesystem::path& profileDir, std::string& why) {
  auto binary = findChromium();
  if (!binary) {
    why = "chromium is not installed (scripts/install-deps.sh installs it)";
    return std::nullopt;
  }
  // Chromium writes DevToolsActivePort into this directory, and the loop below reads it from
  // there.
  std::filesystem::create_directories(profileDir);
  std::string profileFlag = "--user-data-dir=" + profileDir.string();
  // Port 0 lets Chromium pick a free debugging port, which it reports through DevToolsActivePort;
  // about:blank gives it a page target to attach to.
  std::vector<std::string> args = {*binary,
                                   "--headless=new",
                                   "--no-sandbox",  // tests often run as root, where the sandbox refuses to start
                                   "--disable-gpu",
                                   "--disable-dev-shm-usage",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-extensions",
                                   "--remote-debugging-address=127.0.0.1",
                                   "--remote-debugging-port=0",
                                   profileFlag,
                                   "about:blank"};
  pid_t pid = ::fork();
  if (pid < 0) {
    why = "fork failed";
    return std::nullopt;
  }
  // The child becomes leader of its own process group, so the destructor's kill(-pid) also reaches
  // Chromium's helper processes. The parent calls setpgid as well, so the group exists whichever
  // side runs first. _exit(127) ends a child whose execv failed without running the parent's
  // cleanup.
  if (pid == 0) {
    ::setpgid(0, 0);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  Browser browser;
  browser.pid_ = pid;

  // The browser writes its port to DevToolsActivePort once it listens.
  int port = 0;
  // One 30 s deadline covers both the port wait and the target listing.
  auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    std::ifstream in(profileDir / "DevToolsActivePort");
    // The file may be missing or half written; a failed read or a zero port just retries.
    if (in >> port && port > 0) break;
    int status = 0;
    // An exited child is already reaped here, so pid_ is set to -1 and the destructor neither
    // signals nor waits for it.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      browser.pid_ = -1;
      why = "chromium exited at start-up";
      return std::nullopt;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (port <= 0) {
    why = "chromium did not open its debugging port within 30 s";
    return std::nullopt;
  }

  httplib::Client http("127.0.0.1", port);
  std::string pagePath;
  while (Clock::now() < deadline && pagePath.empty()) {
    if (auto res = http.Get("/json/list"); res && res->status == 200) {
      auto targets = nlohmann::json::parse(res->body, nullptr, false);
      if (targets.is_array()) {
        for (const auto& t : targets) {
          if (t.value("type", "") != "page") continue;
          std::string ws = t.value("webSocketDebuggerUrl", "");
          if (auto at = ws.find("/devtools/"); at != std::string::npos) pagePath = ws.substr(at);
          break;
        }
      }
    }
    if (pagePath.empty()) std::this_thread::sleep_for(50ms);
  }
  if (pagePath.empty()) {
    why = "chromium showed no page target";
    return std::nullopt;
  }

  browser.port_ = port;
  if (!browser.attach(pagePath, why)) return std::nullopt;
  return browser;
}

// Opens a raw TCP connection and upgrades it to a WebSocket. Success requires a 101 status in the
// answer's header block.
bool Browser::attach(const std::string& pagePath, std::string& why) {
  fd_ = connectLoopback(port_);
  if (fd_ < 0) {
    why = "cannot connect to chromium's debugging port";
    return false;
  }
  std::string handshake = "GET " + pagePath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  sendAll(fd_, handshake);
  std::size_t end = std::string::npos;
  // Each round asks fill for at least one more byte than is buffered, until the blank line ending
  // the headers arrives.
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(buffer_.size() + 1, Clock::now() + 10s)) {
      why = "no WebSocket handshake answer from chromium";
      return false;
    }
  }
  if (buffer_.find(" 101 ") == std::string::npos || buffer_.find(" 101 ") > end) {
    why = "chromium refused the WebSocket: " + buffer_.substr(0, end);
    return false;
  }
  // Drops the headers and their four-byte terminator; any bytes after them are the start of the
  // first frame and stay buffered.
  buffer_.erase(0, end + 4);
  return true;
}

// PUT /json/new asks the same browser for a tab; the tab gets its own WebSocket on the shared
// debugging port.
std::optional<Browser> Browser::openTab(std::string& why) {
  httplib::Client http("127.0.0.1", port_);
  auto res = http.Put("/json/new?about:blank");
  if (!res || res->status != 200) {
    why = "chromium opened no new tab";
    return std::nullopt;
  }
  auto target = nlohmann::json::parse(res->body, nullptr, false);
  std::string ws = target.is_object() ? target.value("webSocketDebuggerUrl", "") : "";
  auto at = ws.find("/devtools/");
  if (at == std::string::npos) {
    why = "chromium's new tab has no debugging address: " + res->body;
    return std::nullopt;
  }
  Browser tab;
  tab.port_ = port_;
  if (!tab.attach(ws.substr(at), why)) return std::nullopt;
  return tab;
}

// pid_ and fd_ become -1 in the source, so a moved-from Browser neither closes the socket nor
// stops the browser when it is destroyed.
Browser::Browser(Browser&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      port_(other.port_),
      fd_(std::exchange(other.fd_, -1)),
      nextId_(other.nextId_),
      followWorkers_(other.followWorkers_),
      buffer_(std::move(other.buffer_)),
      events_(std::move(other.events_)) {}

// SIGTERM goes to the whole process group, which is polled every 20 ms for up to 5 s; after that
// it gets SIGKILL and a blocking wait reaps it.
Browser::~Browser() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  auto deadline = Clock::now() + 5s;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Each receiveSome gets the time left before the deadline. On false, buffer_ may hold a partial
// frame that a later read completes.
bool Browser::fill(std::size_t bytes, Clock::time_point deadline) {
  while (buffer_.size() < bytes) {
    if (!receiveSome(fd_, buffer_, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
      return false;
    }
  }
  return true;
}

void Browser::sendText(const std::string& text) {
  std::string frame;
  frame += char(0x81);  // final fragment, text
  const std::size_t n = text.size();
  // Lengths below 126 fit in the second byte; below 65536 they follow the marker 126 as two
  // big-endian bytes; otherwise they follow 127 as eight bytes. A 300-byte text gives 0xFE, 0x01,
  // 0x2C. The 0x80 bit marks the frame as masked, which client frames need.
  if (n < 126) {
    frame += char(0x80 | n);
  } else if (n < 65536) {
    frame += char(0x80 | 126);
    frame += char(n >> 8);
    frame += char(n & 0xFF);
  } else {
    frame += char(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += char((n >> shift) & 0xFF);
  }
  // The mask is required but need not be secret, so a fixed-seed generator is used, shared by all
  // Browser objects.
  static std::mt19937 random{12345};
  char mask[4];
  for (auto& m : mask) m = char(random() & 0xFF);
  frame.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) frame += char(text[i] ^ mask[i % 4]);
  if (!sendAll(fd_, frame)) throw std::runtime_error("devtools: send failed");
}

// One whole text message (fragments joined); control frames are skipped.
std::optional<std::string> Browser::receive(Clock::time_point deadline) {
  std::string message;
  for (;;) {
    if (!fill(2, deadline)) return std::nullopt;
    auto b0 = static_cast<unsigned char>(buffer_[0]), b1 = static_cast<unsigned char>(buffer_[1]);
    std::size_t header = 2;
    // Server frames carry no mask key, so the payload follows the length directly.
    std::uint64_t length = b1 & 0x7F;
    if (length == 126) {
      if (!fill(4, deadline)) return std::nullopt;
      // The bytes 0x01 0x2C give length 300 with a 4-byte header.
      length = (std::uint64_t(static_cast<unsigned char>(buffer_[2])) << 8) | static_cast<unsigned char>(buffer_[3]);
      header = 4;
    } else if (length == 127) {
      if (!fill(10, deadline)) return std::nullopt;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[2 + i]);
      header = 10;
    }
    // The whole frame is awaited before it is cut out, so the next frame always starts at
    // buffer_[0].
    if (!fill(header + length, deadline)) return std::nullopt;
    std::string payload = buffer_.substr(header, length);
    buffer_.erase(0, header + length);
    int opcode = b0 & 0x0F;
    if (opcode == 0x8) throw std::runtime_error("devtools: the browser closed the connection");
    // Ping and pong frames are dropped without an answer.
    if (opcode >= 0x8) continue;  // ping, pong
    message += payload;
    // The FIN bit ends the message. Continuation frames have opcode 0 and are appended to it.
    if (b0 & 0x80) return message;
  }
}

// Commands sent here are never awaited; their answers carry ids that call skips and pump ignores.
// Each event is stored only after these reactions.
void Browser::record(nlohmann::json event) {
  // A worker the page started (a shared worker holds the live-reload stream)
  // gets the network log too, so the page's log shows what its worker does.
  if (followWorkers_ && event.value("method", "") == "Target.targetCreated" &&
      event["params"]["targetInfo"].value("type", "") == "shared_worker") {
    sendText(nlohmann::json{{"id", nextId_++},
                            {"method", "Target.attachToTarget"},
                            {"params", {{"targetId", event["params"]["targetInfo"].value("targetId", "")}, {"flatten", true}}}}
                 .dump());
  }
  auto toSession = [&](const std::string& session, const std::string& method) {
    sendText(nlohmann::json{{"id", nextId_++}, {"sessionId", session}, {"method", method}, {"params", nlohmann::json::object()}}
                 .dump());
  };
  const std::string method = event.value("method", "");
  if (followWorkers_ && method == "Target.attachedToTarget") {
    const auto& params = event["params"];
    std::string type = params["targetInfo"].value("type", "");
    if (type == "shared_worker" || type == "worker") toSession(params.value("sessionId", ""), "Network.enable");
  }
  // A worker restarted under a debugger waits for it: let it run, and log it again.
  if (followWorkers_ && method == "Inspector.targetReloadedAfterCrash" && event.contains("sessionId")) {
    toSession(event.value("sessionId", ""), "Network.enable");
    toSession(event.value("sessionId", ""), "Runtime.runIfWaitingForDebugger");
  }
  events_.push_back(std::move(event));
}

nlohmann::json Browser::call(const std::string& method, nlohmann::json params, std::chrono::milliseconds limit) {
  // followWorkers_ is set before the nested calls so they do not re-enter this branch.
  // waitForDebuggerOnStart false keeps new workers from pausing.
  if (method == "Network.enable" && !followWorkers_) {
    followWorkers_ = true;
    call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}}, limit);
    call("Target.setDiscoverTargets", {{"discover", true}}, limit);
  }
  int id = nextId_++;
  sendText(nlohmann::json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump());
  auto deadline = Clock::now() + limit;
  for (;;) {
    auto text = receive(deadline);
    if (!text) throw std::runtime_error("devtools: no answer to " + method);
    auto message = nlohmann::json::parse(*text, nullptr, false);
    if (message.is_discarded()) continue;
    if (!message.contains("id")) {
      record(std::move(message));
      continue;
    }
    // Answers to other commands, including those record sends, are skipped.
    if (message["id"] != id) continue;
    if (message.contains("error")) throw std::runtime_error("devtools: " + method + ": " + message["error"].dump());
    return message.value("result", nlohmann::json::object());
  }
}

// Records events until a whole message fails to arrive before the deadline; answers to commands
// are dropped.
void Browser::pump(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (auto text = receive(deadline)) {
    auto message = nlohmann::json::parse(*text, nullptr, false);
    if (!message.is_discarded() && !message.contains("id")) record(std::move(message));
  }
}

nlohmann::json Browser::evaluate(const std::string& expression) {
  auto result = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  // A script exception gives null, as does a result with no value field.
  if (result.contains("exceptionDetails")) return nullptr;
  return result["result"].value("value", nlohmann::json());
}

bool Browser::waitUntil(const std::string& expression, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    try {
      // Only a boolean true counts, not any truthy value. Between tries, pump keeps recording
      // events.
      if (evaluate(expression) == true) return true;
    } catch (const std::runtime_error&) {
      // A page being replaced may drop one evaluation; ask again.
    }
    pump(100ms);
  }
  return false;
}

}  // namespace quorva::test
