#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brantwell::bench {

/// Connects a blocking Unix stream socket to `path`; throws when that fails.
int connect_blocking(const std::string& path);

/// Writes all of `bytes`; false when the peer has gone.
bool write_all(int fd, const std::string& bytes);

/// Reads one message's payload into `buffer`, which keeps simdjson's padding
/// beyond it; its length, or -1 at the end of the stream.
std::ptrdiff_t read_message(int fd, std::vector<char>& buffer);

}  // namespace brantwell::bench
