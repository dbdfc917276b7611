#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace dravo {
namespace {

// to_chars is locale-free and, with enough precision, prints the exact value of the
// double. printf would follow LC_NUMERIC, which the GUI sets from the user's locale.

const char* NonFinite(double v)
{
    if (std::isnan(v))
        return "NaN";
    return v > 0 ? "+Inf" : "-Inf";
}

// Number of fraction digits that print a (finite, non-negative) double exactly:
// the value is m * 2^-k with m odd, and 2^-k has exactly k decimals.
int ExactFractionDigits(double a)
{
    if (a == 0.0)
        return 0;
    int e = 0;
    const double f = std::frexp(a, &e);
    if (e >= 53)
        return 0;
    auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int k = 53 - e;
    for (; (m & 1) == 0; m >>= 1)  // m >= 2^52: at most 52 steps
        --k;
    return k > 0 ? k : 0;
}

// Fixed notation of a with `prec` decimals, no sign; split at the point.
void FixedDigits(double a, int prec, std::string& intPart, std::string& fracPart)
{
    std::string buf(static_cast<std::size_t>(prec) + 330, '\0');
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a,
                                 std::chars_format::fixed, prec);
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    const auto dot = buf.find('.');
    if (dot == std::string::npos) {
        intPart = buf;
        fracPart.clear();
    } else {
        intPart = buf.substr(0, dot);
        fracPart = buf.substr(dot + 1);
    }
}

// Cuts a digit string to `keep` digits, rounding half away from zero on the first
// digit dropped. Returns true when the carry ran out of the front (all nines): the
// string then reads "1000..." with one digit more than `keep`.
bool RoundDigits(std::string& digits, std::size_t keep)
{
    if (digits.size() <= keep)
        return false;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (!up)
        return false;
    for (std::size_t i = keep; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

bool AllZero(const std::string& s)
{
    return s.find_first_not_of('0') == std::string::npos;
}

}  // namespace

std::string FormatMask(double v, std::string_view mask, std::string_view dec)
{
    if (!std::isfinite(v))
        return NonFinite(v);

    // Mask: '0' digits before the point set the minimum integer width; after it,
    // every digit is a decimal place and the last '0' is the last one kept always.
    std::size_t intMin = 0, fracLen = 0, fracMin = 0;
    bool afterPoint = false;
    for (const char c : mask) {
        if (c == '.') {
            afterPoint = true;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++fracLen;
                if (c == '0')
                    fracMin = fracLen;
            } else if (c == '0') {
                ++intMin;
            }
        }
    }
    if (intMin == 0)
        intMin = 1;

    const bool neg = std::signbit(v);
    const double a = std::fabs(v);

    std::string intPart, fracPart;
    // Far below half a unit of the last place: zero, without printing hundreds of
    // digits for tiny values. The factor 10 margin covers pow()'s inexactness.
    if (a < 0.05 * std::pow(10.0, -static_cast<double>(fracLen))) {
        intPart = "0";
        fracPart.assign(fracLen, '0');
    } else {
        const int exact = ExactFractionDigits(a);
        const int prec = exact > static_cast<int>(fracLen) ? exact : static_cast<int>(fracLen);
        FixedDigits(a, prec, intPart, fracPart);
        std::string all = intPart + fracPart;
        const bool carry = RoundDigits(all, intPart.size() + fracLen);
        const std::size_t intLen = intPart.size() + (carry ? 1 : 0);
        intPart = all.substr(0, intLen);
        fracPart = all.substr(intLen);
    }

    const std::size_t lead = intPart.find_first_not_of('0');
    intPart.erase(0, lead == std::string::npos ? intPart.size() : lead);
    if (intPart.size() < intMin)
        intPart.insert(0, intMin - intPart.size(), '0');
    while (fracPart.size() > fracMin && fracPart.back() == '0')
        fracPart.pop_back();

    std::string out;
    if (neg && !(AllZero(intPart) && AllZero(fracPart)))
        out += '-';
    out += intPart;
    if (!fracPart.empty()) {
        out.append(dec.data(), dec.size());
        out += fracPart;
    }
    return out;
}

