#pragma once
// A shared library opened at run time, for libraries only one engine needs:
// loaded on first use instead of at every start of every program. Closed with
// its object; a library whose functions serve the whole run is held by an
// object that lives as long as the process.
#include <string>

#include "core/result.h"

namespace velk {

class SharedLibrary {
 public:
  // Opens `file` (a name the loader searches for, or a path); the loader's
  // reason on failure.
  static Result<SharedLibrary> open(const std::string& file);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of `name`; the reason when the library has none.
  Result<void*> symbol(const char* name) const;

  // Sets `fn` to the function `name`.
  template <class F>
  Status bind(F*& fn, const char* name) const {
    auto address = symbol(name);
    if (!address) return address.error();
    fn = reinterpret_cast<F*>(*address);
    return {};
  }

 private:
  SharedLibrary(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}
  void* handle_;
  std::string file_;
};

// A table of a library's functions from an X-macro list of their names:
// `struct Api { LIST(VELK_FUNCTION_FIELD) };`, filled by
// `open_for_run<Api>(file, VELK_BIND_FUNCTIONS(LIST))`.
#define VELK_FUNCTION_FIELD(name) decltype(&::name) name = nullptr;
#define VELK_FUNCTION_BIND(name) \
  if (bound) bound = library.bind(api.name, #name);
#define VELK_BIND_FUNCTIONS(LIST)                                  \
  [](const ::velk::SharedLibrary& library, auto& api) {            \
    ::velk::Status bound;                                          \
    LIST(VELK_FUNCTION_BIND)                                       \
    return bound;                                                  \
  }

// Opens `file` for the rest of the run and fills a table of its functions
// with `bind(library, api)`; the table stays valid until the process ends.
template <class Api, class Bind>
Result<const Api*> open_for_run(const std::string& file, Bind bind) {
  auto library = SharedLibrary::open(file);
  if (!library) return library.error();
  Api api;
  if (Status bound = bind(*library, api); !bound) return bound.error();
  struct Held {
    SharedLibrary library;
    Api api;
  };
  auto* held = new Held{std::move(*library), api};  // lives as long as the process
  return &held->api;
}

}  // namespace velk
