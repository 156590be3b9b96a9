// Client libraries of the system opened on first use instead of linked into
// the program. The database clients, the print client, the keyring and the
// HTTP client pull in some thirty shared libraries between them (Kerberos,
// LDAP, D-Bus, GnuTLS and more); linked, the loader maps and relocates all
// of them at every start, also for `--version`. Opened here, a process maps
// them only once it first connects to a database, a printer, the keyring or
// a web server.
//
// A library is found by its SONAME through the loader's ordinary search
// (the same one a link would use), opened with every symbol bound at once
// and kept out of the global scope. A wrapper resolves the few functions it
// calls into a table of pointers typed after the library's own header, so a
// call through the table is checked by the compiler exactly like a direct
// one. The table is declared from one list that names each function once
// (FOLIVANT_SYSTEM_API); its members and their binding follow from it.
//
// Use this, not the generated stubs of lazy_library.h, when the library may
// be missing on the machine and the program must go on without it: opening
// and binding fail as a base::Error the caller reports ("load the
// PostgreSQL client library ..."), where a missing stub library ends the
// process.
//
// Example (one table per wrapper, loaded once per process):
//   #define FOLIVANT_PQ_FUNCTIONS(F) F(PQclear) F(PQexec)
//   FOLIVANT_SYSTEM_API(Pq, FOLIVANT_PQ_FUNCTIONS);
//   base::Result<const Pq*> pq() {
//     static const auto api = os::LoadSystemApi<Pq>("PostgreSQL client library", "libpq.so.5");
//     return os::ApiOf(api);
//   }
//
// Thread safety: a SystemLibrary is filled by one thread; the tables made by
// LoadSystemApi are immutable afterwards and shared freely.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace folivant::platform::os {

class SystemLibrary {
 public:
  // Opens the library `soname` ("libpq.so.5"); `what` names it in errors
  // ("PostgreSQL client library"). Fails with the loader's reason, e.g.
  // "load the PostgreSQL client library (libpq.so.5): libpq.so.5: cannot
  // open shared object file: No such file or directory". The library stays
  // loaded until the process ends.
  [[nodiscard]] static base::Result<SystemLibrary> Open(std::string_view what, const char* soname);

  // Resolves `name` into `fn`. A name the library (or a library it needs)
  // does not define leaves `fn` null and makes Finish fail.
  template <class F>
  void Bind(F& fn, const char* name) {
    fn = reinterpret_cast<F>(symbol(name));
  }

  // Ok when every Bind found its symbol; else an error naming the first one
  // missing.
  [[nodiscard]] base::Status Finish() const;

 private:
  SystemLibrary(void* handle, std::string what, std::string soname)
      : handle_(handle), what_(std::move(what)), soname_(std::move(soname)) {}
  void* symbol(const char* name);

  void* handle_ = nullptr;
  std::string what_;
  std::string soname_;
  std::string missing_;
};

// Declares the table `Type` of one library from `LIST`, a macro that applies
// its argument to the name of every function the wrapper calls: a member per
// function, typed after the library's header (decltype(&::name)), and
// `Type::BindAll`, which resolves each member to the symbol of its name.
#define FOLIVANT_SYSTEM_API_MEMBER_(name) decltype(&::name) name;
#define FOLIVANT_SYSTEM_API_BIND_(name) lib.Bind(api.name, #name);
#define FOLIVANT_SYSTEM_API(Type, LIST)                                           \
  struct Type {                                                                   \
    LIST(FOLIVANT_SYSTEM_API_MEMBER_)                                             \
    static void BindAll(::folivant::platform::os::SystemLibrary& lib, Type& api) { \
      LIST(FOLIVANT_SYSTEM_API_BIND_)                                             \
    }                                                                             \
  }

// Opens `soname` and fills a table with `bind(lib, table)`: the result of a
// static of the caller, so the work and its outcome happen once per process.
template <class Api, class BindAll>
base::Result<Api> LoadSystemApi(std::string_view what, const char* soname, BindAll&& bind) {
  auto lib = SystemLibrary::Open(what, soname);
  if (!lib) return base::Unexpected(lib.error());
  Api api{};
  bind(*lib, api);
  if (auto st = lib->Finish(); !st) return base::Unexpected(st.error());
  return api;
}

// The same for a table declared with FOLIVANT_SYSTEM_API.
template <class Api>
base::Result<Api> LoadSystemApi(std::string_view what, const char* soname) {
  return LoadSystemApi<Api>(what, soname, &Api::BindAll);
}

// The table of a loaded result, or its failure.
template <class Api>
base::Result<const Api*> ApiOf(const base::Result<Api>& loaded) {
  if (!loaded) return base::Unexpected(loaded.error());
  return &*loaded;
}

}  // namespace folivant::platform::os
