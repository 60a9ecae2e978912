// command_line.cpp: the usage text and the answer to the first argument.
#include "supervision/command_line.hpp"

namespace brantwell {
namespace {

// The raw string prints its line breaks and indentation exactly as typed. The tests hold each
// printed line to 79 characters and search for both configuration lines, the log variable and the
// manual page.
constexpr std::string_view kUsage = R"(Usage: brantwell [--help | --version]

Keeps the i3 or sway tiling layout following the shape of the windows:
whenever a window gets the focus, brantwell splits it along its longer side
(split h when it is wider than tall, split v otherwise), unless it sits in a
tabbed or stacked container, is fullscreen or is not tiled (floating, in the
scratchpad). It runs until the window manager exits or restarts, and reads
no other arguments.

Start it from the window manager's configuration file:
  i3 (~/.config/i3/config):      exec_always --no-startup-id brantwell
  sway (~/.config/sway/config):  exec brantwell

It finds the window manager's socket through I3SOCK, then SWAYSOCK, then
i3 --get-socketpath. BRANTWELL_LOG=debug writes a line for each focus to
standard error.

  --help     print this text and exit
  --version  print the version and exit

The manual page has the details: man brantwell
)";

}  // namespace

std::optional<std::string> requested_text(int argc, const char* const* argv,
                                          std::string_view version) {
  // Has to precede the read of argv[1]: with argc 1 that entry is the terminating null pointer,
  // from which no string_view can be built, and with argc 0 it lies beyond it.
  if (argc < 2) return std::nullopt;
  // As a string_view, == compares the whole text rather than pointers, so "--helpme" and
  // "--help=all" match neither option.
  const std::string_view first = argv[1];
  if (first == "--help") return std::string(kUsage);
  if (first == "--version") return "brantwell " + std::string(version) + "\n";
  return std::nullopt;
}

}  // namespace brantwell
