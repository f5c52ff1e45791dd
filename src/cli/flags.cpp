/*
 * Builds the list of flags a command accepts and parses one command line against that list.
 * flagsOf merges a command's own flags, the built-in help and version flags and its ancestors'
 * persistent flags into FlagSpec entries through addOnce, whose call order decides which flag wins
 * a clash. parseFlags runs a LineParser that first gives every flag its default, then walks the
 * words and overwrites the flags that are given with normalised text, recording them as changed.
 * takesNextWord answers, for a single word, the same question the parser answers when it consumes
 * a value, so a caller can skip flag values without parsing the whole line.
 */
#include "cli/flags.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "cli/suggest.h"
#include "support/quote.h"

namespace quorva::cli {

namespace {

// A name already taken hides the later flag; a taken one-letter form only
// drops that letter, so `--store` stays usable below a command that claims -s.
void addOnce(std::vector<FlagSpec>& specs, Flag flag, bool inherited) {
  for (const auto& s : specs) {
    if (s.flag.name == flag.name) return;
    if (flag.shorthand != 0 && s.flag.shorthand == flag.shorthand) flag.shorthand = 0;
  }
  // flag is taken by value, so clearing its shorthand above changes only this spec, never the
  // command's own declaration.
  specs.push_back({std::move(flag), inherited});
}

std::string flagLabel(const Flag& flag) {
  // Used inside error messages, e.g. "-y, --yes" for a flag with shorthand 'y', or "--dry-run" for
  // a flag without one.
  if (flag.shorthand != 0) return fmt::format("-{}, --{}", flag.shorthand, flag.name);
  return "--" + flag.name;
}

// Only these twelve spellings are accepted; anything else, such as "yes", yields nullopt and the
// caller reports it as not a boolean.
std::optional<std::string> normalisedBool(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == t) return "true";
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == f) return "false";
  }
  return std::nullopt;
}

// Returns the value in the canonical text that ParsedLine stores, so readers can compare with
// "true"/"false" or parse a plain decimal without checking again. For example, "+007" for an
// integer flag becomes "7", and "T" for a boolean becomes "true".
Result<std::string> normalised(const Flag& flag, std::string_view value) {
  auto invalid = [&](std::string_view why) {
    return fail(fmt::format("invalid argument {} for {} flag: {}", support::quote(value),
                            support::quote(flagLabel(flag)), why));
  };
  switch (flag.type) {
    case FlagType::text:
      return std::string(value);
    case FlagType::boolean: {
      auto b = normalisedBool(value);
      if (!b) return invalid("not a boolean (use true or false)");
      return *b;
    }
    case FlagType::integer: {
      std::string_view digits = value;
      // from_chars does not accept a leading '+', so it is stripped here; a '-' is left in place
      // and parsed as the sign.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      long long n = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // Out of range is tested before the general test below so that a too-long number gets its
      // own message.
      if (ec == std::errc::result_out_of_range) return invalid("value out of range");
      // A value that is empty or only "+", a failed parse, or trailing text such as "12abc" all
      // count as not an integer.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return invalid("not an integer");
      }
      return std::to_string(n);
    }
  }
  // Reached only when type holds a value outside the enum; the text is then passed through
  // unchanged.
  return std::string(value);
}

// "\n\nDid you mean --path?" for the declared flag nearest to `typed`, when one
// lies within the distance of command suggestions (the first declared wins a tie).
std::string flagSuggestion(const std::vector<FlagSpec>& specs, std::string_view typed) {
  const Flag* nearest = nullptr;
  // best starts one past the limit, so only names within kMaxSuggestionDistance can replace it,
  // and the strict < keeps the earlier of two equal distances.
  std::size_t best = kMaxSuggestionDistance + 1;
  for (const auto& s : specs) {
    std::size_t d = editDistance(typed, s.flag.name);
    if (d < best) {
      best = d;
      nearest = &s.flag;
    }
  }
  // An empty hint leaves the caller's "unknown flag" message without a suggestion.
  if (nearest == nullptr) return "";
  return fmt::format("\n\nDid you mean --{}?", nearest->name);
}

// Holds references to specs and args, so both must outlive run(). next is the index of the next
// unread word and is shared by run, longFlag and shortFlags, which lets a flag that takes a value
// consume the following word.
struct LineParser {
  const std::vector<FlagSpec>& specs;
  const std::vector<std::string>& args;
  std::size_t next = 0;
  ParsedLine line;

  Result<> set(const Flag& flag, std::string_view value) {
    auto v = normalised(flag, value);
    if (!v) return std::unexpected(v.error());
    // A flag given twice keeps its last value; changed is a set, so it is listed once.
    line.values[flag.name] = *v;
    line.changed.insert(flag.name);
    return {};
  }

  Result<> longFlag(std::string_view word) {
    std::string_view body = word.substr(2);
    // Words such as "---x" or "--=v" are rejected before any lookup.
    if (body.empty() || body.front() == '-' || body.front() == '=') {
      return fail(fmt::format("bad flag syntax: {}", word));
    }
    auto eq = body.find('=');
    // With no '=', eq is npos and substr keeps the whole body as the name.
    std::string_view name = body.substr(0, eq);
    const FlagSpec* found = findLong(specs, name);
    if (found == nullptr) return fail(fmt::format("unknown flag: --{}{}", name, flagSuggestion(specs, name)));
    // An explicit "=value" wins over every other form, so "--yes=false" is how a boolean is
    // switched off.
    if (eq != std::string_view::npos) return set(found->flag, body.substr(eq + 1));
    if (found->flag.type == FlagType::boolean) return set(found->flag, "true");
    // A flag with a bareValue gets that value when written without '=' and, like a boolean, never
    // consumes the next word.
    if (!found->flag.bareValue.empty()) return set(found->flag, found->flag.bareValue);
    if (next >= args.size()) return fail(fmt::format("flag needs an argument: --{}", name));
    // The next word is taken as the value even when it starts with '-', e.g. "--name -x" sets name
    // to "-x".
    return set(found->flag, args[next++]);
  }

