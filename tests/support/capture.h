// Runs a piece of code and returns the bytes it wrote to standard output.
#pragma once

#include <functional>
#include <string>

std::string CaptureOutput(const std::function<void()>& body);
