#pragma once

// Elementary functions computed from IEEE double +, -, *, / and sqrt alone,
// so that they give the same bits on every platform. The C library's log and
// exp differ between platforms in the last bit, and a policy that compares
// two such results could then choose differently.

namespace minicasino::lab {

// The natural logarithm of `x`, within a few units in the last place of the
// exact value: -infinity for 0 (either sign), NaN for a negative number or a
// NaN, +infinity for +infinity.
double portableLog(double x);

// e to the power `x`, within a few units in the last place of the exact
// value: +infinity above about 709.78, 0 below about -745.13 (a subnormal
// result between), 1 for 0, NaN for a NaN.
double portableExp(double x);

// Two doubles between which portableExp(x) lies, low <= portableExp(x) <=
// high, within 2^-19 of each other, for x from -700 to 700: e^x's reduction
// as portableExp makes it, and its series to the sixth power only, with 7
// terms instead of 17. A test of a number against e^x needs portableExp only
// for a number between them.
struct ExpBounds {
    double low;
    double high;
};
ExpBounds portableExpBounds(double x);

}  // namespace minicasino::lab
