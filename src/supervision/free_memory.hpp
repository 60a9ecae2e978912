#pragma once

namespace brantwell {

/// Hands the allocator's free memory back to the system, in every thread's
/// arena. Worth its cost only after something large has been freed, not
/// after every payload.
void give_free_memory_back();

}  // namespace brantwell
