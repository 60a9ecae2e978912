#pragma once

#include <string>

#include "tree_model.hpp"

namespace brantwell::bench {

/// Appends `con` and its subtree to `out` byte for byte as i3 4.22 (yajl)
/// writes them: compact, keys in i3's order, non-ASCII text unescaped.
void append_i3_json(std::string& out, const Con& con);

/// A window event payload: {"change": change, "container": con}.
std::string window_event_json(const std::string& change, const Con& con);

}  // namespace brantwell::bench
