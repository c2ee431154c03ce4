// Text for the user on standard output or standard error. The command's texts are UTF-8;
// a Windows console shows them only when they are written to it as UTF-16, so there they
// go through WriteConsoleW. Files and pipes get the UTF-8 bytes, on every system.
#pragma once

#include <cstdio>
#include <string>

namespace ondrel6cli {

void PrintText(std::FILE* stream, const std::string& utf8);

}  // namespace ondrel6cli
