// Where Apple's arm64 calling convention parts from Linux's (AAPCS64) for libSystem calls: every
// variadic argument goes on the stack, va_list is a plain pointer to those arguments, and long
// double is double. Built for aarch64 processes only.
#pragma once

#include <string_view>

namespace macholoader {

// The shim for a printf-family function (C name) that reads its arguments as Apple lays them
// out, or null if the function is not one.
void* FindArm64VariadicShim(std::string_view name);

// The C library function that serves an import taking or giving long double: the double one of
// the same name without its final l (frexpl: frexp), or the name itself if it is not one.
std::string_view Arm64DoubleFormOf(std::string_view name);

}  // namespace macholoader
