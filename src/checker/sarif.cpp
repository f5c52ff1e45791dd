/*
 * Turns a checker Report into a SARIF 2.1.0 log held in insertion-ordered JSON, so keys come out
 * in the order they are set. The driver lists every entry of kRules in array order, and each
 * result's ruleIndex is a position in that same array. Each finding becomes one result with a
 * level mapped from its severity, its message, and a file location only when it names a file. The
 * finished log is rendered by support::toIndentedJSON.
 */
#include "checker/sarif.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "support/json_output.h"

namespace quorva::checker {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kSchema = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

// Any severity other than the error and warning constants, including an empty one, maps to "note".
std::string_view level(std::string_view severity) {
  if (severity == kSeverityError) return "error";
  if (severity == kSeverityWarning) return "warning";
  return "note";
}

// A theme-relative path as a relative URI reference. Everything but the
// unreserved characters and "/" is escaped, so a name holding "%", "#",
// "?" or a ":" in its first segment cannot read as anything but a path.
std::string uriOf(std::string_view relPath) {
  std::string out;
  out.reserve(relPath.size());
  for (const char c : relPath) {
    const auto b = static_cast<unsigned char>(c);
    // Only ASCII letters, digits and these five characters pass through; every other byte is
    // escaped on its own, so "a b#.liquid" becomes "a%20b%23.liquid" and the two UTF-8 bytes of
    // "é" become "%C3%A9".
    const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", b);
    }
  }
  return out;
}

Json ruleDescriptor(const Rule& rule) {
  Json r;
  r["id"] = rule.id;
  r["shortDescription"] = {{"text", rule.description}};
  r["defaultConfiguration"] = {{"level", level(rule.severity)}};
  return r;
}

Json resultOf(const Result& finding) {
  Json r;
  if (!finding.RuleId.empty()) {
    r["ruleId"] = finding.RuleId;
    // The index is the rule's position in kRules, the same order in which reportSARIF pushes the
    // driver's descriptors. An id matching no rule leaves ruleIndex out; if ids repeated, the last
    // match would win.
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
      if (kRules[i].id == finding.RuleId) r["ruleIndex"] = i;
    }
  }
  r["level"] = level(finding.Severity);
  r["message"] = {{"text", finding.Message}};
  // A finding about the theme as a whole has no file to point at.
  if (!finding.File.empty()) {
    Json physical;
    physical["artifactLocation"] = {{"uri", uriOf(finding.File)}};
    // A line of 0 means no position is known, and a column is only written alongside a line.
    if (finding.Position.Line > 0) {
      Json region;
      region["startLine"] = finding.Position.Line;
      if (finding.Position.Column > 0) region["startColumn"] = finding.Position.Column;
      physical["region"] = std::move(region);
    }
    Json location;
    location["physicalLocation"] = std::move(physical);
    r["locations"] = Json::array();
    r["locations"].push_back(std::move(location));
  }
  return r;
}

}  // namespace

std::string reportSARIF(const Report& report, std::string_view toolVersion) {
  Json driver;
  driver["name"] = "quorva";
  driver["version"] = toolVersion;
  driver["rules"] = Json::array();
  for (const Rule& rule : kRules) driver["rules"].push_back(ruleDescriptor(rule));

  Json run;
  run["tool"] = {{"driver", std::move(driver)}};
  run["columnKind"] = "unicodeCodePoints";
  run["results"] = Json::array();
  for (const Result& finding : report.Results) run["results"].push_back(resultOf(finding));

  Json log;
  log["version"] = "2.1.0";
  log["$schema"] = kSchema;
  // The whole report is one run.
  log["runs"] = Json::array({std::move(run)});
  return support::toIndentedJSON(log);
}

}  // namespace quorva::checker
