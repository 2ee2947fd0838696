#pragma once
// The JSON type of commands, answers and events. Objects keep their keys in
// the order they were written or read, so answers list a record's fields as
// declared and a job's options come back in the order the page sent them.
// Lookups are linear; the objects passed around here are small.
#include <nlohmann/json_fwd.hpp>

namespace velk {
using Json = nlohmann::ordered_json;
}  // namespace velk
