#pragma once

namespace brantwell {

/// Prepares the process before anything else runs: each closed standard
/// descriptor (0, 1, 2) is opened anew on "/dev/null", aborting if that fails,
/// and SIGPIPE is ignored, so that writing to a socket whose peer has gone
/// fails with EPIPE instead of ending the process. Termination signals keep
/// their default action. The allocator keeps a single arena: the loops share
/// one worker thread, but the main thread and the workers that take the
/// blocking steps allocate too, and an arena per thread would keep each
/// thread's freed memory apart as private pages of its own.
void prepare_process();

}  // namespace brantwell
