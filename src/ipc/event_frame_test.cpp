// event_frame_test.cpp: tests of the event buffer and the frames taken from it, fed in reads of
// every size.
#include "ipc/event_frame.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

std::string frame(std::uint32_t type, std::string_view payload) {
  std::string out(kIpcMagic);
  // The length comes before the type, each as four bytes with the lowest first: a 50-byte payload
  // gives 32 00 00 00 in hex.
  for (std::uint32_t value : {static_cast<std::uint32_t>(payload.size()), type}) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  return out.append(payload);
}

constexpr std::uint32_t kWindowEvent = wire_type(EventKind::Window);

/// A window event's payload; only its length and bytes matter here.
std::string window_event(const std::string& change, std::uint64_t id,
                         const std::string& title = "t") {
  return R"({"change":")" + change + R"(","container":{"id":)" + std::to_string(id) +
         R"(,"name":")" + title + R"("}})";
}

/// One item taken out of the buffer, with the payload of a frame copied.
struct Taken {
  // For a frame, the payload view in here points into the buffer and must not be read after
  // further feeding; the copy below outlives that.
  EventItem item;
  std::string payload;
};

/// Feeds `bytes` to a buffer in reads of `chunk` bytes and collects every
/// item taken on the way, as the reader does.
struct Feeder {
  EventBuffer buffer;
  std::vector<Taken> items;

  void feed(std::string_view bytes, std::size_t chunk) {
    while (!bytes.empty()) {
      auto room = buffer.room();
      // A failed assertion leaves only this function, not the calling test, so the tests check for
      // themselves what was collected.
      ASSERT_TRUE(room);
      const std::size_t count = std::min({chunk, room->size(), bytes.size()});
      std::memcpy(room->data(), bytes.data(), count);
      buffer.commit(count);
      bytes.remove_prefix(count);
      while (auto item = front_event_frame(buffer)) {
        const auto* frame = std::get_if<EventFrame>(&*item);
        if (frame == nullptr) {
          items.push_back({std::move(*item), {}});
          // An item that is no frame has no size to consume, so asking again would not advance;
          // the bytes still to be fed are dropped.
          return;
        }
        std::string payload(frame->payload);
        // Read before the item is moved, since the pointer leads into it.
        const std::size_t size = frame->size;
        items.push_back({std::move(*item), std::move(payload)});
        buffer.consume(size);
      }
    }
  }
};

/// The payload of a window event taken out.
const std::string& window_payload(const Taken& taken) {
  EXPECT_EQ(std::get<EventFrame>(taken.item).kind, EventKind::Window);
  return taken.payload;
}

TEST(EventFrame, FramesSurviveAnyChunkingAndComeOutInOrder) {
  std::string stream;
  for (std::uint64_t id = 1; id <= 40; ++id)
    stream += frame(kWindowEvent, window_event("focus", id));
  // Reads of 13, 14 and 15 bytes end one short of, at and one past the first 14-byte header. The
  // last size offers the whole stream, so one commit can complete many frames.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{13}, std::size_t{14}, std::size_t{15},
                            std::size_t{1000}, stream.size()}) {
    Feeder feeder;
    feeder.feed(stream, chunk);
    ASSERT_EQ(feeder.items.size(), 40u) << "chunk " << chunk;
    for (std::uint64_t id = 1; id <= 40; ++id) {
      EXPECT_EQ(window_payload(feeder.items[id - 1]), window_event("focus", id));
    }
    EXPECT_TRUE(feeder.buffer.unread().empty());
  }
}

TEST(EventFrame, BufferGrowsToTheLargestFrameOnly) {
  const std::string big = frame(kWindowEvent, window_event("title", 7, std::string(100000, 'x')));
  Feeder feeder;
  EXPECT_EQ(feeder.buffer.capacity(), EventBuffer::kInitialCapacity);
  feeder.feed(big + frame(kWindowEvent, window_event("focus", 8)), 4096);
  ASSERT_EQ(feeder.items.size(), 2u);
  EXPECT_EQ(window_payload(feeder.items[1]), window_event("focus", 8));
  // The big frame is 100063 bytes long, so the capacity must reach that yet stay below 400252.
  EXPECT_GE(feeder.buffer.capacity(), big.size());
  EXPECT_LT(feeder.buffer.capacity(), 4 * big.size());
}

