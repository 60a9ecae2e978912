#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace brantwell::testing {

/// A container rectangle as the window manager reports it; the position may be negative.
struct Rect {
  std::int64_t x, y;
  std::uint64_t width, height;
  bool operator==(const Rect&) const = default;
};

/// A GET_TREE reply, parsed, with lookups of containers. Lookups that find
/// nothing throw, so that a test fails with the reason.
class Tree {
 public:
  /// `json` may hold bytes that are not UTF-8, as i3 copies X properties
  /// raw; they are read as U+FFFD.
  explicit Tree(const std::string& json);

  /// The container with identity `id`, tiled or floating.
  simdjson::dom::element node(std::uint64_t id) const;
  /// The container that holds the one with identity `id` in its `nodes` or
  /// `floating_nodes`.
  simdjson::dom::element parent(std::uint64_t id) const;
  /// The workspace named `name`.
  simdjson::dom::element workspace(std::string_view name) const;

 private:
  // The elements point into the parser, which therefore never moves.
  std::unique_ptr<simdjson::dom::parser> parser_;
  simdjson::dom::element root_;
};

/// The `id` of a container.
std::uint64_t id_of(simdjson::dom::element node);
/// The `layout` of a container.
std::string_view layout_of(simdjson::dom::element node);
/// The `rect` of a container.
Rect rect_of(simdjson::dom::element node);

/// The tiling part of a container on one line: a window as its name, any other
/// container as its layout with its tiled children in brackets, for example
/// `splith[left splitv[top bottom]]`. Floating containers are left out.
std::string outline(simdjson::dom::element node);

}  // namespace brantwell::testing
