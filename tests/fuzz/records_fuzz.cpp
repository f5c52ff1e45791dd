// The API record decoders: the first byte picks the record, the rest is the
// platform's answer. A record that decodes is encoded and decoded again and
// must come back the same; the raw-member finder must find what a parser finds.

#include "api/raw_member.h"
#include "api/records_json.h"
#include "fuzz_target.h"
#include "fuzz_limits.h"

namespace {

using namespace quorva::api;

template <class T>
void decodeOnly(std::string_view text) {
  (void)decodeRecord<T>(text);
}

// Decodes, then checks that the record's own JSON form decodes to the same form.
template <class T>
void roundTrip(std::string_view text) {
  auto record = decodeRecord<T>(text);
  if (!record) return;
  const std::string encoded = toJSON(*record).dump();
  auto again = decodeRecord<T>(encoded);
  FUZZ_CHECK(again.has_value(), encoded);
  FUZZ_CHECK(toJSON(*again).dump() == encoded, encoded);
}

void roundTripApps(std::string_view text) {
  auto apps = decodeRecord<std::vector<DeveloperApp>>(text);
  if (!apps) return;
  for (const auto& app : *apps) roundTrip<DeveloperApp>(toJSON(app).dump());
}

// Every top-level member's source text must parse to the member a parser keeps.
void rawMembers(std::string_view text) {
  auto doc = parseJSON(text);
  if (!doc || !doc->is_object()) {
    FUZZ_CHECK(!doc || !rawMember(text, "theme"), std::string(text.substr(0, 200)));
    return;
  }
  int checked = 0;
  for (const auto& [key, value] : doc->items()) {
    if (++checked > 16) break;
    const auto raw = rawMember(text, key);
    FUZZ_CHECK(raw.has_value(), key);
    auto reparsed = parseJSON(*raw);
    FUZZ_CHECK(reparsed.has_value() && *reparsed == value, *raw);
  }
}

void themeDetail(std::string_view text) {
  auto detail = decodeStoreThemeDetail(text);
  if (detail && !detail->ThemeRaw.empty()) FUZZ_CHECK(parseJSON(detail->ThemeRaw).has_value(), detail->ThemeRaw);
  auto action = decodeThemeActionResponse(text);
  if (action && !action->ThemeRaw.empty()) FUZZ_CHECK(parseJSON(action->ThemeRaw).has_value(), action->ThemeRaw);
}

using Decoder = void (*)(std::string_view);
constexpr Decoder kDecoders[] = {
    rawMembers,
    themeDetail,
    roundTrip<DevStore>,
    roundTrip<StoreTheme>,
    roundTrip<ThemeFile>,
    roundTrip<DeveloperApp>,
    roundTripApps,
    decodeOnly<StoreListResponse>,
    decodeOnly<StoreCreateResponse>,
    decodeOnly<StoreGetResponse>,
    decodeOnly<StoreThemesResponse>,
    decodeOnly<PreviewLinkResponse>,
    decodeOnly<TransferResponse>,
    decodeOnly<FileListResponse>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = quorva::fuzz::asText(data + 1, size - 1);
  kDecoders[data[0] % std::size(kDecoders)](text);
  return 0;
}

std::vector<std::string> fuzzLimitInputs() {
  using namespace quorva::fuzz;
  const std::string bad = overlongAndSurrogateForms();
  std::vector<std::string> inputs;
  // Each document through every decoder.
  const std::string documents[] = {
      nested("[", "]"),
      "{\"theme\":" + nested("{\"a\":", "}") + ",\"role\":\"main\"}",
      "{\"stores\":[" + nested("[", "]") + "]}",
      "{\"name\":\"" + repeated("n", kLongLineBytes) + "\",\"theme\":{\"x\":1}}",
      "{\"theme\":\"" + repeated("\\\"", kLongLineBytes) + "\"}",
      "{\"name\":\"" + bad + "\"}",
      "{\"theme\":\"\\ud800\",\"name\":\"\\udc00\\ud800\"}",
      "{\"files\":[{\"path\":\"" + longPath() + "\",\"size\":1e400}]}",
      "{\"" + longPath() + "\":1,\"theme\":[1,2]}",
  };
  // Through every decoder; the 10 MB ones only through those that treat them differently.
  for (const auto& document : documents) {
    const std::size_t decoders = document.size() > kLongLineBytes ? 4 : std::size(kDecoders);
    for (std::size_t i = 0; i < decoders; ++i) inputs.push_back(static_cast<char>(i) + document);
  }
  return inputs;
}
