#pragma once
// Text to number with a report that names the caller, and number to text in the forms
// that logs, dumps and scripts expect.
//
// Every float text written here uses "." as the decimal separator, whatever the user's
// locale: the game sets the separator to "." at start-up, and scripts read these texts
// back as Lua numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/d3d/d3dtypes.h"

// Text to a 32-bit integer: optional leading blanks, an optional sign, then decimal
// digits or "$" and up to 8 hexadecimal digits ("$FFFFFFFF" is -1, as colours need).
// Empty or bad text is reported through EngineError with "mhl" and `context`; the result
// is then 0.
int32_t tesks2i(std::string_view text, std::string_view context);
// Text to a float: optional leading blanks, an optional sign, digits with an optional
// "." fraction and an optional exponent; nothing may follow. Reported like tesks2i.
double tesks2f(std::string_view text, std::string_view context);

// The same grammars, without a report: nothing when the text is not a number.
std::optional<int32_t> TryTextToInt(std::string_view text);
std::optional<double> TryTextToFloat(std::string_view text);

std::string NumToStr(int32_t value);
std::string Int64ToStr(int64_t value);
std::string Int64ToStr2(int64_t value);
// Upper-case hexadecimal, at least 8 digits (a negative 32-bit value gives its 8 digits).
std::string IntToHex8(int32_t value);
std::string Int64ToHex8(int64_t value);

// The default real-to-text form, 23 characters: a blank or "-", one digit, ".", 14
// digits, "E", the exponent's sign and 4 digits (" 1.50000000000000E+0000").
std::string FloatToString(float value);
std::string FloatToString2(float value);
std::string FloatToString3(float value);
// Fixed notation with the given decimals at 7 significant digits; a value with more
// than 7 integer digits falls back to the general form.
std::string FloatFixed(float value, int decimals);
std::string FloatFixed2(float value);
// The general form: up to `precision` significant digits, no trailing zeros, scientific
// ("1E20", "1.5E-5") when the integer digits pass the precision or the value is below
// 1e-4.
std::string FloatToGeneral(double value, int precision = 15);

// "v(x y z)", each number with FloatFixed.
std::string VectorToText(const D3DVECTOR& v, int decimals);
// "(x;y;z)", each number in the general form.
std::string VectorToStr(const D3DVECTOR& v);
// The 16 elements row by row with FloatFixed2, each followed by two blanks, each row by
// a carriage return.
std::string MatrixToStr(const D3DMATRIX& m);
