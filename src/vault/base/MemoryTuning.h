#pragma once

// The window reads a whole vault on a worker thread: for a large vault that is hundreds of
// thousands of small allocations, and on virtual machines the page faults of the fresh heap cost
// more than the parse itself. One malloc arena with transparent huge pages roughly halves the
// read. glibc reads these settings only when a process starts, so the program starts itself
// once more with them set, before anything else happens.
namespace memory_tuning {

// Call first thing in main(). Returns only when the process already runs with the settings, or
// when starting again is not possible (then everything works as before, only slower). In the
// restarted process the caller's own GLIBC_TUNABLES comes back, so programs started from it
// (a browser for a link, the installer) inherit nothing of this.
void restart_with_heap_settings(char* argv[]);

// The settings this program adds to GLIBC_TUNABLES.
const char* heap_settings();

} // namespace memory_tuning
