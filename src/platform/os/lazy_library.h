// Shared libraries linked into the program but opened on first call.
//
// A library that only some commands use costs every start of the program
// when it is linked the usual way: the loader maps it and the libraries it
// needs, relocates them and runs their constructors, also for `--version`.
// The build can link such a library through generated stubs instead
// (cmake/LazyLibraries.cmake): for every function the library exports the
// program gets a hidden stub of that name, so the code calling it is
// compiled and linked exactly as before, against the library's own header.
// A stub jumps through its slot; an empty slot (the first call of that
// function) lands in folivant_lazy_resolve, which opens the library by its
// SONAME (the loader's ordinary search, into the global scope as a linked
// library would be), looks the function up and fills the slot. Calls after
// that cost one indirect jump.
//
// A library or function missing at that point ends the process the way the
// loader would have at start: its message on stderr and status 127.
//
// Which of the two first-call mechanisms to use: this one for a library the
// program needs and the package lists install (its absence is a broken
// installation), called through its own header by code that stays unaware
// of the loading; system_library.h for a client library the machine may
// lack (database clients, CUPS, the keyring, libcurl, libtiff), where a
// missing library or function must be an error the caller reports, never
// the end of the process.
//
// Thread safety: stubs may be called from any thread; a slot is filled once,
// under the resolver's lock.
#pragma once

#include <cstdint>

extern "C" {

// One library's stubs, laid out by the generated assembly.
struct FolivantLazyLibrary {
  const char* soname;        // "libharfbuzz.so.0"
  const char* names;         // the functions' names, each ending in NUL
  const uint32_t* offsets;   // where function i's name starts in `names`
  void** slots;              // the resolved functions, null until first call
  void** handle;             // the library's handle once opened
};

// Resolves function `index` of `lib` (opening the library on its first use)
// and returns its address. Thread safe; called by the stubs only.
void* folivant_lazy_resolve(const FolivantLazyLibrary* lib, uint32_t index);
}
