// The Microsoft binary float format of BFLOAT columns against IEEE singles and doubles.
// 4 bytes: byte 3 the exponent (bias 129), bit 7 of byte 2 the sign, 23 mantissa bits
// below; 8 bytes: byte 7 the exponent, bit 7 of byte 6 the sign, 55 mantissa bits.
//
// IEEE zero and denormals store zero bytes; values whose exponent has no room in one
// byte overflow: nothing is written and false comes back. Doubles too small for the
// format store zero. Plain functions.
#pragma once

#include <cstdint>

bool MbfFromSingle(float value, uint8_t out[4]);
float MbfToSingle(const uint8_t in[4]);
bool MbfFromDouble(double value, uint8_t out[8]);
// `inexact`, when given, tells whether mantissa bits were dropped.
double MbfToDouble(const uint8_t in[8], bool* inexact = nullptr);
