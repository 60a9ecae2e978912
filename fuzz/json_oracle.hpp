#pragma once

#include <optional>
#include <string_view>

#include "layout/subscribe_reply.hpp"
#include "layout/window_event.hpp"
#include "supervision/failure.hpp"
#include "tree_node.hpp"

namespace brantwell::fuzzing {

// What the window manager's JSON payloads must decode to, worked out apart
// from the program's decoder: simdjson's DOM parser reads the JSON, and the
// record rules are applied to the parsed values. Nothing when the payload is
// not JSON or breaks a rule.

/// The container node, with its whole subtree, that `json` holds.
std::optional<TreeNode> expected_tree_node(std::string_view json);
/// The window event that `json` holds, its container without its children,
/// as the decoder keeps it.
std::optional<WindowEvent> expected_window_event(std::string_view json);
/// The SUBSCRIBE reply that `json` holds.
std::optional<SubscribeReply> expected_subscribe_reply(std::string_view json);

/// True when the two trees hold the same fields, node for node.
bool same_node(const TreeNode& a, const TreeNode& b);
/// True when the two events hold the same change and container.
bool same_window_event(const WindowEvent& a, const WindowEvent& b);
/// True when the two replies hold the same fields.
bool same_subscribe_reply(const SubscribeReply& a, const SubscribeReply& b);

/// True when `failure` reads as a description, then " at line L column C"
/// for a place inside `input` or just past its end.
bool locates_a_place_in(const Failure& failure, std::string_view input);

}  // namespace brantwell::fuzzing
