// command_line.hpp: what --help and --version print.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brantwell {

/// What the command line asks to be printed in place of a run: for `--help`
/// as the first argument the usage text, for `--version` "brantwell
/// `version`", each with a final line feed; nothing otherwise, and then the
/// program runs and every argument is ignored. `argc` and `argv` are main's
/// (argv[0] the program's name; argc may even be 0).
std::optional<std::string> requested_text(int argc, const char* const* argv,
                                          std::string_view version);

}  // namespace brantwell
