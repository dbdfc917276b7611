// Number texts for display and decimal entry. Plain C++: no Qt here.
// The decimal separator is passed in (the user's locale), so tests can pin it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravo {

// Formats v with a digit mask such as "##0.000", "##0.0##", "##0.###", "#0.000",
// "##0.000#######" or "#.#": '0' is a digit always written, '#' a digit written only
// when significant, '.' the place of `dec`. Rounds the exact binary value half away
// from zero at the mask's last place; no thousands separators; never "-0".
// NaN and infinities give "NaN", "+Inf", "-Inf".
std::string FormatMask(double v, std::string_view mask, std::string_view dec);

// General format: the value rounded to `digits` significant digits (half away from
// zero on the exact binary value), trailing zeros dropped; fixed notation when
// 1e-5 <= |v| and the integer part has at most `digits` digits, else scientific
// ("1,5E-7", "2E20"). Zero is "0".
std::string FormatGeneral(double v, std::string_view dec, int digits = 15);

// A decimal entry as typed: surrounding blanks ignored, '.' or ',' as the decimal
// separator (at most one), optional sign and exponent, no thousands separators.
// Gives the value rounded to single precision, or nothing when the text is not a
// finite number that fits a single.
std::optional<float> ParseDecimal(std::string_view text);

// The Russian form of a noun after the count `n`: `one` for 1, 21, 101 (не 11),
// `few` for 2–4, 22–24 (не 12–14), `many` for the rest: Plural(5, "точка",
// "точки", "точек") is "точек".
std::string_view Plural(long long n, std::string_view one, std::string_view few, std::string_view many);
// "5 точек": the count and its noun.
std::string CountText(long long n, std::string_view one, std::string_view few, std::string_view many);

}  // namespace dravo
