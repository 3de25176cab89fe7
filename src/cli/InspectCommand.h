#pragma once

#include "cli/CliOptions.h"

#include <string>
#include <vector>

namespace tarnscope {

// `tarnscope-cli inspect`: one account per archive, or with --summary one row
// per archive and the fleet's most frequent failed boards. Archives are
// inspected on every core; output keeps the order of the arguments.
int RunInspect(const CliOptions& options);

// The archives the arguments name: files as given, folders by every file
// below them ending in ".rep", in name order.
std::vector<std::string> ReportFiles(const std::vector<std::string>& paths);

} // namespace tarnscope
