// The one-pass reading of a tree reply against the tree decode and the search
// over its tree (TiledParentOracle), over the captured trees (tests/fixtures),
// the committed fuzz inputs and seeded mutations of all of them: edits of
// single bytes, truncations, edits of tokens, keys shuffled in every object,
// layouts made tabbed or stacked, and identities repeated.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "text/utf8.hpp"
#include "tiled_parent_oracle.hpp"

namespace brantwell::fuzzing {
namespace {

/// The whole content of the file at `path`.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Every captured tree and every committed input of the tree targets.
std::vector<std::pair<std::string, std::string>> base_payloads() {
  std::vector<std::pair<std::string, std::string>> payloads;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(BRANTWELL_FIXTURE_DIR))) {
    if (entry.path().string().ends_with(".tree.json")) {
      payloads.emplace_back(entry.path().string(), read_file(entry.path()));
    }
  }
  for (const char* folder : {"corpus", "regressions"}) {
    for (const char* target : {"tree_node", "tiled_parent"}) {
      const auto directory = std::filesystem::path(BRANTWELL_FUZZ_DIR) / folder / target;
      if (!std::filesystem::exists(directory)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        payloads.emplace_back(entry.path().string(), read_file(entry.path()));
      }
    }
  }
  std::sort(payloads.begin(), payloads.end());
  return payloads;
}

using Random = std::mt19937_64;

/// A position in `text`, up to its end when `past_end`.
std::size_t position(Random& random, const std::string& text, bool past_end = false) {
  const std::size_t count = text.size() + (past_end ? 1 : 0);
  return count == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

/// The places where `needle` starts in `text`.
std::vector<std::size_t> occurrences(const std::string& text, std::string_view needle) {
  std::vector<std::size_t> places;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    places.push_back(at);
  }
  return places;
}

/// One byte replaced, removed or added, from those that make or break JSON.
void edit_byte(Random& random, std::string& text) {
  static constexpr std::string_view kBytes = "{}[],:\"\\ 0123456789-.eEtrufalsn\x01\xff";
  const char byte =
      kBytes[std::uniform_int_distribution<std::size_t>(0, kBytes.size() - 1)(random)];
  switch (random() % 3) {
    case 0:
      if (!text.empty()) text[position(random, text)] = byte;
      break;
    case 1:
      if (!text.empty()) text.erase(position(random, text), 1);
      break;
    default: text.insert(position(random, text, true), 1, byte);
  }
}

/// `from`, at one of the places where it occurs in `text`, replaced by `to`.
void replace_one(Random& random, std::string& text, std::string_view from, std::string_view to) {
  const std::vector<std::size_t> places = occurrences(text, from);
  if (places.empty()) return;
  text.replace(places[random() % places.size()], from.size(), to);
}

/// One container's layout made tabbed or stacked, or one tabbed or stacked
/// made a split.
void edit_layout(Random& random, std::string& text) {
  static constexpr std::string_view kLayouts[] = {"\"splith\"", "\"splitv\"", "\"tabbed\"",
                                                  "\"stacked\""};
  const std::string_view from = kLayouts[random() % std::size(kLayouts)];
  const std::string_view to = kLayouts[random() % std::size(kLayouts)];
  replace_one(random, text, std::string("\"layout\":") + std::string(from),
              std::string("\"layout\":") + std::string(to));
}

/// One token, where it occurs, replaced by another that breaks a rule or
/// moves containers: other layouts, keys, literals, numbers of the kinds the
/// rules refuse, children made floating and floating ones tiled.
void edit_token(Random& random, std::string& text) {
  static constexpr std::pair<std::string_view, std::string_view> kEdits[] = {
      {"\"output\"", "\"tabbed\""},
      {"\"none\"", "\"stacked\""},
      {"\"layout\"", "\"Layout\""},
      {"\"nodes\":[", "\"floating_nodes\":["},
      {"\"floating_nodes\":[", "\"nodes\":["},
      {"\"nodes\":[{", "\"floating_nodes\":[],\"nodes\":[{"},
      {"\"floating_nodes\":[{", "\"nodes\":[],\"floating_nodes\":[{"},
      {"\"id\":", "\"id\":-"},
      {"\"id\":", "\"id\":1.5,\"x\":"},
      {"\"id\":", "\"id\":18446744073709551616,\"x\":"},
      {"true", "null"},
      {"false", "0"},
      {"null", "\"\\u00\""},
      {"\"name\":", "\"name\":\"\\x\","},
      {"{", "{\"id\":1,"},
      {"[", "[{},"},
      {"}", ",}"},
      {"\"", "'"},
  };
  const auto& [from, to] = kEdits[random() % std::size(kEdits)];
  replace_one(random, text, from, to);
}

