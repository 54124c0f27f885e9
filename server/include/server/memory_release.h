#pragma once
// Free memory that the allocator keeps scattered between what stays is
// given back to the system on a thread of its own, so that the call that
// freed it can answer first.

// Asks for a release; those asked for while one runs are served together
// by the next.
void ReleaseFreeMemorySoon();
// Returns once every release asked for before the call has run.
void AwaitMemoryRelease();
