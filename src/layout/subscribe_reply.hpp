// subscribe_reply.hpp: the reply to SUBSCRIBE.
#pragma once

#include <optional>
#include <string>

namespace brantwell {

/// The window manager's reply to SUBSCRIBE.
struct SubscribeReply {
  /// Whether the window manager accepted the subscription.
  bool success = false;
  /// The window manager's explanation, when it gives one.
  std::optional<std::string> error;
};

}  // namespace brantwell