std::string FormatGeneral(double v, std::string_view dec, int digits)
{
    if (!std::isfinite(v))
        return NonFinite(v);
    if (v == 0.0)
        return "0";
    if (digits < 1)
        digits = 1;
    if (digits > 100)
        digits = 100;

    const double a = std::fabs(v);
    // Scientific digits with 20 guard digits decide the rounding, unless they end
    // in an apparent exact half; then print all digits of the exact value (at most
    // 767 significant digits for a double) and decide on those.
    std::string mant;
    int exp10 = 0;
    auto sci = [&](int prec) {
        std::string buf(static_cast<std::size_t>(prec) + 16, '\0');
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a,
                                     std::chars_format::scientific, prec);
        buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
        const auto e = buf.find('e');
        mant = buf.substr(0, e);
        if (mant.size() > 1)
            mant.erase(1, 1);  // the point
        exp10 = std::stoi(buf.substr(e + 1));
    };
    sci(digits - 1 + 20);
    const std::string tail = mant.substr(static_cast<std::size_t>(digits));
    if (tail[0] == '5' && AllZero(tail.substr(1)))
        sci(800);

    if (RoundDigits(mant, static_cast<std::size_t>(digits))) {
        mant.pop_back();
        ++exp10;
    }
    while (mant.size() > 1 && mant.back() == '0')
        mant.pop_back();

    std::string out;
    if (v < 0)
        out += '-';
    if (exp10 >= -5 && exp10 < digits) {
        if (exp10 >= 0) {
            const auto intLen = static_cast<std::size_t>(exp10) + 1;
            if (mant.size() < intLen)
                mant.append(intLen - mant.size(), '0');
            out.append(mant, 0, intLen);
            if (mant.size() > intLen) {
                out.append(dec.data(), dec.size());
                out.append(mant, intLen, std::string::npos);
            }
        } else {
            out += '0';
            out.append(dec.data(), dec.size());
            out.append(static_cast<std::size_t>(-exp10 - 1), '0');
            out += mant;
        }
    } else {
        out += mant[0];
        if (mant.size() > 1) {
            out.append(dec.data(), dec.size());
            out.append(mant, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exp10);
    }
    return out;
}

std::optional<float> ParseDecimal(std::string_view text)
{
    // Trim blanks, including a no-break space as pasted from formatted text.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (;;) {
        if (!text.empty() && isBlank(text.front()))
            text.remove_prefix(1);
        else if (text.substr(0, 2) == "\xC2\xA0")
            text.remove_prefix(2);
        else
            break;
    }
    for (;;) {
        if (!text.empty() && isBlank(text.back()))
            text.remove_suffix(1);
        else if (text.size() >= 2 && text.substr(text.size() - 2) == "\xC2\xA0")
            text.remove_suffix(2);
        else
            break;
    }

    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        neg = text[i++] == '-';
    const std::size_t intBegin = i;
    while (i < n && isDigit(text[i]))
        ++i;
    const std::string_view intDigits = text.substr(intBegin, i - intBegin);
    std::string_view fracDigits;
    if (i < n && (text[i] == '.' || text[i] == ',')) {
        const std::size_t fracBegin = ++i;
        while (i < n && isDigit(text[i]))
            ++i;
        fracDigits = text.substr(fracBegin, i - fracBegin);
    }
    if (intDigits.empty() && fracDigits.empty())
        return std::nullopt;
    bool expNeg = false;
    std::string_view expDigits;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            expNeg = text[i++] == '-';
        const std::size_t expBegin = i;
        while (i < n && isDigit(text[i]))
            ++i;
        expDigits = text.substr(expBegin, i - expBegin);
        if (expDigits.empty())
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    // Canonical copy for from_chars, which takes no '+' and only '.'.
    std::string canon;
    canon.reserve(n + 2);
    if (neg)
        canon += '-';
    canon += intDigits.empty() ? std::string_view("0") : intDigits;
    if (!fracDigits.empty()) {
        canon += '.';
        canon += fracDigits;
    }
    if (!expDigits.empty()) {
        canon += 'e';
        if (expNeg)
            canon += '-';
        canon += expDigits;
    }

    float f = 0.0f;
    const auto r = std::from_chars(canon.data(), canon.data() + canon.size(), f);
    if (r.ec == std::errc() && r.ptr == canon.data() + canon.size())
        return std::isfinite(f) ? std::optional<float>(f) : std::nullopt;
    if (r.ec != std::errc::result_out_of_range)
        return std::nullopt;

    // Out of range is either too large or too small; tell them apart by the decimal
    // exponent of the leading nonzero digit (the value is nonzero here).
    const std::string digitsAll = std::string(intDigits) + std::string(fracDigits);
    const std::size_t lead = digitsAll.find_first_not_of('0');
    if (lead == std::string::npos)
        return neg ? -0.0f : 0.0f;
    long long e = 0;
    for (const char c : expDigits) {
        e = e * 10 + (c - '0');
        if (e > 1000000000LL)
            break;  // far beyond any float either way
    }
    if (expNeg)
        e = -e;
    e += static_cast<long long>(intDigits.size()) - 1 - static_cast<long long>(lead);
    if (e < 0)
        return neg ? -0.0f : 0.0f;
    return std::nullopt;
}

std::string_view Plural(long long n, std::string_view one, std::string_view few, std::string_view many)
{
    const long long a = n < 0 ? -n : n;
    const long long ten = a % 10, hundred = a % 100;
    if (hundred >= 11 && hundred <= 14)
        return many;
    if (ten == 1)
        return one;
    if (ten >= 2 && ten <= 4)
        return few;
    return many;
}

std::string CountText(long long n, std::string_view one, std::string_view few, std::string_view many)
{
    return std::to_string(n) + " " + std::string(Plural(n, one, few, many));
}

}  // namespace dravo
