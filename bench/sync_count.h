// How many times this process asked the host to put a file on the disk
// (fdatasync, fsync): the benchmark programs that link sync_count.cc count
// every such call, whichever side makes it (the engine through the
// platform, SQLite and LMDB inside their own libraries), so that each
// comparison can state the syncs per operation of both sides as measured.
//
// The count is kept by defining the two calls in the program itself, in
// front of the C library's (the program is linked with its symbols
// exported, so the shared libraries' calls come here too), each passing the
// call on unchanged.
#pragma once
#include <cstdint>

namespace rbbench {

uint64_t SyncCount();

}  // namespace rbbench
