#pragma once
// Result<T>: a value or an AppError, passed across engine boundaries.
#include <optional>
#include <utility>
#include <variant>

#include "core/app_error.h"

namespace velk {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const AppError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : e_(std::move(error)) {}
  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const AppError& error() const { return *e_; }

 private:
  std::optional<AppError> e_;
};

using Status = Result<void>;

}  // namespace velk

// Returns the error of a Result expression from the enclosing function.
#define VELK_TRY(expr)                              \
  do {                                              \
    auto velk_try_r_ = (expr);                      \
    if (!velk_try_r_.ok()) return velk_try_r_.error(); \
  } while (0)

// Declares `var` from a Result expression, returning its error if it has one.
#define VELK_TRY_ASSIGN(var, expr)                      \
  auto var##_result_ = (expr);                          \
  if (!var##_result_.ok()) return var##_result_.error(); \
  auto var = std::move(var##_result_).value()
