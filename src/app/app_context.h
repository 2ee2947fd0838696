#pragma once
// What every command body and job reaches: the registry of shared states
// (one value per type, first registration wins) and the event sink.
#include <memory>
#include <mutex>
#include "core/json.h"
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace velk {

// Sends an event to every window (or, headless, to the printer).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const velk::Json& payload) = 0;
};

class AppContext {
 public:
  explicit AppContext(std::shared_ptr<EventSink> events) : events_(std::move(events)) {}

  // Registers a state; a second value of a type already registered is discarded.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return states_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }
  // The registered state, or null.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  void emit(std::string_view event, const velk::Json& payload) const { events_->emit(event, payload); }
  const std::shared_ptr<EventSink>& events() const { return events_; }

 private:
  std::shared_ptr<EventSink> events_;
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace velk
