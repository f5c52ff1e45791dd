// The help pages that are not commands: what the program reads from its
// environment, from its files, and which theme files it leaves out.

#include <fmt/format.h>

#include "cmd/commands.h"

namespace quorva::cmd {

namespace {

// Builds the text of the `environment` help page, which `helpTopics` below puts under that name.
// Nothing in this text is read back by the program: the variable names, their precedence and the
// proxy rules it describes are worded here by hand. Changing how a variable is read elsewhere
// therefore needs a matching edit here, or the page and the program disagree.
std::string environmentTopic() {
  // fmt::format fills the one `{}` in the text with QUORVA_API_BASE_URL. fmt treats every brace as
  // a replacement field, so a literal brace added to this text must be written doubled (`{{` or
  // `}}`). Otherwise the call throws, or it consumes an argument that is not there.
  return fmt::format(
      "Environment variables quorva reads\n"
      "\n"
      "  QUORVA_TOKEN     The token to use instead of the one in the credentials file\n"
      "                   (for CI). Never saved, never passed to the browser opener.\n"
      "  QUORVA_STORE     The store to use instead of the credentials file's active\n"
      "                   store; --store still comes first.\n"
      "  QUORVA_API_URL   The platform's address instead of the credentials file's\n"
      "                   (built-in: {}).\n"
      "  QUORVA_DEBUG     When set to anything but \"\" or \"0\", every exchange with the\n"
      "                   platform's API (theme init's starter download aside) is\n"
      "                   traced on standard error: method, URL, status, time taken\n"
      "                   and the answer's X-Request-Id. The token shows as\n"
      "                   \"Bearer ***\"; no body is ever printed.\n"
      "  NO_COLOR         When set and not empty, no colour or emphasis even at a\n"
      "                   terminal. Into a file or a pipe there is none anyway.\n"
      "  HOME             Where the credentials file lives (~/.quorva/config.json).\n"
      "  PATH             Where the browser opener (xdg-open) is looked up.\n"
      "\n"
      "The network, for every request to the platform: its API, theme init's starter\n"
      "download and the store's pages that theme dev's preview fetches (through an\n"
      "http:// proxy only). The lower-case name wins where both are set.\n"
      "\n"
      "  https_proxy, HTTPS_PROXY\n"
      "                   The proxy for https:// addresses (host:port or a URL), which\n"
      "                   carries the encrypted connection through unread (CONNECT).\n"
      "  http_proxy       The proxy for http:// addresses. Upper-case HTTP_PROXY is\n"
      "                   not read: a web server's CGI programs find a request's own\n"
      "                   Proxy header there, so it cannot be trusted.\n"
      "  all_proxy, ALL_PROXY\n"
      "                   The proxy for either kind of address without its own.\n"
      "  no_proxy, NO_PROXY\n"
      "                   Hosts reached directly, comma-separated: a name covers its\n"
      "                   subdomains (example.com), an address or a range\n"
      "                   (127.0.0.1, 10.0.0.0/8); \"*\" is every host.\n"
      "  CURL_CA_BUNDLE, SSL_CERT_FILE\n"
      "                   A file of PEM certificates trusted in place of the system's\n"
      "                   certificate authorities: a private authority's (a company\n"
      "                   proxy's that inspects TLS, say). CURL_CA_BUNDLE wins when both\n"
      "                   are set. A file that cannot be read fails every request.\n"
      "\n"
      "See also: quorva help config\n",
      QUORVA_API_BASE_URL);
}

// Builds the `config` help page. Its store order matches `selectedStore` in helpers.cpp: --store
// first, then `config.ActiveStore` (which the text says QUORVA_STORE overrides), then
// `projectStore`. The default environment "development" is the one `projectStore` falls back to
// when -e/--environment is empty. A change to either function's order or default needs the same
// change here.
std::string configTopic() {
  // A plain literal that does not go through fmt, so braces in the sample quorva.toml need no
  // doubling. Each `\"` in the source prints as one double quote around the sample store values.
  return "Files quorva reads\n"
         "\n"
         "The credentials file, ~/.quorva/config.json\n"
         "  Written by `quorva auth login`, removed by `quorva auth logout`; the\n"
         "  directory is kept at mode 0700 and the file at 0600. Its keys:\n"
         "    token          the platform token (QUORVA_TOKEN overrides it)\n"
         "    developer_id   email   name   who the token belongs to\n"
         "    active_store   set by `quorva store use` (QUORVA_STORE overrides it)\n"
         "    api_url        the platform's address (QUORVA_API_URL overrides it)\n"
         "\n"
         "The project file, quorva.toml\n"
         "  The nearest one at or above the working directory names a store for each\n"
         "  environment of a project:\n"
         "\n"
         "    [environments.development]\n"
         "    store = \"my-dev-store\"\n"
         "\n"
         "    [environments.staging]\n"
         "    store = \"11111111-aaaa-4bbb-8ccc-000000000001\"\n"
         "\n"
         "  -e/--environment chooses the environment; without it, \"development\".\n"
         "\n"
         "Which store a command works on: the first found of\n"
         "  1. --store (an ID, its first 8 characters, a subdomain, a host name or a URL,\n"
         "     or the store's name)\n"
         "  2. QUORVA_STORE, else the credentials file's active_store\n"
         "  3. the chosen environment's store in quorva.toml\n"
         "\n"
         "See also: quorva help environment\n";
}

// Builds the `ignore` help page: the built-in exclusions and the pattern syntax of .quorvaignore,
// as the text states them. The pattern rules are worded here by hand, so a change to the matcher
// needs the same change to this text.
std::string ignoreTopic() {
  // A plain literal as well. The source's `\\*` prints as `\*`, the escaped-star example the page
  // shows, and each `\"` prints as one quote.
  return "Which theme files are left out: .quorvaignore\n"
         "\n"
         "push, pull, dev, check and package leave out whatever these patterns match,\n"
         "judged by each file's or directory's path relative to the theme's root:\n"
         "\n"
         "  Built in, always:  .git  node_modules  .quorva  .DS_Store  Thumbs.db\n"
         "  Then each line of the theme's own .quorvaignore. Blank lines and lines\n"
         "  starting with \"#\" are skipped; white space around a line is trimmed.\n"
         "\n"
         "How a pattern matches\n"
         "  A plain name (no \"/\", \"*\", \"?\" or \"[\") matches any path that has it as a\n"
         "  whole element, at any depth: \"drafts\" leaves out drafts/ and a/drafts/x.\n"
         "  Any pattern also matches as a glob against the whole path, or against\n"
         "  the last element alone:\n"
         "    *        any run of characters but \"/\"\n"
         "    ?        one character but \"/\"\n"
         "    [abc]    one of the characters; [a-z] a range; [^a] any but these\n"
         "    \\*       the character itself\n"
         "  A pattern ending in \"/\" stands for directories of that name.\n"
         "\n"
         "Examples\n"
         "  *.map                 every source map, at any depth\n"
         "  assets/*.psd          design files directly under assets/\n"
         "  drafts                any file or directory called drafts\n"
         "  .vscode/              editor settings\n"
         "  # a comment\n";
}

}  // namespace

// Lists the help pages that are not commands. Each entry pairs the name typed after `help` (as in
// "quorva help config") with a one-line summary and the page's full text. The pages are rebuilt on
// every call, and the entries come out in the order written here.
std::vector<cli::HelpTopic> helpTopics() {
  // Three entries. Each text function runs here, so environmentTopic's fmt::format call happens
  // each time the topics are asked for.
  return {
      {"config", "The credentials file, quorva.toml, and which store a command uses", configTopic()},
      {"environment", "The environment variables quorva reads", environmentTopic()},
      {"ignore", "The theme files left out, and .quorvaignore", ignoreTopic()},
  };
}

}  // namespace quorva::cmd
