#pragma once
// Lists as a sentence says them: "a", "a and b", "a, b and c"; pages
// (counted from 0) as "page 6", "pages 2 and 6", "pages 2, 4 and 6".
#include <cstddef>
#include <string>
#include <vector>

namespace velk {

inline std::string spoken_list(const std::vector<std::string>& items) {
  std::string list;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) list += k + 1 == items.size() ? " and " : ", ";
    list += items[k];
  }
  return list;
}

inline std::string page_list(const std::vector<size_t>& pages) {
  std::vector<std::string> numbers;
  for (size_t p : pages) numbers.push_back(std::to_string(p + 1));
  return (pages.size() == 1 ? "page " : "pages ") + spoken_list(numbers);
}

}  // namespace velk
