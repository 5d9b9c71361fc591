// Fault injection for tests of the file services: make a chosen DosWrite or
// DosRead fail as though the host had reported an error, or kill the process
// in the middle of a chosen DosWrite (the crash sweep of the engine's tests).
//
// Counting: every DosWrite call (whatever its size, 0 included) adds one to
// the write counter, every DosRead call one to the read counter.  "The n-th
// write from now" is the call that brings the counter to WriteCount() + n.
//
// An injected errno takes the normal path: EIO, ENXIO, EROFS, ESTALE, ... go
// to the critical-error handler (code 10 write fault / 11 read fault for EIO),
// ENOSPC makes a short write, anything else fails the call with its DOS
// error.  `attempts` is how many host attempts of that one call fail, so a
// handler answering Retry can be seen to succeed (attempts 1) or to run out
// (attempts > kMaxCriticalRetries).
//
// Unused, the hooks cost one counter increment and one compare per call.
// Not for production code: nothing outside tests calls these.
#pragma once
#include <cstdint>

namespace plat::testing {

uint64_t WriteCount();
uint64_t ReadCount();

void FailNthWrite(uint64_t n, int err, int attempts = 1);
// `calls` reads in a row fail, from the n-th on (a read and the read that
// stands in for it when it fails).
void FailNthRead(uint64_t n, int err, int attempts = 1, int calls = 1);

// The n-th DosCommit from now fails as though the host's flush had reported
// err (one attempt; the same rules as a write's error).
void FailNthCommit(uint64_t n, int err);

// At the n-th DosWrite from now the first keepBytes bytes of it (at most its
// count) reach the file, then the process dies by SIGKILL: no exit chain, no
// close, locks dropped by the host, exactly as a power cut or kill -9.
void KillAtNthWrite(uint64_t n, uint16_t keepBytes = 0);

// A power loss at the n-th DosWrite from now: every file loses what was
// written to it since its last DosCommit (that write included), then the
// process dies by SIGKILL.  Only writes made after this call count: what the
// files held when it was armed counts as on the disk.  The model is the
// harshest a disk may be: nothing not flushed stays.
void PowerLossAtNthWrite(uint64_t n);

// At the n-th DosWrite (DosRead) from now the process gets signal sig
// (SIGTERM, as a BBS sends a door whose caller dropped) while inside the
// call; the call completes and the exit chain runs as the outermost signal
// hold around it ends (process.h).
void SignalAtNthWrite(uint64_t n, int sig);
void SignalAtNthRead(uint64_t n, int sig);

// Which files DosIsRemote and DosRevalidateEntry call remote: as the host
// says (the default), none (the engine then works as it did before it kept
// clients' caches in step: the two-client rig shows what that loses) or
// every one (the cost of keeping them in step, measured on a local disk).
enum class RemoteRule : uint8_t { kAsTheHostSays, kEveryFileLocal, kEveryFileRemote };
void SetRemoteRule(RemoteRule rule);

// Disarms every injected fault (the counters keep counting).
void ResetFaults();

}  // namespace plat::testing