TEST(EventFrame, BufferGrownForAHugeFrameIsFreedOnceEmptyAndStartsOverSmall) {
  const std::string huge = frame(kWindowEvent, window_event("title", 7, std::string(3 << 20, 'x')));
  const std::string next = frame(kWindowEvent, window_event("focus", 8));
  Feeder feeder;
  // The 20 extra bytes are the next frame's header and six bytes of its payload: too few to be
  // taken, but enough to forbid a release.
  feeder.feed(huge + next.substr(0, 20), 1 << 16);
  ASSERT_EQ(feeder.items.size(), 1u);
  EXPECT_FALSE(feeder.buffer.release_if_large()) << "bytes are still unread";
  feeder.feed(next.substr(20), 1 << 16);
  ASSERT_EQ(feeder.items.size(), 2u);
  EXPECT_GT(feeder.buffer.capacity(), EventBuffer::kLargeCapacity);
  EXPECT_TRUE(feeder.buffer.release_if_large());
  EXPECT_EQ(feeder.buffer.capacity(), 0u);
  EXPECT_FALSE(feeder.buffer.release_if_large());

  // After the release the buffer holds no storage, so this feed also shows that room() allocates
  // again, at the initial size.
  feeder.feed(frame(kWindowEvent, window_event("focus", 9)), 1 << 16);
  ASSERT_EQ(feeder.items.size(), 3u);
  EXPECT_EQ(window_payload(feeder.items[2]), window_event("focus", 9));
  EXPECT_EQ(feeder.buffer.capacity(), EventBuffer::kInitialCapacity);
}

TEST(EventFrame, BufferOfOrdinaryFramesIsKept) {
  Feeder feeder;
  feeder.feed(frame(kWindowEvent, window_event("title", 7, std::string(100000, 'x'))), 4096);
  ASSERT_EQ(feeder.items.size(), 1u);
  // The buffer is empty here, so the refusal comes from its size: grown, but not beyond what
  // counts as large.
  EXPECT_FALSE(feeder.buffer.release_if_large());
  EXPECT_GT(feeder.buffer.capacity(), EventBuffer::kInitialCapacity);
}

TEST(EventFrame, TakingAFrameLeavesTheRestInPlace) {
  const std::string first = frame(kWindowEvent, window_event("focus", 1));
  const std::string second = frame(kWindowEvent, window_event("focus", 2));
  const std::string bytes = first + second.substr(0, 20);
  EventBuffer buffer;
  auto room = buffer.room();
  ASSERT_TRUE(room);
  // The first frame is 64 bytes, so 84 are copied at once; this relies on a new buffer offering at
  // least that much room.
  std::memcpy(room->data(), bytes.data(), bytes.size());
  buffer.commit(bytes.size());
  const char* start = buffer.unread().data();

  const auto item = front_event_frame(buffer);
  ASSERT_TRUE(item);
  const auto& frame = std::get<EventFrame>(*item);
  EXPECT_EQ(frame.payload.data(), start + kIpcHeaderSize);
  EXPECT_EQ(frame.size, first.size());
  // Looking at a frame does not take it. Only consume moves the front, and the bytes behind stay
  // at their address, 64 past the old start.
  EXPECT_EQ(buffer.unread().data(), start);
  buffer.consume(frame.size);
  EXPECT_EQ(buffer.unread().data(), start + first.size());
  EXPECT_EQ(buffer.unread(), second.substr(0, 20));
  EXPECT_FALSE(front_event_frame(buffer));
}

TEST(EventFrame, HeaderAloneIsNotYetAFrame) {
  Feeder feeder;
  // The header states a length of 0, yet no item comes out and its 14 bytes stay unread.
  feeder.feed(frame(kWindowEvent, ""), 1 << 20);
  EXPECT_TRUE(feeder.items.empty());
  EXPECT_EQ(feeder.buffer.unread().size(), kIpcHeaderSize);
}

TEST(EventFrame, KindsAndFaults) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;  // "window", "other", "fault", or a failure's message
  };
  // The header alone decides the kind, so payloads that are not JSON still count as frames. A
  // foreign magic ends as a StreamFault, an unknown kind as a Failure whose message is compared.
  for (const auto& c : std::initializer_list<Case>{
           {"window event", frame(kWindowEvent, window_event("focus", 1)), "window"},
           {"window kind without the event bit",
            frame(wire_type(EventKind::Window) & ~kEventBit, window_event("focus", 1)), "window"},
           {"window event, payload not read", frame(kWindowEvent, "not json"), "window"},
           {"workspace event, payload not read", frame(wire_type(EventKind::Workspace), "not json"),
            "other"},
           {"tick event", frame(wire_type(EventKind::Tick), "{}"), "other"},
           {"kind above the last", frame(wire_type(kLastEventKind) + 1, "{}"),
            "Unknown event found"},
           {"foreign magic", "i3-IPC" + frame(kWindowEvent, "{}").substr(kIpcMagic.size()),
            "fault"},
       }) {
    Feeder feeder;
    feeder.feed(c.bytes, 1 << 20);
    ASSERT_EQ(feeder.items.size(), 1u) << c.what;
    const EventItem& item = feeder.items[0].item;
    std::string got;
    if (auto* frame = std::get_if<EventFrame>(&item))
      got = frame->kind == EventKind::Window ? "window" : "other";
    if (std::holds_alternative<StreamFault>(item)) got = "fault";
    if (auto* failure = std::get_if<Failure>(&item)) got = failure->message();
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace brantwell
