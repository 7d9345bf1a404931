#pragma once

#include <functional>

// Runs work(0) ... work(count - 1) on the shared thread pool and the calling thread at once, returning
// when every one has finished. The caller takes parts too, so all of them are done even when the pool
// has no thread free (a caller that is itself a pool thread never waits on a part nobody started).
// `work` must not throw.
void parallelFor(int count, const std::function<void(int index)>& work);
