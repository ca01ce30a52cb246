#pragma once
// A program's run() called within the test itself: its status and what it
// printed on standard output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace beattest {

struct Outcome {
  int status;
  std::string out;
};

// `program` (the run() of a program) with `args` after the program's name.
template <typename Run>
Outcome run(Run program, const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"program"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  testing::internal::CaptureStdout();
  const int status = program(int(argv.size()), argv.data());
  return {status, testing::internal::GetCapturedStdout()};
}

}  // namespace beattest
