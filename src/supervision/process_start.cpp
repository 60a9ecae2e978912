#include "supervision/process_start.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace brantwell {

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is `fd` since the lower
    // ones are open by now.
    if (open("/dev/null", O_RDWR) != fd) std::abort();
  }
  signal(SIGPIPE, SIG_IGN);
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace brantwell
