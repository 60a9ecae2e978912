// json_decoder_test.cpp: what the decoder accepts, refuses and reports as new.
#include "layout/json_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/debug_form.hpp"
#include "tree_decoder.hpp"

namespace brantwell {
namespace {

// The smallest node the rules accept: every required key, nothing else.
const std::string kNode =
    R"({"id":1,"type":"con","layout":"splith","orientation":"none","border":"normal",)"
    R"("rect":{"x":0,"y":0,"width":10,"height":20},)"
    R"("window_rect":{"x":0,"y":0,"width":800,"height":600},)"
    R"("deco_rect":{"x":0,"y":0,"width":0,"height":0},)"
    R"("geometry":{"x":0,"y":0,"width":0,"height":0},)"
    R"("urgent":false,"focused":false,"sticky":false,"focus":[],"fullscreen_mode":0,)"
    R"("floating_nodes":[],"nodes":[]})";

// `text` with the first `from` replaced by `to`.
std::string with(std::string text, std::string_view from, std::string_view to) {
  // Only the first match is replaced, so nested payloads depend on the order of splicing: a
  // parent's own key must stand before the same key of its children, or be replaced before the
  // children go in.
  const std::size_t at = text.find(from);
  // This check records a failure but does not stop. With no match, the replace below is given npos
  // and throws std::out_of_range, so a misspelt `from` can't quietly leave the payload unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// `node` without the key `key` and its value (which holds no nested object).
std::string without(std::string node, const std::string& key) {
  // Searching with the opening quote and the colon keeps similar keys apart: "nodes" does not
  // match inside "floating_nodes", nor "focus" inside "focused".
  const std::size_t start = node.find("\"" + key + "\":");
  // The 3 covers the two quotes and the colon around the key. For "id", found at offset 1, the
  // value starts at 1 + 2 + 3 = 6.
  const std::size_t value = start + key.size() + 3;
  const std::size_t end =
      node[value] == '{' ? node.find('}', value) + 1 : node.find_first_of(",}", value);
  // A comma after the value goes with it, so the next key follows directly on what came before.
  // The count end + 1 - start reaches one byte past the value, which is that comma.
  if (node[end] == ',') {
    node.erase(start, end + 1 - start);
  } else {
    // The same count from one byte earlier takes the comma before the key and stops just short of
    // the closing brace, which must stay for the object to end.
    node.erase(start - 1, end + 1 - start);  // the last key: the comma before it goes
  }
  return node;
}

// "... at line 1 column C" for the byte at `offset`.
std::string at_column(std::string description, std::size_t offset) {
  // Offsets count from 0 and columns from 1, so offset 8 reads as column 9. The line is fixed at
  // 1, so this fits only payloads with no line feed before the fault.
  return description + " at line 1 column " + std::to_string(offset + 1);
}

Result<TreeNode> decode_tree(std::string_view json) {
  TreeDecoder decoder;
  const simdjson::padded_string padded(json);
  return decoder.decode(padded);
}

// The word "decoded" stands for success, so one table can hold payloads that must pass beside
// payloads that must fail, and a mismatch prints the actual description.
std::string tree_failure(std::string_view json) {
  auto result = decode_tree(json);
  return result.ok() ? "decoded" : result.failure().message();
}

// The two children go into "nodes" and the root's name comes after them, so the root must still be
// filled in once the decoder has come back from its children.
TEST(JsonDecoderTest, DecodesTheReadFieldsOfANode) {
  const std::string json =
      with(with(kNode, R"("layout":"splith")", R"("layout":"tabbed")"), R"("nodes":[])",
           "\"nodes\":[" + with(kNode, R"("id":1)", R"("id":7)") + "," +
               with(kNode, R"("id":1)", R"("id":18446744073709551615)") +
               "],\"name\":\"Term \\\"1\\\" \\u00e9\\ud83d\\ude00\"");
  auto tree = decode_tree(json);
  ASSERT_TRUE(tree.ok()) << tree.failure().message();
  EXPECT_EQ(tree->id, 1u);
  EXPECT_EQ(tree->layout, ContainerLayout::Tabbed);
  EXPECT_EQ(tree->window_rect.width, 800);
  EXPECT_EQ(tree->window_rect.height, 600);
  EXPECT_EQ(tree->name, std::optional<std::string>("Term \"1\" \u00e9\U0001F600"));
  ASSERT_EQ(tree->nodes.size(), 2u);
  EXPECT_EQ(tree->nodes[0].id, 7u);
  // This is 2^64 - 1, the largest id an unsigned 64-bit integer holds. A decoder that went through
  // a double or a signed integer would lose it.
  EXPECT_EQ(tree->nodes[1].id, 18446744073709551615u);
  EXPECT_EQ(tree->nodes[0].name, std::nullopt);
}

// The X window id and whether a shell is named, which choose how a command
// names its window: i3's window or null, sway's shell on every window and an
// X window's id beside it on XWayland's.
TEST(JsonDecoderTest, DecodesTheWindowAndTheShell) {
  // A null reads the same as a missing key, both for "window" and for "shell". The values include
  // 2^64 - 1, and one row gives "shell" before "window" so that neither key depends on the other's
  // place.
  const struct {
    const char* keys;
    std::optional<std::uint64_t> window;
    bool has_shell;
  } cases[] = {
      {"", std::nullopt, false},
      {R"(,"window":8388618)", 8388618, false},
      {R"(,"window":null)", std::nullopt, false},
      {R"(,"window":18446744073709551615)", 18446744073709551615u, false},
      {R"(,"app_id":"foot","shell":"xdg_shell")", std::nullopt, true},
      {R"(,"shell":"xwayland","window":4194305)", 4194305, true},
      {R"(,"shell":null)", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The extra keys start with a comma because they are put after the last key of the node. The
    // empty first row leaves the node unchanged.
    auto tree = decode_tree(with(kNode, R"("nodes":[])", std::string(R"("nodes":[])") + c.keys));
    ASSERT_TRUE(tree.ok()) << c.keys << ": " << tree.failure().message();
    EXPECT_EQ(tree->window, c.window) << c.keys;
    EXPECT_EQ(tree->has_shell, c.has_shell) << c.keys;
  }
}

// Every type and layout is kept as its own value; sway's "none" is neither
// tabbed nor stacked.
TEST(JsonDecoderTest, DecodesEveryTypeAndLayout) {
  const std::pair<const char*, NodeType> types[] = {{"root", NodeType::Root},
                                                    {"output", NodeType::Output},
                                                    {"con", NodeType::Con},
                                                    {"floating_con", NodeType::FloatingCon},
                                                    {"workspace", NodeType::Workspace},
                                                    {"dockarea", NodeType::DockArea}};
  for (const auto& [text, type] : types) {
    auto tree =
        decode_tree(with(kNode, R"("type":"con")", std::string(R"("type":")") + text + "\""));
    ASSERT_TRUE(tree.ok()) << tree.failure().message();
    EXPECT_EQ(tree->type, type) << text;
  }
  const std::pair<const char*, ContainerLayout> layouts[] = {
      {"splith", ContainerLayout::SplitH},     {"splitv", ContainerLayout::SplitV},
      {"stacked", ContainerLayout::Stacked},   {"tabbed", ContainerLayout::Tabbed},
      {"dockarea", ContainerLayout::DockArea}, {"output", ContainerLayout::Output},
      {"none", ContainerLayout::None}};
  for (const auto& [text, layout] : layouts) {
    auto tree = decode_tree(
        with(kNode, R"("layout":"splith")", std::string(R"("layout":")") + text + "\""));
    ASSERT_TRUE(tree.ok()) << tree.failure().message();
    EXPECT_EQ(tree->layout, layout) << text;
  }
  EXPECT_EQ(parent_for(ContainerLayout::None), Parent::Split);
}

TEST(JsonDecoderTest, AcceptsWhatTheRulesAllow) {
  // The nodes here need only decode; no field is looked at. Where a key may be null, null is tried
  // as well as a real value, since the two take different JSON forms.
  const std::string cases[] = {
      // Optional keys present, and null.
      with(kNode, R"("nodes":[])",
           R"("nodes":[],"name":"n","output":"screen","percent":0.33333333333333331483,)"
           R"("floating":"user_on","window_properties":{"class":"XTerm","instance":"xterm",)"
           R"("machine":"vm","title":"Term One","transient_for":null,"window_role":12})"),
      with(kNode, R"("nodes":[])",
           R"("nodes":[],"name":null,"output":null,"percent":null,"floating":null,)"
           R"("window_properties":null)"),
      // Unknown keys, whatever their value, including i3's own.
      with(kNode, R"("nodes":[])",
           R"("nodes":[],"marks":["a","b"],"window_icon_padding":-1,"gaps":{"inner":0},)"
           R"("future":[{"a":[1.5e3,true,null,"\u00e9"]},{}],"x":{"y":{"z":[]}})"),
      // A key repeated inside a skipped value is not a key of the node.
      with(kNode, R"("nodes":[])", R"("nodes":[],"swallows":[{"a":1,"a":2}])"),
      // Escapes in keys and enumerations; white space anywhere outside tokens.
      with(with(kNode, R"("layout":"splith")", R"("l\u0061yout" : "split\u0068")"), "{",
           " \r\n\t{ "),
      kNode + " \n\t\r",
      // Every value of every enumeration.
      with(with(with(kNode, R"("type":"con")", R"("type":"floating_con")"), R"("border":"normal")",
                R"("border":"pixel")"),
           R"("orientation":"none")", R"("orientation":"vertical")"),
      with(kNode, R"("fullscreen_mode":0)", R"("fullscreen_mode":2)"),
      // What sway writes: a window container's layout, a client-decorated
      // border, an X window's type, keys of its own, spaced JSON, "\/".
      with(with(kNode, R"("layout":"splith")", R"("layout":"none")"), R"("border":"normal")",
           R"("border":"csd")"),
      with(kNode, R"("nodes":[])",
           R"("nodes": [], "name": null, "app_id": "foot", "pid": 12, "shell": "xdg_shell", )"
           R"("visible": true, "inhibit_idle": false, "max_render_time": 0, )"
           R"("idle_inhibitors": {"user": "none", "application": "none"})"),
      with(kNode, R"("nodes":[])",
           R"("nodes":[],"name":"a\/b","window_properties":{"class":"XLogo",)"
           R"("instance":"xlogo","title":"x\/y","transient_for":null,)"
           R"("window_type":"normal"})"),
      with(kNode, R"("nodes":[])", R"("nodes":[],"window_properties":{"window_type":null})"),
  };
  for (const std::string& json : cases) {
    EXPECT_EQ(tree_failure(json), "decoded") << json;
  }
}

TEST(JsonDecoderTest, NamesEachUndecodableNodeFaultAndItsPosition) {
  struct Case {
    std::string json;
    std::string expected;
  };
  std::vector<Case> cases;
  // Every required key missing, at the root and deep in the tree: reported at
  // the closing brace of the node that lacks it.
  for (const char* key : {"id", "type", "layout", "orientation", "border", "rect", "window_rect",
                          "deco_rect", "geometry", "urgent", "focused", "sticky", "focus",
                          "fullscreen_mode", "floating_nodes", "nodes"}) {
    const std::string root = without(kNode, key);
    cases.push_back({root, at_column("missing field `" + std::string(key) + "`", root.size() - 1)});
    const std::string child = without(kNode, key);
    const std::string deep = with(
        kNode, R"("floating_nodes":[])",
        "\"floating_nodes\":[" + with(kNode, R"("nodes":[])", "\"nodes\":[" + child + "]") + "]");
    cases.push_back({deep, at_column("missing field `" + std::string(key) + "`",
                                     deep.find(child) + child.size() - 1)});
  }
  const std::string rect_without_height = with(kNode, R"(,"height":600)", "");
  cases.push_back({rect_without_height,
                   at_column("missing field `height`", rect_without_height.find("800}") + 3)});

  // `from` replaced by `to`, faulty at `marker` within `to`, plus `delta`.
  const auto fault = [&](std::string_view from, std::string_view to, std::string_view marker,
                         std::string description, std::size_t delta = 0) {
    ASSERT_NE(to.find(marker), std::string_view::npos) << marker;
    cases.push_back({with(kNode, from, to), at_column(std::move(description),
                                                      kNode.find(from) + to.find(marker) + delta)});
  };
  const std::string_view end = R"("nodes":[])";
  fault(R"("layout":"splith")", R"("layout":null)", "null",
        "invalid type: null, expected one of `splith`, `splitv`, `stacked`, `tabbed`, "
        "`dockarea`, `output`, `none`");
  fault(R"("type":"con")", R"("type":{"kind":"con"})", "{",
        "invalid type: object, expected one of `root`, `output`, `con`, `floating_con`, "
        "`workspace`, `dockarea`");
  fault(R"("border":"normal")", R"("border":2)", "2",
        "invalid type: integer `2`, expected one of `normal`, `none`, `pixel`, `csd`");
  fault(R"("width":800)", R"("width":8e2)", "8e2",
        "invalid type: floating point `8e2`, expected a signed 64-bit integer");
  fault(R"("height":600)", R"("height":9223372036854775808)", "9",
        "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer");
  fault(R"("window_rect":{"x":0)", R"("window_rect":{"x":-1.5)", "-1.5",
        "invalid type: floating point `-1.5`, expected a signed 64-bit integer");
  fault(R"("deco_rect":{"x":0,"y":0)", R"("deco_rect":{"x":0,"y":2e1)", "2e1",
        "invalid type: floating point `2e1`, expected a signed 64-bit integer");
  fault(R"("rect":{"x":0)", R"("rect":{"x":-9223372036854775809)", "-9",
        "invalid value: integer `-9223372036854775809`, expected a signed 64-bit integer");
  fault(R"("geometry":{"x":0,"y":0)", R"("geometry":{"x":0,"y":9223372036854775808)", "9",
        "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer");
  fault(R"("rect":{"x":0)", R"("rect":{"x":"0")", R"("0")",
        "invalid type: string, expected a signed 64-bit integer");
  fault(R"("rect":{"x":0)", R"("rect":{"x":-01)", "-01", "invalid number");
  fault(R"("id":1)", R"("id":1.0)", "1.0",
        "invalid type: floating point `1.0`, expected an unsigned 64-bit integer");
  fault(R"("id":1)", R"("id":1e3)", "1e3",
        "invalid type: floating point `1e3`, expected an unsigned 64-bit integer");
  fault(R"("id":1)", R"("id":18446744073709551616)", "18",
        "invalid value: integer `18446744073709551616`, expected an unsigned 64-bit integer");
  fault(R"("id":1)", R"("id":"1")", R"("1")",
        "invalid type: string, expected an unsigned 64-bit integer");
  fault(R"("fullscreen_mode":0)", R"("fullscreen_mode":1.0)", "1.0",
        "invalid type: floating point `1.0`, expected an integer");
  fault(R"("fullscreen_mode":0)", R"("fullscreen_mode":"0")", R"("0")",
        "invalid type: string, expected an integer");
  fault(R"("fullscreen_mode":0)", R"("fullscreen_mode":18446744073709551616)", "18",
        "invalid value: integer `18446744073709551616`, expected an integer");
  fault(R"("urgent":false)", R"("urgent":0)", "0", "invalid type: integer `0`, expected a boolean");
  fault(R"("focus":[])", R"("focus":[1,-2])", "-2",
        "invalid value: integer `-2`, expected an unsigned 64-bit integer");
  fault(R"("focus":[])", R"("focus":{})", "{", "invalid type: object, expected an array");
  fault(end, R"("nodes":[1])", "1", "invalid type: integer `1`, expected an object");
  fault(end, R"("nodes":[],"name":5)", "5", "invalid type: integer `5`, expected a string");
  fault(end, R"("nodes":[],"percent":"half")", R"("half")",
        "invalid type: string, expected a number");
  fault(end, R"("nodes":[],"window_properties":["class"])", R"(["class"])",
        "invalid type: array, expected an object");
  fault(end, R"("nodes":[],"window_properties":{"pid":1,"pid":2})", R"("pid":2)",
        "duplicate field `pid`");
  fault(end, R"("nodes":[],"window_properties":{"pid":tru})", "tru", "invalid literal `tru`");
  fault(R"("floating_nodes":[])", R"("floating_nodes":{})", "{",
        "invalid type: object, expected an array");
  fault(end, R"("nodes":[],"window_properties":{"window_type":3})", "3",
        "invalid type: integer `3`, expected a string");
  fault(end, R"("nodes":[],"window_properties":{"window_type":["normal"]})", R"(["normal"])",
        "invalid type: array, expected a string");
  fault(end, R"("nodes":[],"window_properties":{"title":true})", "true",
        "invalid type: boolean `true`, expected a string, an integer or null");
  fault(end, R"("nodes":[],"window_properties":{"transient_for":1.5})", "1.5",
        "invalid type: floating point `1.5`, expected a string, an integer or null");
  // The X window id is null or an unsigned integer; a shell is null or a string.
  fault(end, R"("nodes":[],"window":-1)", "-1",
        "invalid value: integer `-1`, expected an unsigned 64-bit integer");
  fault(end, R"("nodes":[],"window":"8388618")", R"("8388618")",
        "invalid type: string, expected an unsigned 64-bit integer");
  fault(end, R"("nodes":[],"window":8388618.5)", "8388618.5",
        "invalid type: floating point `8388618.5`, expected an unsigned 64-bit integer");
  fault(end, R"("nodes":[],"shell":1)", "1", "invalid type: integer `1`, expected a string");
  // Malformed values under keys that are skipped are faults all the same.
  fault(end, R"("nodes":[],"a":[tru])", "tru", "invalid literal `tru`");
  fault(end, R"("nodes":[],"a":01)", "01", "invalid number");
  fault(end, R"("nodes":[],"a":-)", "-", "invalid number");
  fault(end, R"("nodes":[],"a":{"b":nul})", "nul", "invalid literal `nul`");
  fault(end, R"("nodes":[],"a":"\x")", R"("\x")", "invalid escape in string");
  fault(end, R"("nodes":[],"a":"\ud800")", R"("\ud800")", "invalid escape in string");
  fault(end, R"("nodes":[],"a":[1,])", "1,]", "expected value", 2);
  fault(end, R"("nodes":[],"a":[1 2])", "2]", "expected `,` or `]`");
  fault(end, R"("nodes":[],"a":{"b" 1})", "1}", "expected `:`");
  fault(end, R"("nodes":[],"a":{1:2})", "1:2", "key must be a string");

  for (const Case& c : cases) {
    EXPECT_EQ(tree_failure(c.json), c.expected) << c.json;
  }
}

TEST(JsonDecoderTest, DecodesSignedPositionsInEveryRectangle) {
  // The second row takes both ends of the signed 64-bit range. The third has -0, which is an
  // integer and must read as 0 rather than be refused as a floating point number.
  const struct {
    const char* position;
    std::int64_t x, y;
  } positions[] = {
      {R"("x":-960,"y":-50)", -960, -50},
      {R"("x":-9223372036854775808,"y":9223372036854775807)", INT64_MIN, INT64_MAX},
      {R"("x":-0,"y":-2147483648)", 0, -2147483648},
  };
  for (const auto& p : positions) {
    for (const char* rectangle : {"rect", "window_rect", "deco_rect", "geometry"}) {
      // The opening quote in `from` matters for "rect", which would otherwise be found at the end
      // of a longer key such as "window_rect".
      const std::string from = "\"" + std::string(rectangle) + "\":{\"x\":0,\"y\":0";
      const std::string json =
          with(kNode, from, "\"" + std::string(rectangle) + "\":{" + p.position);
      auto tree = decode_tree(json);
      ASSERT_TRUE(tree.ok()) << json << ": " << tree.failure().message();
      // The loop variable is a const char*, so comparing it directly with the literal would
      // compare addresses. For the other three rectangles the test asks only that the payload
      // decodes.
      if (std::string_view(rectangle) == "window_rect") {
        EXPECT_EQ(tree->window_rect.x, p.x);
        EXPECT_EQ(tree->window_rect.y, p.y);
      }
      // The split still reads only the size.
      EXPECT_EQ(tree->window_rect.width, 800);
      EXPECT_EQ(tree->window_rect.height, 600);
    }
  }
}

// sway writes a negative height for a new container that is narrower than
// its title bar, as in "rect":{"x":0,"y":25,"width":0,"height":-25}.
TEST(JsonDecoderTest, DecodesNegativeSizesInEveryRectangle) {
  const struct {
    const char* from;
    const char* to;
  } sizes[] = {
      {R"("width":10,"height":20)", R"("width":0,"height":-25)"},
      {R"("width":800,"height":600)", R"("width":-9223372036854775808,"height":-25)"},
      {R"("deco_rect":{"x":0,"y":0,"width":0,"height":0})",
       R"("deco_rect":{"x":0,"y":0,"width":-1,"height":-25})"},
      {R"("geometry":{"x":0,"y":0,"width":0,"height":0})",
       R"("geometry":{"x":0,"y":0,"width":-3,"height":-4})"},
  };
  // The size that is replaced picks the rectangle: 10 by 20 appears only in "rect" and 800 by 600
  // only in "window_rect". The other two share the size 0 by 0 and so need their key in the text.
  for (const auto& size : sizes) {
    const std::string json = with(kNode, size.from, size.to);
    auto tree = decode_tree(json);
    ASSERT_TRUE(tree.ok()) << json << ": " << tree.failure().message();
  }
  // The second row is the one that changes the window rectangle, so it is decoded again to check
  // that the negative values are stored, not just accepted. A reordered table would break this
  // index.
  auto tree = decode_tree(with(kNode, sizes[1].from, sizes[1].to));
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->window_rect.width, INT64_MIN);
  EXPECT_EQ(tree->window_rect.height, -25);
}

// i3 copies X properties (WM_CLASS, WM_WINDOW_ROLE, WM_CLIENT_MACHINE) and
// may copy titles, marks and workspace names byte for byte.
TEST(JsonDecoderTest, AcceptsBytesThatAreNotUtf8InsideStrings) {
  const std::string end = R"("nodes":[])";
  // In the second name e2 82 lacks its third byte and f0 9f 98 its fourth, so each run gives one
  // U+FFFD, while ff, c0 and 80 can begin no character and give one each: five in all. In the
  // third, ed a0 80 would spell a surrogate, which UTF-8 forbids, so its three bytes are replaced
  // one by one.
  const struct {
    std::string name;  // the JSON text of the name
    std::string decoded;
    std::string debug_form;
  } names[] = {
      {"caf\xe9", "caf\uFFFD", "Some(\"caf\uFFFD\")"},
      // One U+FFFD per maximal ill-formed sequence.
      {"a\xe2\x82 b\xf0\x9f\x98\xff\xc0\x80", "a\uFFFD b\uFFFD\uFFFD\uFFFD\uFFFD",
       "Some(\"a\uFFFD b\uFFFD\uFFFD\uFFFD\uFFFD\")"},
      // An escape after a raw lead byte does not complete it.
      {"\xe9\\u00e9\\n\xed\xa0\x80", "\uFFFD\u00e9\n\uFFFD\uFFFD\uFFFD",
       "Some(\"\uFFFD\u00e9\\n\uFFFD\uFFFD\uFFFD\")"},
  };
  for (const auto& n : names) {
    const std::string json = with(kNode, end, "\"nodes\":[],\"name\":\"" + n.name + "\"");
    auto tree = decode_tree(json);
    ASSERT_TRUE(tree.ok()) << json << ": " << tree.failure().message();
    EXPECT_EQ(tree->name, std::optional<std::string>(n.decoded)) << json;
    // The debug form is appended, so the line must start empty for each name. It writes the line
    // feed as a backslash and n but leaves the replacement character as it is.
    std::string line;
    append_debug_form(line, tree->name);
    EXPECT_EQ(line, n.debug_form) << json;
  }
  // The bytes also appear under keys that are checked but not looked at here, in values that are
  // skipped, and in the name of an unknown key, which must still be skipped.
  const std::string elsewhere[] = {
      with(kNode, end,
           "\"nodes\":[],\"window_properties\":{\"class\":\"Caf\xe9\",\"instance\":\"caf\xe9\","
           "\"machine\":\"h\xf4st\",\"window_role\":\"\xff\",\"title\":\"t\xe9\"}"),
      with(kNode, end, "\"nodes\":[],\"marks\":[\"m\xe9\",\"\xff\xfe\"],\"output\":\"\xe9\""),
      with(kNode, end,
           "\"nodes\":[],\"\xe9tiquette\":\"\xe9\",\"swallows\":[{\"class\":\"\xe9\"}]"),
  };
  for (const std::string& json : elsewhere) {
    EXPECT_EQ(tree_failure(json), "decoded") << json;
  }
  // The event gets its own check because the container's name is then read through another entry
  // point, and the bytes must be replaced there in the same way.
  JsonDecoder decoder;
  const simdjson::padded_string event(R"({"change":"new","container":)" +
                                      with(kNode, end, "\"nodes\":[],\"name\":\"\xe9\"") + "}");
  auto decoded = decoder.decode_window_event(event);
  ASSERT_TRUE(decoded.ok()) << decoded.failure().message();
  EXPECT_EQ(decoded->container.name, std::optional<std::string>("\uFFFD"));
}

// Raw bytes relax nothing else: control characters, escapes and unknown keys
// still fail, whether they come before or after the bytes, and a description
// that quotes such bytes is itself UTF-8.
TEST(JsonDecoderTest, BytesThatAreNotUtf8RelaxNoOtherRule) {
  const std::string end = R"("nodes":[])";
  const std::string control_after =
      with(kNode, end, "\"nodes\":[],\"name\":\"\xe9\",\"a\":\"\x01\"");
  const std::string control_before =
      with(kNode, end, "\"nodes\":[],\"a\":\"\x1f\",\"name\":\"\xe9\"");
  const std::string escape = with(kNode, end, "\"nodes\":[],\"name\":\"\xe9\\x\"");
  const std::string property =
      with(kNode, end, "\"nodes\":[],\"window_properties\":{\"caf\xe9\":\"x\"}");
  const std::string variant = with(kNode, R"("layout":"splith")", "\"layout\":\"split\xe9\"");
  const struct {
    std::string json;
    std::string expected;
  } cases[] = {
      {control_after, at_column("control character in string", control_after.find('\x01'))},
      {control_before, at_column("control character in string", control_before.find('\x1f'))},
      {escape, at_column("invalid escape in string", escape.find("\"\xe9"))},
      // A key or a layout that is not UTF-8 is new, as any other would be.
      {property, "decoded"},
      {variant, "decoded"},
  };
  // The portable kernel may report the encoding in place of a control
  // character; every kernel this machine runs must give the same faults.
  const simdjson::implementation* const active = simdjson::get_active_implementation();
  for (const simdjson::implementation* kernel : simdjson::get_available_implementations()) {
    if (!kernel->supported_by_runtime_system()) {
      continue;
    }
    simdjson::get_active_implementation() = kernel;
    for (const auto& c : cases) {
      EXPECT_EQ(tree_failure(c.json), c.expected) << kernel->name() << ": " << c.json;
    }
  }
  simdjson::get_active_implementation() = active;
}

TEST(JsonDecoderTest, NamesFaultsOfThePayloadAsAWhole) {
  const std::string end = R"("nodes":[])";
  const std::string twice = with(kNode, end, R"("nodes":[],"id":2)");
  const std::string escaped_twice = with(kNode, end, R"("nodes":[],"i\u0064":2)");
  const std::string unknown_twice = with(kNode, end, R"("nodes":[],"extra":1,"extra":2)");
  // Repeated where the keys still come in i3's order, and out of it.
  const std::string at_once = with(kNode, R"("id":1,)", R"("id":1,"id":1,)");
  // Moving "type" to the end is valid by itself, as the "decoded" row shows. That makes the
  // repeated "id" the only fault in the variant built from it.
  const std::string reordered =
      with(with(kNode, R"("type":"con",)", ""), R"("nodes":[])", R"("nodes":[],"type":"con")");
  const std::string reordered_twice = with(reordered, R"("type":"con")", R"("type":"con","id":3)");
  const std::string control = with(kNode, end, "\"nodes\":[],\"name\":\"a\x01\"");
  const std::string not_utf8_outside = with(kNode, end, "\"nodes\":[],\"a\":\xff");
  const struct {
    std::string json;
    std::string expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {kNode + " x", at_column("trailing characters", kNode.size() + 1)},
      {kNode + kNode, at_column("trailing characters", kNode.size())},
      {kNode.substr(0, kNode.size() - 1),
       at_column("EOF while parsing an object", kNode.size() - 1)},
      {kNode.substr(0, 18), "EOF while parsing a string at line 1 column 19"},
      {"[" + kNode + "]", "invalid type: array, expected an object at line 1 column 1"},
      {twice, at_column("duplicate field `id`", twice.find(R"("id":2)"))},
      {escaped_twice, at_column("duplicate field `id`", escaped_twice.find(R"("i\u0064")"))},
      {unknown_twice, at_column("duplicate field `extra`", unknown_twice.rfind(R"("extra")"))},
      {at_once, at_column("duplicate field `id`", at_once.rfind(R"("id")"))},
      {reordered, "decoded"},
      {reordered_twice, at_column("duplicate field `id`", reordered_twice.rfind(R"("id")"))},
      {control, at_column("control character in string", control.find('\x01'))},
      // Bytes that are not UTF-8 are text only inside strings.
      {not_utf8_outside, at_column("expected value", not_utf8_outside.find('\xff'))},
      // Lines count from 1 and columns restart after each line feed.
      {"{\n  \"id\": -1\n}",
       "invalid value: integer `-1`, expected an unsigned 64-bit integer "
       "at line 2 column 9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree_failure(c.json), c.expected) << c.json;
  }
}

TEST(JsonDecoderTest, NestingDeeperThanTheBoundFailsInsteadOfOverflowingTheStack) {
  // A hundred thousand nodes, each the only child of the one above: the keys
  // come first, so the decoder descends before it could miss any.
  constexpr std::size_t kLevels = 100'000;
  // Each link is the 10 bytes {"nodes":[ and adds two levels, an object and an array. Node n is
  // thus at level 2n - 1, which passes 1024 first at n = 513. The 512 links before it take 5120
  // bytes, so the fault is at column 5121.
  std::string chain;
  for (std::size_t i = 0; i < kLevels; ++i) {
    chain += R"({"nodes":[)";
  }
  for (std::size_t i = 0; i < kLevels; ++i) {
    chain += "]}";
  }
  // The root object is level 1; the object at level 1025 is the 513th node.
  EXPECT_EQ(tree_failure(chain), at_column("nesting deeper than 1024 levels", 512 * 10));

  // The bound also holds under a key that is skipped, where no record is built. The empty arrays
  // of the node have a single opening bracket, so the search for three in a row finds the start of
  // this run.
  const std::string arrays =
      with(kNode, R"("nodes":[])",
           R"("nodes":[],"a":)" + std::string(5000, '[') + std::string(5000, ']'));
  // The array under "a" is level 2, so the 1024th bracket is level 1025.
  EXPECT_EQ(tree_failure(arrays),
            at_column("nesting deeper than 1024 levels", arrays.find("[[[") + 1023));
}

TEST(JsonDecoderTest, DecodesWindowEvents) {
  JsonDecoder decoder;
  const simdjson::padded_string focus(R"({"change":"focus","extra":[1],"container":)" + kNode +
                                      "}");
  auto event = decoder.decode_window_event(focus);
  ASSERT_TRUE(event.ok()) << event.failure().message();
  EXPECT_EQ(event->change, WindowEventChange::Focus);
  EXPECT_EQ(event->container.window_rect.width, 800);

  const struct {
    std::string json;
    std::string expected;
  } cases[] = {
      {R"({"change":"focus"})", "missing field `container` at line 1 column 18"},
      {R"({"container":)" + kNode + "}", at_column("missing field `change`", kNode.size() + 13)},
      {R"({"change":7,"container":{}})",
       "invalid type: integer `7`, expected one of `new`, `close`, `focus`, `title`, "
       "`fullscreen_mode`, `move`, `floating`, `urgent`, `mark` at line 1 column 11"},
      {R"({"change":"mark","container":{"id":1}})", "missing field `type` at line 1 column 37"},
  };
  for (const auto& c : cases) {
    const simdjson::padded_string json(c.json);
    auto result = decoder.decode_window_event(json);
    ASSERT_FALSE(result.ok()) << c.json;
    EXPECT_EQ(result.failure().message(), c.expected) << c.json;
  }
  // The decoder is fit for reuse after a failure.
  EXPECT_TRUE(decoder.decode_window_event(focus).ok());
}

// The event's container is read as a tree's nodes are: its own fields are
// kept, and its children are checked alike, a fault in one of them failing
// the event at the same place as in a tree, but not kept.
TEST(JsonDecoderTest, AWindowEventKeepsItsContainersOwnFieldsAndChecksItsChildren) {
  JsonDecoder decoder;
  // The child's own fields differ from the container's.
  const std::string child = with(with(kNode, R"("id":1)", R"("id":2,"window":5)"),
                                 R"("width":800,"height":600)", R"("width":800,"height":300)");
  const std::string container =
      with(with(with(kNode, R"("nodes":[])", R"("nodes":[)" + child + "]"), R"("id":1)",
                R"("id":7,"name":"caf\u00e9","window":9,"shell":"xwayland")"),
           R"("layout":"splith")", R"("layout":"tabbed")");
  const std::string prefix = R"({"change":"focus","container":)";
  const simdjson::padded_string focus(prefix + container + "}");
  auto event = decoder.decode_window_event(focus);
  ASSERT_TRUE(event.ok()) << event.failure().message();
  EXPECT_EQ(event->container.id, 7u);
  EXPECT_EQ(event->container.type, NodeType::Con);
  EXPECT_EQ(event->container.layout, ContainerLayout::Tabbed);
  EXPECT_EQ(event->container.window_rect.height, 600);
  EXPECT_EQ(event->container.name, std::optional<std::string>("caf\u00e9"));
  EXPECT_EQ(event->container.window, std::optional<std::uint64_t>(9));
  EXPECT_TRUE(event->container.has_shell);
  // A fault in the child fails the event where it fails the same container
  // read as a tree, the event's own bytes before it counted.
  const std::string bad = with(container, child, with(child, R"("type":"con")", R"("type":7)"));
  const std::string in_tree = tree_failure(bad);
  ASSERT_TRUE(in_tree.starts_with("invalid type: integer `7`")) << in_tree;
  const std::size_t column = std::stoul(in_tree.substr(in_tree.rfind(' ') + 1));
  const simdjson::padded_string faulty(prefix + bad + "}");
  auto refused = decoder.decode_window_event(faulty);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.failure().message(),
      at_column(in_tree.substr(0, in_tree.find(" at line 1 column ")), prefix.size() + column - 1));
}

// A value that only a newer window manager would write, in each closed list:
// the payload decodes, the value is kept as unknown where the program reads
// it, and it is reported once a run, wherever it comes again.
TEST(JsonDecoderTest, AcceptsNewValuesAndReportsEachOnce) {
  using K = NewValue::Kind;
  const struct {
    std::string_view from;
    std::string_view to;
    NewValue::Kind kind;
    std::string_view field;
    std::string_view text;
  } cases[] = {
      {R"("border":"normal")", R"("border":"rounded")", K::String, "border", "rounded"},
      {R"("type":"con")", R"("type":"tab_group")", K::String, "type", "tab_group"},
      {R"("orientation":"none")", R"("orientation":"diagonal")", K::String, "orientation",
       "diagonal"},
      {R"("layout":"splith")", R"("layout":"Splith")", K::String, "layout", "Splith"},
      {R"("layout":"splith")", R"("layout":"spiral")", K::String, "layout", "spiral"},
      {R"("layout":"splith")", R"("layout":"spiral")", K::String, "layout", "spiral"},
      {R"("nodes":[])", R"("nodes":[],"floating":"auto_maybe")", K::String, "floating",
       "auto_maybe"},
      {R"("fullscreen_mode":0)", R"("fullscreen_mode":3)", K::Integer, "fullscreen_mode", "3"},
      {R"("fullscreen_mode":0)", R"("fullscreen_mode":-1)", K::Integer, "fullscreen_mode", "-1"},
      {R"("nodes":[])", R"("nodes":[],"window_properties":{"class":"foot","pid":12})", K::Key,
       "window_properties", "pid"},
      {R"("nodes":[])", R"("nodes":[],"window_properties":{"tags":{"a":[1]}})", K::Key,
       "window_properties", "tags"},
      {R"("nodes":[])", R"("nodes":[],"window_properties":{"transient_for":-4})", K::Integer,
       "transient_for", "-4"},
  };
  for (const auto& c : cases) {
    const std::string node = with(kNode, c.from, c.to);
    // A tree whose root and a child carry the value, then the same tree again.
    const std::string tree = with(node, R"("nodes":[])", "\"nodes\":[" + node + "]");
    TreeDecoder trees;
    JsonDecoder& decoder = trees.decoder();
    const simdjson::padded_string padded(tree);
    auto decoded = trees.decode(padded);
    ASSERT_TRUE(decoded.ok()) << c.to << ": " << decoded.failure().message();
    ASSERT_EQ(decoder.new_values().size(), 1u) << c.to;
    EXPECT_EQ(decoder.new_values()[0].kind, c.kind) << c.to;
    EXPECT_EQ(decoder.new_values()[0].field, c.field) << c.to;
    EXPECT_EQ(decoder.new_values()[0].text, c.text) << c.to;
    if (c.field == "layout") {
      EXPECT_EQ(decoded->layout, ContainerLayout::Unknown);
    }
    if (c.field == "type") {
      EXPECT_EQ(decoded->type, NodeType::Unknown);
    }
    if (c.field == "fullscreen_mode") {
      EXPECT_TRUE(decoded->fullscreen);
    }
    EXPECT_TRUE(decoder.find_placement(padded, 1, Parent::Split).ok());
    EXPECT_TRUE(decoder.new_values().empty()) << c.to;
    // The event's container is read by the same code.
    const simdjson::padded_string event(R"({"change":"focus","container":)" + node + "}");
    JsonDecoder fresh;
    auto window = fresh.decode_window_event(event);
    ASSERT_TRUE(window.ok()) << c.to << ": " << window.failure().message();
    ASSERT_EQ(fresh.new_values().size(), 1u) << c.to;
    EXPECT_EQ(fresh.new_values()[0].text, c.text) << c.to;
    if (c.field == "fullscreen_mode") {
      EXPECT_TRUE(window->container.fullscreen);
    }
    ASSERT_TRUE(fresh.decode_window_event(event).ok());
    EXPECT_TRUE(fresh.new_values().empty()) << c.to;
  }
}

TEST(JsonDecoderTest, AWindowEventOfANewChangeDecodesAsUnknown) {
  JsonDecoder decoder;
  const simdjson::padded_string json(R"({"change":"resize","container":)" + kNode + "}");
  auto event = decoder.decode_window_event(json);
  ASSERT_TRUE(event.ok()) << event.failure().message();
  EXPECT_EQ(event->change, WindowEventChange::Unknown);
  ASSERT_EQ(decoder.new_values().size(), 1u);
  EXPECT_EQ(decoder.new_values()[0].field, "change");
  EXPECT_EQ(decoder.new_values()[0].text, "resize");
}

// Each new value is kept once, up to a bound, and a long one is cut short of
// a UTF-8 sequence it would split.
TEST(JsonDecoderTest, KeepsABoundedNumberOfShortNewValues) {
  JsonDecoder decoder;
  for (std::size_t i = 0; i < NewValue::kMaxKept + 10; ++i) {
    const simdjson::padded_string json(
        R"({"change":"new","container":)" +
        with(kNode, R"("border":"normal")", "\"border\":\"b" + std::to_string(i) + "\"") + "}");
    ASSERT_TRUE(decoder.decode_window_event(json).ok());
    EXPECT_EQ(decoder.new_values().size(), i < NewValue::kMaxKept ? 1u : 0u) << i;
  }
  TreeDecoder other;
  const std::string long_text = std::string(NewValue::kMaxText - 1, 'a') + "\u00e9tail";
  const simdjson::padded_string json(
      with(kNode, R"("border":"normal")", "\"border\":\"" + long_text + "\""));
  ASSERT_TRUE(other.decode(json).ok());
  ASSERT_EQ(other.decoder().new_values().size(), 1u);
  EXPECT_EQ(other.decoder().new_values()[0].text, std::string(NewValue::kMaxText - 1, 'a'));
}

// Only "success" is required. An "error" of null reads the same as none at all, and a refusal
// without an error text is a valid reply, not a decoding failure.
TEST(JsonDecoderTest, DecodesSubscribeReplies) {
  JsonDecoder decoder;
  const struct {
    std::string json;
    bool success;
    std::optional<std::string> error;
  } accepted[] = {
      {R"({"success":true})", true, std::nullopt},
      {R"({"success":false})", false, std::nullopt},
      {R"({"success":false,"error":"no such event"})", false, "no such event"},
      {R"({"error":null,"success":true,"more":{"a":[1,2]}})", true, std::nullopt},
  };
  for (const auto& c : accepted) {
    const simdjson::padded_string json(c.json);
    auto reply = decoder.decode_subscribe_reply(json);
    ASSERT_TRUE(reply.ok()) << c.json << ": " << reply.failure().message();
    EXPECT_EQ(reply->success, c.success) << c.json;
    EXPECT_EQ(reply->error, c.error) << c.json;
  }
  const struct {
    std::string json;
    std::string expected;
  } rejected[] = {
      {R"({"error":"x"})", "missing field `success` at line 1 column 13"},
      {R"({"success":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"success":true,"error":5})",
       "invalid type: integer `5`, expected a string at line 1 column 25"},
      {R"({"success":true,"success":true})", "duplicate field `success` at line 1 column 17"},
      {R"({"success":true} {})", "trailing characters at line 1 column 18"},
      {R"({"success":tru})", "invalid literal `tru` at line 1 column 12"},
      {"", "EOF while parsing a value at line 1 column 1"},
  };
  // The decoder that read the accepted replies is used on, so the failures follow both successes
  // and other failures.
  for (const auto& c : rejected) {
    const simdjson::padded_string json(c.json);
    auto reply = decoder.decode_subscribe_reply(json);
    ASSERT_FALSE(reply.ok()) << c.json;
    EXPECT_EQ(reply.failure().message(), c.expected) << c.json;
  }
}

// The node `id` with `children` (nodes joined by commas) under "nodes".
std::string node_with(std::uint64_t id, const std::string& children) {
  // The id is replaced before the children are inserted. In a tree built from these calls, each
  // node's own keys therefore stay its own, and children can be nested by passing in the result of
  // an earlier call.
  return with(with(kNode, R"("id":1)", "\"id\":" + std::to_string(id)), R"("nodes":[])",
              "\"nodes\":[" + children + "]");
}

// A tree as text: each node's id, then its children in brackets.
std::string shape(const TreeNode& node) {
  // The bar separates tiled children from floating ones, so a child in the wrong list changes the
  // text. A node 2 with child 3 and a floating 4 that holds 5 reads 2[3 | 4[5 |]].
  std::string text = std::to_string(node.id);
  if (!node.nodes.empty() || !node.floating_nodes.empty()) {
    text += "[";
    for (const TreeNode& child : node.nodes) text += shape(child) + " ";
    text += "|";
    for (const TreeNode& child : node.floating_nodes) text += " " + shape(child);
    text += "]";
  }
  return text;
}

// A recycled tree lends its lists to the next trees, whatever their shape,
// and they decode exactly as with a decoder that never recycled.
TEST(JsonDecoderTest, TreesBuiltOnRecycledListsDecodeAsFreshOnes) {
  std::string wide;
  for (std::uint64_t id = 10; id < 20; ++id) {
    wide += (wide.empty() ? "" : ",") +
            node_with(id, node_with(id * 10, "") + "," + node_with(id * 10 + 1, ""));
  }
  std::string chain = node_with(999, "");
  for (std::uint64_t id = 500; id > 0; --id) chain = node_with(id, chain);
  const std::string floating = with(node_with(2, node_with(3, "")), R"("floating_nodes":[])",
                                    "\"floating_nodes\":[" + node_with(4, node_with(5, "")) + "]");
  const std::string trees[] = {
      node_with(1, wide), chain, floating,
      node_with(1, wide), kNode, node_with(7, node_with(8, "") + "," + chain)};

  TreeDecoder recycling;
  for (const std::string& json : trees) {
    const simdjson::padded_string padded(json);
    auto tree = recycling.decode(padded);
    ASSERT_TRUE(tree.ok()) << tree.failure().message();
    auto fresh = decode_tree(json);
    ASSERT_TRUE(fresh.ok()) << fresh.failure().message();
    EXPECT_EQ(shape(*tree), shape(*fresh));
    recycling.recycle(std::move(tree).value());
  }

  // The same tree again takes no new storage: every list is one of the last
  // tree's.
  const auto storage = [](const TreeNode& root) {
    std::set<const TreeNode*> lists;
    std::vector<const TreeNode*> todo = {&root};
    while (!todo.empty()) {
      const TreeNode* node = todo.back();
      todo.pop_back();
      for (const auto* list : {&node->nodes, &node->floating_nodes}) {
        if (list->empty()) continue;
        lists.insert(list->data());
        for (const TreeNode& child : *list) todo.push_back(&child);
      }
    }
    return lists;
  };
  const simdjson::padded_string padded(node_with(1, wide));
  auto first = recycling.decode(padded);
  ASSERT_TRUE(first.ok());
  const std::set<const TreeNode*> first_lists = storage(*first);
  recycling.recycle(std::move(first).value());
  auto second = recycling.decode(padded);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(storage(*second), first_lists);
}

TEST(JsonDecoderTest, GivesBackTheBuffersOfAHugePayloadOnly) {
  TreeDecoder decoder;
  const simdjson::padded_string small(kNode);
  ASSERT_TRUE(decoder.decode(small).ok());
  EXPECT_FALSE(decoder.release_large_buffers());

  std::string children = kNode;
  while (children.size() <= JsonDecoder::kLargePayload) children += "," + kNode;
  const simdjson::padded_string huge(with(kNode, R"("nodes":[])", R"("nodes":[)" + children + "]"));
  for (int round = 0; round < 2; ++round) {
    auto tree = decoder.decode(huge);
    ASSERT_TRUE(tree.ok()) << tree.failure().message();
    EXPECT_GT(tree->nodes.size(), 10000u);
    decoder.recycle(std::move(tree).value());
    EXPECT_TRUE(decoder.release_large_buffers());
    EXPECT_FALSE(decoder.release_large_buffers());
    ASSERT_TRUE(decoder.decode(small).ok());
    EXPECT_FALSE(decoder.release_large_buffers());
  }
}

}  // namespace
}  // namespace brantwell
