// The operations of the runtime that a fault can be armed on, by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Every "Class.Member" at which the runtime consumes armed faults, sorted.
const std::vector<std::string_view>& operationNames();

bool isOperationName(std::string_view name);

// Up to `count` known names nearest to `name` by edit distance, nearest first.
std::vector<std::string_view> closestOperationNames(std::string_view name, size_t count);

}  // namespace sim
