// The decoder and the records when memory runs out: every allocation of a
// decode is made to fail in turn, and each time the decode must end with the
// system's "Cannot allocate memory" failure, give back what it took and leave
// the decoder fit for the next payload; destroying a tree must not allocate
// at all. This executable replaces the global operator new and delete, so
// that it can count and refuse allocations, and so runs apart from the other
// tests.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/event_frame.hpp"
#include "layout/json_decoder.hpp"
#include "layout/window_event_frame.hpp"
#include "tree_decoder.hpp"

namespace {

// The allocations of the test's thread, counted while `counting` is set.
// `refuse_at` counts down to the allocation that is refused (0: none);
// with `refuse_all` every allocation is refused.
struct AllocationCounter {
  bool counting = false;
  bool refuse_all = false;
  std::size_t refuse_at = 0;
  std::size_t attempts = 0;
  // Blocks allocated and not yet freed, while counting.
  long live = 0;
};
thread_local AllocationCounter counter;

void* allocate(std::size_t size) noexcept {
  if (counter.counting) {
    ++counter.attempts;
    if (counter.refuse_all || (counter.refuse_at != 0 && --counter.refuse_at == 0)) {
      return nullptr;
    }
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr && counter.counting) ++counter.live;
  return block;
}

void release(void* block) noexcept {
  if (block != nullptr && counter.counting) --counter.live;
  std::free(block);
}

void* allocate_or_throw(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

// Every form that the default library would pair with another, so that all
// blocks come from malloc and go back to free (as the sanitizers check).
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace brantwell {
namespace {

const std::filesystem::path kFixtures = BRANTWELL_FIXTURE_DIR;
const std::string kOutOfMemory = "Cannot allocate memory (os error 12)";

simdjson::padded_string fixture(const std::string& name) {
  std::ifstream file(kFixtures / name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << "no fixture " << name;
  return simdjson::padded_string(text.str());
}

// Counts the allocations while it lives.
class Counting {
 public:
  Counting() { counter = AllocationCounter{true, false, 0, 0, 0}; }
  ~Counting() { counter.counting = false; }
  /// Refuses the `nth` allocation from now on, and only that one.
  void refuse(std::size_t nth) { counter.refuse_at = nth; }
  /// Refuses every allocation from now on.
  void refuse_all() { counter.refuse_all = true; }
  std::size_t attempts() const { return counter.attempts; }
  /// Blocks allocated and not freed since the start (negative when more
  /// older ones were freed).
  long live() const { return counter.live; }
};

// The JSON library picks its kernel on first use, allocating once and where
// a refusal cannot be survived; so that is done before any test counts.
class JsonKernelPicked : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(JsonDecoder().decode_subscribe_reply(fixture("i3-4.22/subscribe_reply.json")).ok());
  }
};
::testing::Environment* const kJsonKernelPicked =
    ::testing::AddGlobalTestEnvironment(new JsonKernelPicked);

// One decode of a fixture by one of the decoder's entry points; true when it
// succeeded, else the failure's message in `message`.
using Decode = bool (*)(JsonDecoder&, const simdjson::padded_string&, std::string& message);

template <auto Entry>
bool decode_with(JsonDecoder& decoder, const simdjson::padded_string& json, std::string& message) {
  auto result = (decoder.*Entry)(json);
  if (!result) message = result.failure().message();
  return result.ok();
}

// A tree read as the program reads it: the search for one container, here
// one that is not in it, so that every node is read.
bool search_tree(JsonDecoder& decoder, const simdjson::padded_string& json, std::string& message) {
  auto result = decoder.find_placement(json, 0, Parent::Split);
  if (!result) message = result.failure().message();
  return result.ok();
}

// How each fixture is decoded: trees, the SUBSCRIBE reply, and window
// events (every other file).
Decode decode_for(const std::string& name) {
  if (name.ends_with(".tree.json")) return search_tree;
  if (name.ends_with("/subscribe_reply.json")) {
    return decode_with<&JsonDecoder::decode_subscribe_reply>;
  }
  return decode_with<&JsonDecoder::decode_window_event>;
}

// The fixtures of every capture folder, as "i3-4.22/plain.tree.json".
std::vector<std::string> fixture_names(std::string_view suffix = ".json") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixtures)) {
    const std::string name = entry.path().lexically_relative(kFixtures).string();
    if (entry.is_regular_file() && name.ends_with(suffix)) names.push_back(name);
  }
  EXPECT_FALSE(names.empty()) << "no fixtures ending in " << suffix;
  return names;
}

