/*
 * Redirects the process's standard streams: output through GoogleTest's capture, input through a
 * pipe.
 */
#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

std::string CaptureOutput(const std::function<void()>& body) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

void StdinFrom(const std::string& text) {
    int p[2];
    if (pipe(p) != 0) std::abort();
    // Written before anything reads, so text must fit the pipe's buffer.
    if (write(p[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(p[1]);
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
}
