// Standard streams of a test: what a piece of code writes, and what it reads.
#pragma once

#include <functional>
#include <string>

// Runs a piece of code and returns the bytes it wrote to standard output.
std::string CaptureOutput(const std::function<void()>& body);

// Replaces standard input by a pipe that holds text and then ends.
void StdinFrom(const std::string& text);
