/*
 * Writes a container tree as compact JSON by appending to one string. A set of overloads, one per
 * kind of value, does the work: records call member for their keys, which picks the overload for
 * the item, and containers recurse through their child lists until these are empty. Key order is
 * simply the order of the calls, so moving a line changes the output.
 */
#include "i3_json.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace brantwell::testing {
namespace {

// The records, declared ahead for the templates below.
void value(std::string& out, const Rect& rect);
void value(std::string& out, const WindowProperties& properties);
void value(std::string& out, const Con& con);

void value(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A string literal would land here and print true, since a pointer converts to bool before it
// converts to std::string; pass text as std::string.
void value(std::string& out, bool flag) { out += flag ? "true" : "false"; }
void value(std::string& out, int number) { out += std::to_string(number); }
void value(std::string& out, std::uint32_t number) { out += std::to_string(number); }
void value(std::string& out, std::uint64_t number) { out += std::to_string(number); }

// yajl's form of a double: %.20g, with ".0" added to a whole number.
void value(std::string& out, double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.20g", number);
  out += text;
  // Only text made of digits and minus signs matches in full: 1 prints as "1" and becomes "1.0",
  // while 0.5 has a point and stays as it is.
  if (std::strspn(text, "0123456789-") == std::strlen(text)) out += ".0";
}

// An empty optional still yields a value, null, so its key stays in the object. Element types need
// an overload declared above this template: argument-dependent lookup does not search the unnamed
// namespace.
template <class T>
void value(std::string& out, const std::optional<T>& maybe) {
  if (maybe) {
    value(out, *maybe);
  } else {
    out += "null";
  }
}

template <class T>
void value(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    value(out, items[i]);
  }
  out += ']';
}

/// Appends ,"key": and `item`.
template <class T>
void member(std::string& out, const char* key, const T& item) {
  // The comma comes first, so the object must already hold a member; that is why each record
  // writes its first key by hand. The key goes in unescaped.
  out += ",\"";
  out += key;
  out += "\":";
  value(out, item);
}

void value(std::string& out, const Rect& rect) {
  out += "{\"x\":";
  value(out, rect.x);
  member(out, "y", rect.y);
  member(out, "width", rect.width);
  member(out, "height", rect.height);
  out += '}';
}

void value(std::string& out, const WindowProperties& properties) {
  out += "{\"class\":";
  value(out, properties.window_class);
  member(out, "instance", properties.instance);
  // i3 leaves out the properties a window does not have.
  if (properties.role) member(out, "window_role", *properties.role);
  member(out, "machine", properties.machine);
  member(out, "title", properties.title);
  member(out, "transient_for", properties.transient_for);
  out += '}';
}

// Two treatments of empty optionals meet here: those tested with if lose their key, while those
// handed to member directly, such as percent or window, are written as null.
void value(std::string& out, const Con& con) {
  out += "{\"id\":";
  value(out, con.id);
  member(out, "type", con.type);
  member(out, "orientation", con.orientation);
  member(out, "scratchpad_state", con.scratchpad_state);
  member(out, "percent", con.percent);
  member(out, "urgent", con.urgent);
  member(out, "marks", con.marks);
  member(out, "focused", con.focused);
  if (con.output) member(out, "output", *con.output);
  member(out, "layout", con.layout);
  out += ",\"workspace_layout\":\"default\"";
  member(out, "last_split_layout", con.last_split_layout);
  member(out, "border", con.border);
  member(out, "current_border_width", con.current_border_width);
  member(out, "rect", con.rect);
  member(out, "deco_rect", con.deco_rect);
  if (con.actual_deco_rect) member(out, "actual_deco_rect", *con.actual_deco_rect);
  member(out, "window_rect", con.window_rect);
  member(out, "geometry", con.geometry);
  member(out, "name", con.name);
  out += ",\"window_icon_padding\":-1";
  // The number also decides whether the gaps appear, so a container without one has neither key.
  if (con.num) {
    member(out, "num", *con.num);
    out += ",\"gaps\":{\"inner\":0,\"outer\":0,\"top\":0,\"right\":0,\"bottom\":0,\"left\":0}";
  }
  member(out, "window", con.window);
  member(out, "window_type", con.window_type);
  if (con.window_properties) member(out, "window_properties", *con.window_properties);
  member(out, "nodes", con.nodes);
  member(out, "floating_nodes", con.floating_nodes);
  member(out, "focus", con.focus);
  member(out, "fullscreen_mode", con.fullscreen_mode);
  out += ",\"sticky\":false";
  member(out, "floating", con.floating);
  out += ",\"swallows\":";
  // Appended as it stands, because the string overload would quote and escape it; it must
  // therefore be valid JSON already.
  out += con.swallows;
  if (con.shell) member(out, "shell", *con.shell);
  out += '}';
}

}  // namespace

// Text already in the string is kept, so a caller can build a larger message around the container.
void append_i3_json(std::string& out, const Con& con) { value(out, con); }

std::string to_json(const Con& con) {
  std::string out;
  value(out, con);
  return out;
}

std::string window_event_json(const std::string& change, const Con& con) {
  std::string out = "{\"change\":";
  value(out, change);
  member(out, "container", con);
  out += '}';
  return out;
}

}  // namespace brantwell::testing
