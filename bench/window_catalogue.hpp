#pragma once

#include <span>
#include <string_view>

namespace brantwell::bench {

/// An X client whose windows fill generated trees.
struct Application {
  std::string_view window_class;
  std::string_view instance;
  /// Empty when the client sets no WM_WINDOW_ROLE.
  std::string_view role;
  /// Window titles it shows, some with non-ASCII text and characters that
  /// JSON escapes.
  std::span<const std::string_view> titles;
};

/// The clients generated trees draw their windows from.
std::span<const Application> applications();

}  // namespace brantwell::bench
