#pragma once

namespace brantwell {

/// Prepares the process before anything else runs: each closed standard
/// descriptor (0, 1, 2) is opened anew on "/dev/null", aborting if that fails,
/// and SIGPIPE is ignored, so that writing to a socket whose peer has gone
/// fails with EPIPE instead of ending the process. Termination signals keep
/// their default action. The allocator keeps a single arena: the two loops
/// hop between worker threads, and an arena per thread would each keep its
/// own copy of the freed buffers of the largest tree.
void prepare_process();

}  // namespace brantwell
