#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace brantwell::testing {

/// Sets an environment variable (nothing: unsets it) for the life of this
/// object, then restores what it was before.
class ScopedVariable {
 public:
  /// Keeps the variable's value, to be restored; `set` changes it.
  explicit ScopedVariable(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
  }
  ScopedVariable(const char* name, const std::optional<std::string>& value) : ScopedVariable(name) {
    set(value);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { set(saved_); }

  /// Changes the value again; the destructor still restores the first one.
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace brantwell::testing
