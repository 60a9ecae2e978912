#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brantwell::fuzzing {

/// `json` made readable by simdjson's DOM parser without changing whether it
/// is JSON by the program's rules: each ill-formed UTF-8 sequence becomes
/// U+FFFD (the program allows them inside strings; outside strings U+FFFD is
/// no JSON either), and each number that is no 64-bit integer becomes 0.5
/// (the DOM refuses numbers beyond 64-bit integers and doubles, which JSON
/// allows). A -0 stays 0 as the value of a key where the program reads any
/// integer ("x", "y", "width", "height", "fullscreen_mode" and the window
/// properties) and becomes 0.5 elsewhere: the DOM reads it as the integer 0,
/// which the program's rules take for a negative number elsewhere.
/// A key that holds an escape or a byte beyond ASCII is written as "\u0000"
/// followed by the hexadecimal digits of the bytes it stands for, so that
/// keys that differ only in ill-formed bytes stay apart; `key_bytes` reads
/// such a key back. Nothing when a number breaks JSON's grammar.
std::optional<std::string> dom_readable(std::string_view json);

/// The bytes of a key as the DOM parser read it from `dom_readable`'s text:
/// those it stands for when it was written as bytes, else the key itself.
std::string key_bytes(std::string_view key);

}  // namespace brantwell::fuzzing
