// The program's command line: only argument 1 counts (a guide file).
#pragma once

#include <string>

// Argument 1, unchanged (GBK); empty when there is none.
std::string FirstArgument();
