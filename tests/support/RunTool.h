// Runs tessaly-tool, the publisher's program, from a test. A header of its
// own: some test files still have a RunTool of their own, which a
// declaration in TestSupport.h would make ambiguous.
#pragma once

#include <string>
#include <vector>

// Runs tessaly-tool, built beside the tests, with the arguments (GBK); its
// exit code, -1 when it did not start or did not end within four minutes.
long RunTool(const std::vector<std::string>& args);
