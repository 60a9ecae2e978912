/*
 * Tests the path from raw IPC bytes to decoded events, with a Feeder in place of the connection.
 * It copies bytes into the buffer's room, commits them and calls decode_event_frame until that
 * yields nothing. Unlike a mere look at the front, that call also takes the frame out of the
 * buffer, so the tests never consume anything themselves. Window events are recognised by their
 * container's id, and whatever is not an event ends the feeding.
 */
#include "ipc/event_reader.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

std::string frame(std::uint32_t type, std::string_view payload) {
  std::string out = "i3-ipc";
  for (std::uint32_t value : {static_cast<std::uint32_t>(payload.size()), type}) {
    // Lowest byte first: type 0x80000003, the event bit plus kind 3, goes out as 03 00 00 80.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  return out.append(payload);
}

/// A window event whose container has every key a node needs.
std::string window_event(const std::string& change, std::uint64_t id, const std::string& title = "t") {
  // One rectangle serves all four places, since no test here looks at its values.
  const std::string rect = R"({"x":0,"y":0,"width":10,"height":20})";
  return R"({"change":")" + change + R"(","container":{"id":)" + std::to_string(id) +
         R"(,"type":"con","layout":"splith","orientation":"none","border":"normal","rect":)" + rect +
         R"(,"window_rect":)" + rect + R"(,"deco_rect":)" + rect + R"(,"geometry":)" + rect +
         R"(,"urgent":false,"focused":true,"sticky":false,"focus":[],"fullscreen_mode":0,)"
         R"("floating_nodes":[],"nodes":[],"name":")" + title + R"("}})";
}

/// Feeds `bytes` to a buffer in reads of `chunk` bytes and collects every
/// item decoded on the way, as the reader does.
struct Feeder {
  EventBuffer buffer;
  JsonDecoder decoder;
  std::vector<EventItem> items;

  void feed(std::string_view bytes, std::size_t chunk) {
    while (!bytes.empty()) {
      auto room = buffer.room();
      ASSERT_TRUE(room);
      // A read is bounded by the chunk, by the room offered and by what is left, so a large chunk
      // may still take several rounds.
      const std::size_t count = std::min({chunk, room->size(), bytes.size()});
      std::memcpy(room->data(), bytes.data(), count);
      buffer.commit(count);
      bytes.remove_prefix(count);
      // One commit can complete several frames, so the buffer is drained before the next read.
      while (auto item = decode_event_frame(buffer, decoder)) {
        const bool fault = !std::holds_alternative<Event>(*item);
        items.push_back(std::move(*item));
        // Stopping at the first item that is not an event keeps it last in the list and leaves the
        // remaining bytes unfed.
        if (fault) return;
      }
    }
  }
};

std::uint64_t window_id(const EventItem& item) {
  // std::get throws when the item is a fault or failure, which fails the test at once; a wrong
  // kind is recorded and the test goes on.
  const auto& event = std::get<Event>(item);
  EXPECT_EQ(event.kind, EventKind::Window);
  return event.window->container.id;
}

TEST(EventReader, FramesSurviveAnyChunkingAndComeOutInOrder) {
  std::string stream;
  for (std::uint64_t id = 1; id <= 40; ++id) stream += frame(0x80000003, window_event("focus", id));
  // The sizes around 14 split the first header one byte early, exactly at its end and one byte
  // into the payload; single bytes try every split.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{13}, std::size_t{14}, std::size_t{15}, std::size_t{1000},
                            stream.size()}) {
    Feeder feeder;
    feeder.feed(stream, chunk);
    ASSERT_EQ(feeder.items.size(), 40u) << "chunk " << chunk;
    for (std::uint64_t id = 1; id <= 40; ++id) EXPECT_EQ(window_id(feeder.items[id - 1]), id);
    EXPECT_TRUE(feeder.buffer.unread().empty());
  }
}