  // Walks the letters of a word such as "-yh" from left to right. Boolean letters are set and the
  // loop goes on; the first letter that takes a value ends the word, taking either the rest of the
  // word or the next word.
  Result<> shortFlags(std::string_view word) {
    std::string_view group = word.substr(1);
    for (std::size_t i = 0; i < group.size(); ++i) {
      char c = group[i];
      const FlagSpec* found = findShort(specs, c);
      if (found == nullptr) {
        return fail(fmt::format("unknown shorthand flag: '{}' in -{}", c, group));
      }
      std::string_view rest = group.substr(i + 1);
      // "-s=v" gives the text after '=', and this also applies to a boolean letter, so "-y=false"
      // sets that boolean to false.
      if (!rest.empty() && rest.front() == '=') return set(found->flag, rest.substr(1));
      if (found->flag.type == FlagType::boolean) {
        // On a bad value the error is returned; letters already stored are discarded when run
        // returns the error.
        if (auto r = set(found->flag, "true"); !r) return r;
        continue;
      }
      // The rest of the word is the value, e.g. "-sfoo" sets the flag behind 's' to "foo".
      if (!rest.empty()) return set(found->flag, rest);
      if (next >= args.size()) return fail(fmt::format("flag needs an argument: '{}' in -{}", c, group));
      return set(found->flag, args[next++]);
    }
    return {};
  }

  Result<ParsedLine> run() {
    // Defaults are stored first so every accepted flag has a value even when it is not given; set
    // then overwrites them and marks them changed. Defaults are stored as declared and are not
    // normalised.
    for (const auto& s : specs) line.values[s.flag.name] = s.flag.defaultValue;
    while (next < args.size()) {
      const std::string& word = args[next++];
      if (word == "--") {
        // Every word after "--" becomes positional, even if it looks like a flag.
        line.positionals.insert(line.positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
        break;
      }
      // A default-constructed Result is a success, so a positional word passes the check below.
      Result<> r;
      if (word.starts_with("--")) {
        r = longFlag(word);
      } else if (word.size() > 1 && word[0] == '-') {
        r = shortFlags(word);
      } else {
        line.positionals.push_back(word);
      }
      if (!r) return std::unexpected(r.error());
    }
    return std::move(line);
  }
};

}  // namespace

// The order of the addOnce calls sets precedence: own flags, own persistent flags, --help/-h,
// --version/-v only when a version is set, then ancestors nearest first. A command that declares
// its own "help" therefore replaces the built-in one, and a nearer shorthand strips that letter
// from a later flag.
std::vector<FlagSpec> flagsOf(const Command& command) {
  std::vector<FlagSpec> specs;
  for (const auto& f : command.flags) addOnce(specs, f, false);
  for (const auto& f : command.persistentFlags) addOnce(specs, f, false);
  addOnce(specs, {"help", 'h', FlagType::boolean, "false", "help for " + command.name()}, false);
  if (!command.version.empty()) {
    addOnce(specs, {"version", 'v', FlagType::boolean, "false", "version for " + command.name()}, false);
  }
  for (const Command* up = command.parent(); up != nullptr; up = up->parent()) {
    // inherited = true is what help and the man pages use to separate global flags from the
    // command's own.
    for (const auto& f : up->persistentFlags) addOnce(specs, f, true);
  }
  return specs;
}

const FlagSpec* findLong(const std::vector<FlagSpec>& specs, std::string_view name) {
  for (const auto& s : specs) {
    if (s.flag.name == name) return &s;
  }
  return nullptr;
}

const FlagSpec* findShort(const std::vector<FlagSpec>& specs, char shorthand) {
  // Shorthand 0 means the flag has none, so looking up 0 must not match the first flag without a
  // shorthand.
  if (shorthand == 0) return nullptr;
  for (const auto& s : specs) {
    if (s.flag.shorthand == shorthand) return &s;
  }
  return nullptr;
}

Result<ParsedLine> parseFlags(const std::vector<FlagSpec>& specs, const std::vector<std::string>& args) {
  // A fresh parser per call starts next at 0 with an empty line.
  LineParser parser{specs, args, 0, {}};
  return parser.run();
}

bool takesNextWord(const std::vector<FlagSpec>& specs, std::string_view arg) {
  if (arg.starts_with("--")) {
    // "--name=value" already carries its value.
    if (arg.find('=') != std::string_view::npos) return false;
    const FlagSpec* found = findLong(specs, arg.substr(2));
    // An unknown long flag returns false, so the following word can still be read as a command
    // name.
    return found != nullptr && found->flag.type != FlagType::boolean && found->flag.bareValue.empty();
  }
  if (arg.size() < 2 || arg[0] != '-') return false;
  // Mirrors the shorthand parser: boolean letters chain, the first letter that
  // takes a value takes the rest of the word, or the next word when none is left.
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const FlagSpec* found = findShort(specs, arg[i]);
    if (found == nullptr) return false;
    // "-s=v" holds its value inside the word.
    if (i + 1 < arg.size() && arg[i + 1] == '=') return false;
    // With -y boolean and -s text, "-ys" returns true because s is the last letter and waits for
    // the next word, while "-sfoo" returns false.
    if (found->flag.type != FlagType::boolean) return i + 1 == arg.size();
  }
  // A word made only of boolean letters takes no value.
  return false;
}

}  // namespace quorva::cli