/// The value of one `"id":` set to that of another, so that two containers
/// share an identity.
void repeat_id(Random& random, std::string& text) {
  const std::vector<std::size_t> places = occurrences(text, "\"id\":");
  if (places.size() < 2) return;
  const auto number_at = [&](std::size_t place) {
    const std::size_t first = place + 5;
    const std::size_t last = text.find_first_not_of("0123456789", first);
    return std::pair(first, (last == std::string::npos ? text.size() : last) - first);
  };
  const auto [from_first, from_size] = number_at(places[random() % places.size()]);
  const std::string value = text.substr(from_first, from_size);
  const auto [to_first, to_size] = number_at(places[random() % places.size()]);
  text.replace(to_first, to_size, value);
}

/// The keys of every object in random order, `layout` after `nodes` among
/// them; the text unchanged when it is not JSON.
void shuffle_keys(Random& random, std::string& text) {
  using Json = nlohmann::ordered_json;
  Json json = Json::parse(decode_utf8_lossy(text), nullptr, false);
  if (json.is_discarded()) return;
  const auto shuffle = [&](auto& self, Json& value) -> void {
    if (value.is_array()) {
      for (Json& element : value) self(self, element);
      return;
    }
    if (!value.is_object()) return;
    std::vector<std::pair<std::string, Json>> members;
    for (auto& [key, member] : value.items()) members.emplace_back(key, std::move(member));
    std::shuffle(members.begin(), members.end(), random);
    value = Json::object();
    for (auto& [key, member] : members) {
      self(self, member);
      value[key] = std::move(member);
    }
  };
  shuffle(shuffle, json);
  text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

/// One to three mutations of `base`.
std::string mutate(Random& random, const std::string& base) {
  std::string text = base;
  const int count = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < count; ++i) {
    switch (random() % 8) {
      case 0: edit_byte(random, text); break;
      case 1: text.resize(position(random, text, true)); break;
      case 2: edit_token(random, text); break;
      case 3:
      case 4: shuffle_keys(random, text); break;
      case 5: repeat_id(random, text); break;
      default: edit_layout(random, text);
    }
  }
  return text;
}

/// Mutations made of each base payload.
constexpr int kMutationsPerPayload = 64;

TEST(TiledParentEquivalence, BasePayloadsAndTheirMutations) {
  TiledParentOracle oracle;
  Random random(29);
  std::size_t payloads = 0;
  std::size_t mismatches = 0;
  const auto check = [&](const std::string& name, const std::string& text) {
    ++payloads;
    if (auto mismatch = oracle.mismatch(text)) {
      ++mismatches;
      ADD_FAILURE() << name << ": " << *mismatch << "\n payload: " << text.substr(0, 2000);
    }
  };
  const auto bases = base_payloads();
  ASSERT_GT(bases.size(), 90u) << "the fixtures or the fuzz inputs are missing";
  for (const auto& [name, text] : bases) {
    check(name, text);
    for (int i = 0; i < kMutationsPerPayload; ++i) {
      check(name + " mutated (seed 29, draw " + std::to_string(i) + ")", mutate(random, text));
    }
  }
  // Most of the mutations of trees must still be trees, or the decisions go
  // untested.
  EXPECT_GT(oracle.accepted(), payloads / 4);
  std::printf("%zu base payloads, %zu payloads, %zu accepted, %zu decisions, %zu mismatches\n",
              bases.size(), payloads, oracle.accepted(), oracle.decisions(), mismatches);
}

}  // namespace
}  // namespace brantwell::fuzzing