TEST(EventReader, BufferGrowsToTheLargestFrameOnly) {
  const std::string big = frame(0x80000003, window_event("title", 7, std::string(100000, 'x')));
  Feeder feeder;
  EXPECT_EQ(feeder.buffer.capacity(), EventBuffer::kInitialCapacity);
  feeder.feed(big + frame(0x80000003, window_event("focus", 8)), 4096);
  ASSERT_EQ(feeder.items.size(), 2u);
  EXPECT_EQ(window_id(feeder.items[1]), 8u);
  // The title alone is 100000 bytes, far more than one 4096-byte read, so the buffer must grow
  // while the frame is still incomplete. The upper bound keeps that growth in proportion to the
  // frame.
  EXPECT_GE(feeder.buffer.capacity(), big.size());
  EXPECT_LT(feeder.buffer.capacity(), 4 * big.size());
}

TEST(EventReader, TakingAFrameLeavesTheRestInPlace) {
  const std::string first = frame(0x80000003, window_event("focus", 1));
  const std::string second = frame(0x80000003, window_event("focus", 2));
  // The second frame is cut after its 14-byte header and six payload bytes, so its length is known
  // but it cannot be decoded yet.
  const std::string bytes = first + second.substr(0, 20);
  EventBuffer buffer;
  JsonDecoder decoder;
  auto room = buffer.room();
  ASSERT_TRUE(room);
  std::memcpy(room->data(), bytes.data(), bytes.size());
  buffer.commit(bytes.size());
  const char* start = buffer.unread().data();

  ASSERT_TRUE(decode_event_frame(buffer, decoder));
  // The rest is not shifted to the front: its address is the old start plus the length of the
  // frame taken.
  EXPECT_EQ(buffer.unread().data(), start + first.size());
  EXPECT_EQ(buffer.unread(), second.substr(0, 20));
  // An incomplete frame yields no item rather than a fault.
  EXPECT_FALSE(decode_event_frame(buffer, decoder));
}

TEST(EventReader, HeaderAloneIsNotYetAFrame) {
  Feeder feeder;
  feeder.feed(frame(0x80000003, ""), 1 << 20);
  EXPECT_TRUE(feeder.items.empty());
  EXPECT_EQ(feeder.buffer.unread().size(), 14u);
}

TEST(EventReader, KindsAndFaults) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;  // "window", "other", "fault", or a failure's message
  };
  // A workspace payload that is not JSON passes, while a window event without a container, or with
  // the change "resize", is a fault. Type 0x80000007 is still accepted; 0x80000008 gives a Failure
  // with its own message.
  for (const auto& c : std::initializer_list<Case>{
           {"window event", frame(0x80000003, window_event("focus", 1)), "window"},
           {"window kind without the event bit", frame(0x00000003, window_event("focus", 1)), "window"},
           {"workspace event, payload not read", frame(0x80000000, "not json"), "other"},
           {"tick event", frame(0x80000007, "{}"), "other"},
           {"kind above the last", frame(0x80000008, "{}"), "Unknown event found"},
           {"foreign magic", "i3-IPC" + frame(0x80000003, "{}").substr(6), "fault"},
           {"undecodable window event", frame(0x80000003, R"({"change":"focus"})"), "fault"},
           {"unknown change", frame(0x80000003, window_event("resize", 1)), "fault"},
       }) {
    Feeder feeder;
    feeder.feed(c.bytes, 1 << 20);
    ASSERT_EQ(feeder.items.size(), 1u) << c.what;
    const EventItem& item = feeder.items[0];
    // Stays empty when no alternative below matches, which no case expects.
    std::string got;
    if (auto* event = std::get_if<Event>(&item)) got = event->kind == EventKind::Window ? "window" : "other";
    if (std::holds_alternative<StreamFault>(item)) got = "fault";
    if (auto* failure = std::get_if<Failure>(&item)) got = failure->message();
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace brantwell
