#pragma once
// The content rules of the theme checker, as text in and answers out, so
// they can be tested without files. Each pattern is compiled once per
// ContentRules; build one per check and reuse it for every file.

#include <re2/re2.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorva::checker {

// A URL whose host has a label before cdnjs, unpkg, jsdelivr or cloudflare.
inline constexpr std::string_view kCDNPattern = R"(https?://[a-zA-Z0-9.-]+\.(?:cdnjs|unpkg|jsdelivr|cloudflare)\.)";
// The Google Fonts stylesheet and font-file hosts.
inline constexpr std::string_view kFontAllowancePattern = R"(https?://(?:fonts\.googleapis\.com|fonts\.gstatic\.com))";
// GSAP on cdnjs, jsDelivr and unpkg, up to the version.
inline constexpr std::string_view kGSAPAllowancePattern =
    R"(https?://(?:cdnjs\.cloudflare\.com/ajax/libs/gsap/|cdn\.jsdelivr\.net/npm/gsap@|unpkg\.com/gsap@))";
inline constexpr std::string_view kSecretPattern = R"((?i)(api[_-]?key|secret[_-]?key|password)\s*[:=]\s*["']?\w{16,})";
inline constexpr std::string_view kTagOpenPattern = R"(\{%[-\s])";
inline constexpr std::string_view kTagClosePattern = R"([-\s]?%\})";

struct TagCounts {
  long opens = 0;
  long closes = 0;
  // Offset of the tag that leaves the counts unequal, when they are: the
  // earliest opening never closed if there are more openings, else the first
  // closing with nothing open. npos when they balance.
  std::size_t unbalancedAt = std::string_view::npos;
};

class ContentRules {
 public:
  ContentRules();
  ContentRules(const ContentRules&) = delete;
  ContentRules& operator=(const ContentRules&) = delete;

  // A CDN link that is neither Google Fonts nor GSAP on one of the three CDNs.
  bool hasCDNLink(std::string_view content) const { return cdnLinkAt(content).has_value(); }
  // The offset in `content` of the first such link.
  std::optional<std::size_t> cdnLinkAt(std::string_view content) const;
  // Something that reads like an API key, secret key or password assignment.
  bool hasSecret(std::string_view content) const { return secretAt(content).has_value(); }
  // The offset in `content` where the first such assignment starts.
  std::optional<std::size_t> secretAt(std::string_view content) const;
  // Non-overlapping matches of the tag-open and tag-close patterns over the whole content.
  TagCounts countTags(std::string_view content) const;

 private:
  RE2 cdn_, fontAllowance_, gsapAllowance_, secret_;
};

}  // namespace quorva::checker
