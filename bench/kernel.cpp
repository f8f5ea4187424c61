// The kernel the engine picks on this CPU: pick_kernel() of
// src/turn_kernels.h, built with the same compiler and flags R gives the
// package. The package itself does not report it; the kernel harness
// (tools/kernel-harness.cpp --expect) asserts the same choice.
#include <Rcpp.h>

#include <string>

#include "turn_kernels.h"

// [[Rcpp::export]]
std::string engine_kernel() { return pick_kernel().name; }