// Refuses the first, second, ... allocation of the decode of each fixture,
// by a decoder that is fresh (its index still to be made) and by one that
// has decoded before, through the last allocation of the decode. Each time,
// the decoder decodes the payload again afterwards, and once it is gone all
// its memory has been given back.
TEST(AllocationFailureTest, EveryRefusedAllocationOfADecodeFailsThatPayload) {
  for (const std::string& name : fixture_names()) {
    SCOPED_TRACE(name);
    const simdjson::padded_string json = fixture(name);
    const Decode decode = decode_for(name);
    for (const bool warm : {false, true}) {
      SCOPED_TRACE(warm ? "a decoder that has decoded before" : "a fresh decoder");
      std::size_t allocations = 0;
      {
        JsonDecoder decoder;
        std::string message;
        if (warm) {
          ASSERT_TRUE(decode(decoder, json, message)) << message;
        }
        Counting counting;
        ASSERT_TRUE(decode(decoder, json, message)) << message;
        allocations = counting.attempts();
      }
      // A fresh decoder makes its index; a warm one may need nothing at all.
      if (!warm) {
        ASSERT_GT(allocations, 0u);
      }
      for (std::size_t refused = 1; refused <= allocations; ++refused) {
        SCOPED_TRACE("allocation " + std::to_string(refused) + " of " +
                     std::to_string(allocations));
        Counting counting;
        {
          JsonDecoder decoder;
          std::string message;
          if (warm) {
            ASSERT_TRUE(decode(decoder, json, message)) << message;
          }
          counting.refuse(refused);
          EXPECT_FALSE(decode(decoder, json, message));
          EXPECT_EQ(message, kOutOfMemory);
          EXPECT_TRUE(decode(decoder, json, message)) << "the next decode: " << message;
        }
        EXPECT_EQ(counting.live(), 0) << "memory kept after the decoder is gone";
      }
    }
  }
}

// A window event that cannot be decoded for want of memory says nothing
// about the event stream: it is the program's failure, not the stream's end.
TEST(AllocationFailureTest, ARefusedAllocationInAWindowEventIsAFailureNotAStreamFault) {
  const simdjson::padded_string payload = fixture("i3-4.22/window_focus.json");
  std::string bytes(kIpcMagic);
  for (const std::uint32_t field :
       {static_cast<std::uint32_t>(payload.size()), wire_type(EventKind::Window)}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(field >> shift));
  }
  bytes.append(payload.data(), payload.size());
  EventBuffer buffer;
  auto room = buffer.room();
  ASSERT_TRUE(room);
  ASSERT_GE(room->size(), bytes.size());
  std::memcpy(room->data(), bytes.data(), bytes.size());
  buffer.commit(bytes.size());

  const auto item = front_event_frame(buffer);
  ASSERT_TRUE(item);
  const auto* frame = std::get_if<EventFrame>(&*item);
  ASSERT_NE(frame, nullptr);

  JsonDecoder decoder;
  std::optional<WindowEventItem> decoded;
  {
    Counting counting;
    counting.refuse(1);
    decoded = decode_window_frame(*frame, decoder);
  }
  const Failure* failure = std::get_if<Failure>(&*decoded);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->message(), kOutOfMemory);
}

// A decoded tree dies while every allocation is refused.
TEST(AllocationFailureTest, DestroyingATreeAllocatesNothing) {
  for (const std::string& name : fixture_names(".tree.json")) {
    SCOPED_TRACE(name);
    const simdjson::padded_string json = fixture(name);
    TreeDecoder decoder;
    auto tree = std::make_unique<Result<TreeNode>>(decoder.decode(json));
    ASSERT_TRUE(*tree);
    Counting counting;
    counting.refuse_all();
    tree.reset();
    EXPECT_EQ(counting.attempts(), 0u);
  }
}

// Taking a tree back needs room for the lists that the decoder keeps: with
// any of those allocations refused, the tree is freed instead, and the
// decoder goes on decoding as before.
TEST(AllocationFailureTest, ATreeTakenBackWithoutRoomIsFreedAndTheDecoderGoesOn) {
  for (const std::string& name : fixture_names(".tree.json")) {
    SCOPED_TRACE(name);
    const simdjson::padded_string json = fixture(name);
    std::size_t allocations = 0;
    {
      TreeDecoder decoder;
      auto tree = decoder.decode(json);
      ASSERT_TRUE(tree);
      Counting counting;
      decoder.recycle(std::move(tree).value());
      allocations = counting.attempts();
    }
    for (std::size_t refused = 1; refused <= allocations; ++refused) {
      SCOPED_TRACE("allocation " + std::to_string(refused) + " of " + std::to_string(allocations));
      Counting counting;
      {
        TreeDecoder decoder;
        auto tree = decoder.decode(json);
        ASSERT_TRUE(tree);
        counting.refuse(refused);
        decoder.recycle(std::move(tree).value());
        auto next = decoder.decode(json);
        EXPECT_TRUE(next) << "the next decode: " << next.failure().message();
      }
      EXPECT_EQ(counting.live(), 0) << "memory kept after the decoder is gone";
    }
  }
}

// Deep chains of tiling and floating children, as the walk that destroys
// them takes turns down and back up: everything is freed, nothing allocated.
TEST(AllocationFailureTest, DestroyingADeepMixedTreeFreesEverythingAndAllocatesNothing) {
  long built = 0;
  auto tree = std::make_unique<TreeNode>();
  {
    Counting counting;
    TreeNode* parent = tree.get();
    for (std::size_t level = 1; level < 20'000; ++level) {
      if (level % 3 == 0) {
        TreeNode& floating = parent->floating_nodes.emplace_back();
        floating.nodes.emplace_back().floating_nodes.emplace_back();
        floating.nodes.emplace_back();
      }
      parent->nodes.emplace_back();
      parent = &parent->nodes.emplace_back();
      parent->name.emplace("a container with a name too long for the string's own room");
    }
    built = counting.live();
  }
  Counting counting;
  counting.refuse_all();
  tree.reset();
  EXPECT_EQ(counting.attempts(), 0u);
  EXPECT_EQ(counting.live(), -built - 1) << "every block of the tree is freed";
}

}  // namespace
}  // namespace brantwell
