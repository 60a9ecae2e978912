// debug_form.hpp: the debug form of names and quoted texts, as log lines and failures write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brantwell {

/// Appends `name` in debug form to `out`: None when absent, else Some("...")
/// with `"`, `'` and `\` preceded by a backslash, tab, carriage return and line
/// feed as \t, \r and \n, and the code points of `kEscapedCodePoints` as
/// \u{hex} (lower case, no leading zeros). `name` is expected to be UTF-8; an
/// ill-formed sequence is written as U+FFFD.
void append_debug_form(std::string& out, const std::optional<std::string_view>& name);

/// Appends `text` quoted with `"` and escaped as in the debug form, without
/// Some(...) around it; for text from outside, such as a socket path, that a
/// message names.
void append_quoted(std::string& out, std::string_view text);

}  // namespace brantwell
