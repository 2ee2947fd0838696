/*
 * Owns one dlopen handle and closes it on destruction or move-assignment; moving leaves the source
 * with a null handle.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace velk {

Result<SharedLibrary> SharedLibrary::open(const std::string& file) {
  // RTLD_NOW makes unresolved references fail here rather than at a later call; RTLD_LOCAL keeps
  // its symbols from other libraries.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return AppError::message(why ? why : file + " could not be loaded");
  }
  return SharedLibrary(handle, file);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), file_(std::move(other.file_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = std::move(other.file_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) ::dlclose(handle_);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  // A null, moved-from handle fails like a missing symbol.
  void* address = handle_ ? ::dlsym(handle_, name) : nullptr;
  if (!address) return AppError::message(file_ + " has no " + name);
  return address;
}

}  // namespace velk
