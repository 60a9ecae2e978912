// result.hpp: Result and Status: a value or a failure, passed up as a value.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "supervision/failure.hpp"

namespace brantwell {

/// The outcome of an operation that yields a `T`: the value, or the failure that
/// stopped it. Failures travel up as values, never as exceptions.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  /// True when the operation succeeded.
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  /// The value; only when `ok()`.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  /// The failure; only when `!ok()`.
  Failure& failure() & { return std::get<1>(state_); }
  const Failure& failure() const& { return std::get<1>(state_); }
  Failure&& failure() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Failure> state_;
};

/// The outcome of an operation that yields nothing: success, or a failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  Failure& failure() & { return *failure_; }
  const Failure& failure() const& { return *failure_; }
  Failure&& failure() && { return std::move(*failure_); }

 private:
  std::optional<Failure> failure_;
};

/// Success or a failure; what a loop and most steps end with.
using Status = Result<void>;

}  // namespace brantwell
