/*
 * Has glibc trim its free heap memory, keeping no spare padding.
 */
#include "supervision/free_memory.hpp"

#include <malloc.h>

namespace brantwell {

void give_free_memory_back() { ::malloc_trim(0); }

}  // namespace brantwell
