// window_event_frame_test.cpp: what a window event's frame comes to.
#include "layout/window_event_frame.hpp"

#include <gtest/gtest.h>

#include <simdjson.h>

#include <initializer_list>
#include <string>

namespace brantwell {
namespace {

// A window event whose container has every key a node needs.
std::string window_event(const std::string& change) {
  const std::string rect = R"({"x":0,"y":0,"width":10,"height":20})";
  return R"({"change":")" + change +
         R"(","container":{"id":7,"type":"con","layout":"splith","orientation":"none",)"
         R"("border":"normal","rect":)" +
         rect + R"(,"window_rect":)" + rect + R"(,"deco_rect":)" + rect + R"(,"geometry":)" + rect +
         R"(,"urgent":false,"focused":true,"sticky":false,"focus":[],"fullscreen_mode":0,)"
         R"("floating_nodes":[],"nodes":[],"name":"t"}})";
}

// A payload that decodes is the event; one that does not is a fault of the
// stream, which ends the sender loop normally, never the program's failure.
TEST(DecodeWindowFrame, APayloadThatDoesNotDecodeIsAFaultOfTheStream) {
  struct Case {
    const char* what;
    std::string payload;
    const char* expected;  // "event" or "fault"
  };
  for (const auto& c : std::initializer_list<Case>{
           {"focus event", window_event("focus"), "event"},
           {"no container", R"({"change":"focus"})", "fault"},
           {"new change", window_event("resize"), "event"},
           {"not JSON", "not json", "fault"},
       }) {
    const simdjson::padded_string payload(c.payload);
    const EventFrame frame{EventKind::Window, payload, kIpcHeaderSize + payload.size()};
    JsonDecoder decoder;
    const WindowEventItem item = decode_window_frame(frame, decoder);
    const char* got = std::holds_alternative<WindowEvent>(item)   ? "event"
                      : std::holds_alternative<StreamFault>(item) ? "fault"
                                                                  : "failure";
    EXPECT_STREQ(got, c.expected) << c.what;
    if (const auto* event = std::get_if<WindowEvent>(&item)) {
      EXPECT_EQ(event->change, c.payload.find("resize") == std::string::npos
                                   ? WindowEventChange::Focus
                                   : WindowEventChange::Unknown);
      EXPECT_EQ(event->container.id, 7u);
    }
  }
}

}  // namespace
}  // namespace brantwell
