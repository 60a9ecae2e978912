#pragma once

#include <string>

#include "i3_tree.hpp"

namespace brantwell::testing {

/// Appends `con` and its subtree to `out` byte for byte as i3 4.22 (yajl)
/// writes them: compact, keys in i3's order, non-ASCII text unescaped.
void append_i3_json(std::string& out, const Con& con);

/// The container as i3 writes it in a tree or an event.
std::string to_json(const Con& con);

/// A window event payload: {"change": change, "container": con}.
std::string window_event_json(const std::string& change, const Con& con);

}  // namespace brantwell::testing
