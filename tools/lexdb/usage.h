// The usage of lexdb and of each of its commands, kept in one table (main.cpp) that the help
// and the usage errors both print from.
#pragma once

#include <string>
#include <string_view>

// "usage: lexdb COMMAND ..." for a command of the table; the overall usage for any other name.
std::string usageLine(std::string_view command);
