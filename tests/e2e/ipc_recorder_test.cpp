/*
 * Feeds hand-written record text straight to recorded_commands, without a relay or a window
 * manager. One test compares the commands and the three counts for a table of records, the other
 * checks that malformed lines throw.
 */
#include "ipc_recorder.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brantwell::testing {
namespace {

using Commands = std::vector<std::string>;

// Records as the relay writes them: only the RUN_COMMAND payloads that
// clients sent count, byte for byte, and the window manager's RUN_COMMAND
// replies as answers; a line not yet ended is left out. The window manager's
// GET_TREE replies and window events with the change "focus" are counted.
TEST(RecordedCommands, AreTheClientsRunCommandPayloadsInOrder) {
  const struct {
    const char* name;
    std::string record;
    Commands commands;
    std::size_t answered;
    std::size_t focus_events = 0;
    std::size_t trees = 0;
  } cases[] = {
      {"none yet", "", {}, 0},
      {"a command",
       R"({"order":1,"connection":1,"kind":"open","pid":7})"
       "\n"
       R"({"order":2,"connection":1,"kind":"message","from":"client","type":0,"payload":"5b636f6e5f69643d345d2073706c69742068"})"
       "\n",
       {"[con_id=4] split h"},
       0},
      {"the answer, a tree request and an event are no commands",
       R"({"order":1,"connection":1,"kind":"message","from":"window manager","type":0,"payload":"5b5d"})"
       "\n"
       R"({"order":2,"connection":1,"kind":"message","from":"client","type":4,"payload":""})"
       "\n"
       R"({"order":3,"connection":2,"kind":"message","from":"window manager","type":2147483651,"payload":"7b7d"})"
       "\n",
       {},
       1},
      {"bytes that are not UTF-8, an empty command",
       R"({"order":1,"connection":1,"kind":"message","from":"client","type":0,"payload":"caffe900"})"
       "\n"
       R"({"order":2,"connection":1,"kind":"message","from":"client","type":0,"payload":""})"
       "\n",
       {std::string("\xca\xff\xe9\x00", 4), ""},
       0},
      {"other records",
       R"({"order":1,"connection":1,"kind":"unframed","from":"client","bytes":"00"})"
       "\n"
       R"({"order":2,"connection":1,"kind":"end","from":"client","error":null})"
       "\n"
       R"({"order":3,"connection":2,"kind":"refused","error":"connecting: No such file"})"
       "\n",
       {},
       0},
      {"trees and focus events, one not UTF-8, but no other event",
       R"({"order":1,"connection":1,"kind":"message","from":"client","type":4,"payload":""})"
       "\n"
       R"({"order":2,"connection":1,"kind":"message","from":"window manager","type":4,"payload":"7b7d"})"
       "\n"
       R"({"order":3,"connection":2,"kind":"message","from":"window manager","type":2147483651,"payload":"7b226368616e6765223a22666f637573227d"})"
       "\n"
       R"({"order":4,"connection":2,"kind":"message","from":"window manager","type":2147483651,"payload":"7b226368616e6765223a22666f637573222c226e616d65223a22636166e9227d"})"
       "\n"
       R"({"order":5,"connection":2,"kind":"message","from":"window manager","type":2147483651,"payload":"7b20226368616e6765223a20227469746c6522207d"})"
       "\n"
       R"({"order":6,"connection":2,"kind":"message","from":"window manager","type":2147483648,"payload":"7b226368616e6765223a22666f637573227d"})"
       "\n",
       {},
       0,
       2,
       1},
      {"a line still being written",
       R"({"order":1,"connection":1,"kind":"message","from":"client","type":0,"payload":"6e6f70"})"
       "\n"
       R"({"order":2,"connection":1,"kind":"message","from":"cli)",
       {"nop"},
       0},
  };
  // The record's name goes with every expectation, which do not stop the loop, so one run reports
  // all the cases that fail.
  for (const auto& c : cases) {
    const RecordedCommands recorded = recorded_commands(c.record);
    EXPECT_EQ(recorded.sent, c.commands) << c.name;
    EXPECT_EQ(recorded.answered, c.answered) << c.name;
    EXPECT_EQ(recorded.focus_events, c.focus_events) << c.name;
    EXPECT_EQ(recorded.trees, c.trees) << c.name;
  }
}

TEST(RecordedCommands, RefuseARecordTheyCannotRead) {
  // The first line fails as JSON, the second on the digit 'g', the third on its three digits. Each
  // needs its newline: without one the line would count as still being written and nothing would
  // throw.
  for (const char* record : {
           "not json\n",
           R"({"order":1,"kind":"message","from":"client","type":0,"payload":"6g"})"
           "\n",
           R"({"order":1,"kind":"message","from":"client","type":0,"payload":"abc"})"
           "\n",
       }) {
    // Any exception will do, because the JSON parser's error type differs from the
    // std::runtime_error that the hex decoding throws.
    EXPECT_ANY_THROW(recorded_commands(record)) << record;
  }
}

}  // namespace
}  // namespace brantwell::testing
