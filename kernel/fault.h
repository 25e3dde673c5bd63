// Programming faults: raised by kernel code on integer overflow, an index outside an array or a broken
// invariant. The main loop catches them and reports them in its fault box.
#pragma once

#include <exception>
#include <string>
#include <utility>

class EKernelFault : public std::exception {
 public:
  explicit EKernelFault(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
