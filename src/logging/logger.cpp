// logger.cpp: installing the facility once and handing it each record.
#include "logging/logger.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

namespace brantwell::logging {
namespace {

/// The installed facility; set once by start_logging, then kept until the
/// process ends.
std::atomic<const Logger*> installed{nullptr};

}  // namespace

Logger::Logger(LogSpec spec, LineWriter writer) : spec_(std::move(spec)), writer_(writer) {}

LevelFilter Logger::max_level() const { return logging::max_level(spec_); }

void Logger::log(const Record& record, MessageFormatter message) const {
  if (!is_written(spec_, record.level, record.target.name)) return;
  writer_.write(record, message);
}

void detail::dispatch(const Record& record, MessageFormatter message) {
  if (const Logger* logger = installed.load(std::memory_order_acquire))
    logger->log(record, message);
}

void log(Level level, const Target& target, std::string_view message, std::source_location where) {
  log(
      level, target, [message](std::string& line) { line.append(message); }, where);
}

}  // namespace brantwell::logging

namespace brantwell {

Status start_logging() {
  using namespace logging;
  auto logger = std::make_unique<Logger>(read_log_spec(std::getenv(kLogVariable)), LineWriter());
  const Logger* none = nullptr;
  if (!installed.compare_exchange_strong(none, logger.get(), std::memory_order_acq_rel)) {
    return Failure("Logger initialization failed");
  }
  detail::max_level.store(logger->max_level(), std::memory_order_relaxed);
  // Records may be logged from any thread until the very end, so the
  // installed facility is never destroyed.
  logger.release();
  return {};
}

}  // namespace brantwell
