// SPDX-License-Identifier: GPL-2.0-or-later
// A map's JSON object follows the typed walk step by step, so every read error, stop and limit is the
// library's own. How the walk ends is asked before any variable is written, and an array's "value"
// only once its first element has come: nothing once written is ever taken back (but under a limit),
// so the object can stream through a sink of any size.
#include "map_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <version>

#include "utf8.h"

namespace {

// ---- Strings ----

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

void AppendEscape(OutputSink* out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
        case '"': SinkText(out, "\\\""); return;
        case '\\': SinkText(out, "\\\\"); return;
        case '\b': SinkText(out, "\\b"); return;
        case '\f': SinkText(out, "\\f"); return;
        case '\n': SinkText(out, "\\n"); return;
        case '\r': SinkText(out, "\\r"); return;
        case '\t': SinkText(out, "\\t"); return;
        default: break;
    }
    const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
    SinkWrite(out, escape, sizeof escape);
}

bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// ---- Numbers ----

template <typename Integer>
void AppendInteger(OutputSink* out, Integer value) {
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    SinkWrite(out, text, static_cast<size_t>(end.ptr - text));
}

// A finite float's shortest decimal: the fewest significant digits that read back as the same float
// (the nearest such digits when several do), as digits d0 d1 ... meaning d0.d1... times 10^exponent.
struct Decimal {
    bool negative;
    int count;  // 1 to 9
    char digits[9];
    int exponent;
};

// Appends the decimal in whichever of the fixed and the scientific form is shorter (fixed when both are
// as long), as std::to_chars does: 9.81, 0.001, 1e-04, 1e+05, 3.4028235e+38. An integer in fixed form
// is its digits followed by zeros. At most 14 characters: longer fixed forms lose to the scientific.
void AppendDecimal(OutputSink* out, const Decimal& decimal) {
    const int count = decimal.count;
    const int exponent = decimal.exponent;
    const int magnitude = exponent < 0 ? -exponent : exponent;
    const int fixedLength = exponent >= count - 1 ? exponent + 1 : exponent >= 0 ? count + 1 : count + 1 - exponent;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    char text[32];
    char* end = text;
    if (decimal.negative) *end++ = '-';
    const char* digits = decimal.digits;
    if (fixedLength <= scientificLength) {
        if (exponent < 0) {
            *end++ = '0';
            *end++ = '.';
            for (int i = -1; i > exponent; --i) *end++ = '0';
            for (int i = 0; i < count; ++i) *end++ = digits[i];
        } else {
            for (int i = 0; i < count || i <= exponent; ++i) {
                if (i == exponent + 1) *end++ = '.';
                *end++ = i < count ? digits[i] : '0';
            }
        }
    } else {
        *end++ = digits[0];
        if (count > 1) *end++ = '.';
        for (int i = 1; i < count; ++i) *end++ = digits[i];
        *end++ = 'e';
        *end++ = exponent < 0 ? '-' : '+';
        if (magnitude >= 100) *end++ = static_cast<char>('0' + magnitude / 100);
        *end++ = static_cast<char>('0' + magnitude / 10 % 10);
        *end++ = static_cast<char>('0' + magnitude % 10);
    }
    SinkWrite(out, text, static_cast<size_t>(end - text));
}

// NaN and the infinities have no JSON number: they are written as strings. False for finite values.
bool AppendNonFinite(OutputSink* out, float value) {
    if (std::isnan(value)) {
        SinkText(out, "\"NaN\"");
    } else if (std::isinf(value)) {
        SinkText(out, value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    } else {
        return false;
    }
    return true;
}

// The shortest decimal by snprintf and strtof. For each number of digits from 1 up, the nearest decimal
// of that many digits is tried, then its neighbour on the other side of the value: next to a power of
// two the values that read back lie unevenly around the float, so the nearest can miss where the
// neighbour reads back. Nine digits always read back.
struct Candidate {
    uint32_t mantissa;  // exactly `precision` digits
    int power;          // of ten, of the last digit
};

Candidate Nearest(float magnitude, int precision) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, static_cast<double>(magnitude));
    Candidate candidate = {0, 0};
    const char* cursor = text;
    for (; *cursor != 'e' && *cursor != 'E' && *cursor != '\0'; ++cursor) {
        // Digits only: the decimal point is whatever the locale makes it.
        if (*cursor >= '0' && *cursor <= '9') candidate.mantissa = candidate.mantissa * 10 + static_cast<uint32_t>(*cursor - '0');
    }
    if (*cursor != '\0') candidate.power = static_cast<int>(std::strtol(cursor + 1, nullptr, 10));
    candidate.power -= precision - 1;
    return candidate;
}

// The candidate as text without a decimal point, which reads the same in every locale.
void CandidateText(const Candidate& candidate, char* text, size_t size) {
    std::snprintf(text, size, "%ue%d", static_cast<unsigned>(candidate.mantissa), candidate.power);
}

bool ReadsBack(const Candidate& candidate, float magnitude) {
    char text[32];
    CandidateText(candidate, text, sizeof text);
    return std::strtof(text, nullptr) == magnitude;
}

// The decimal of as many digits next to the nearest one, on the other side of the value.
Candidate OtherNeighbour(Candidate nearest, int precision, float magnitude) {
    char text[32];
    CandidateText(nearest, text, sizeof text);
    const bool below = std::strtod(text, nullptr) < static_cast<double>(magnitude);
    uint32_t lowest = 1;
    for (int i = 1; i < precision; ++i) lowest *= 10;
    const uint32_t highest = lowest * 10 - 1;
    if (below) {
        if (nearest.mantissa++ == highest) nearest = {lowest, nearest.power + 1};
    } else {
        if (nearest.mantissa-- == lowest) nearest = {highest, nearest.power - 1};
    }
    return nearest;
}

// The decimal of precision digits that reads back, if one does: the nearest, else its neighbour.
bool ReadsBackWith(float magnitude, int precision, Candidate* found) {
    const Candidate nearest = Nearest(magnitude, precision);
    if (ReadsBack(nearest, magnitude)) {
        *found = nearest;
        return true;
    }
    const Candidate other = OtherNeighbour(nearest, precision, magnitude);
    if (!ReadsBack(other, magnitude)) return false;
    *found = other;
    return true;
}

// The fewest digits that read back, and how many they are. Where some decimal of p digits reads back,
// one of p + 1 digits does too (the same with a zero more lies on the finer grid, and the neighbour on
// its side of the value lies between them), so the fewest are found by halving 1 to 9: four tries
// instead of up to nine, each a few calls of snprintf and strtof, which are slow where long double is
// done in software (WebAssembly).
Candidate FewestDigits(float magnitude, int* precision) {
    int fewest = 9;
    Candidate found = Nearest(magnitude, 9);  // nine digits always read back
    int low = 1;
    while (low < fewest) {
        const int middle = (low + fewest) / 2;
        Candidate candidate = {0, 0};
        if (ReadsBackWith(magnitude, middle, &candidate)) {
            fewest = middle;
            found = candidate;
        } else {
            low = middle + 1;
        }
    }
    *precision = fewest;
    return found;
}

// ---- The same search in double arithmetic ----
// Each step of the search above, done with doubles instead of snprintf and strtof. A float and the
// midpoints to its neighbours are exact in double; a decimal of nine digits scaled by a power of ten
// is off by a few units in its last place at most, so where it lies clearly apart from what it is
// compared with, the comparison stands, and where it lies close, one fused multiply-add compares
// exactly (ties included). Only a power of ten beyond the exact ones and close to the answer leaves a
// step unsure: the search by snprintf and strtof then decides.

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;
constexpr double kMargin = 0x1p-45;  // relative; scaling rounds three times at most, each by 2^-53
constexpr int kUnsure = 2;

// x times 10^exponent, near enough.
double ScaledByPowerOfTen(double x, int exponent) {
    for (; exponent > kLargestExactPower; exponent -= kLargestExactPower) x *= kExactPowersOfTen[kLargestExactPower];
    for (; exponent < -kLargestExactPower; exponent += kLargestExactPower) x /= kExactPowersOfTen[kLargestExactPower];
    return exponent >= 0 ? x * kExactPowersOfTen[exponent] : x / kExactPowersOfTen[-exponent];
}

// The sign of d * 10^power - target: -1, 0 or 1, or kUnsure.
int SignOfScaledMinus(double d, int power, double target) {
    const double x = ScaledByPowerOfTen(d, power);
    if (std::fabs(x - target) > kMargin * std::fabs(target)) return x < target ? -1 : 1;
    if (power > kLargestExactPower || power < -kLargestExactPower) return kUnsure;
    // d / 10^j - target has the sign of d - target * 10^j.
    const double difference = power >= 0 ? std::fma(d, kExactPowersOfTen[power], -target)
                                         : std::fma(-target, kExactPowersOfTen[-power], d);
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// A float and the midpoints to its neighbours: the decimals between them read back as it, and so do
// the midpoints themselves where its mantissa is even (ties round to even).
struct Interval {
    double value;
    double low;
    double high;
    bool even;
};

Interval IntervalOf(float magnitude) {
    uint32_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const uint32_t field = bits >> 23 & 0xFF;
    const double half = std::ldexp(1.0, (field == 0 ? -149 : static_cast<int>(field) - 150) - 1);
    // The lowest mantissa of a binade has its neighbour below at half the distance.
    const bool narrowBelow = (bits & 0x7FFFFF) == 0 && field > 1;
    return {magnitude, magnitude - (narrowBelow ? half / 2 : half), magnitude + half, (bits & 1) == 0};
}

int ReadsBackFast(const Candidate& candidate, const Interval& interval) {
    const int low = SignOfScaledMinus(candidate.mantissa, candidate.power, interval.low);
    const int high = SignOfScaledMinus(candidate.mantissa, candidate.power, interval.high);
    if (low == kUnsure || high == kUnsure) return kUnsure;
    return (low > 0 || (low == 0 && interval.even)) && (high < 0 || (high == 0 && interval.even)) ? 1 : 0;
}

// The power of ten of the value's first digit.
bool DecimalExponent(double value, int* exponent) {
    int e = static_cast<int>(std::floor(std::log10(value)));
    for (int tries = 0; tries < 3; ++tries) {
        const int fromBelow = SignOfScaledMinus(1, e, value);     // 10^e - value
        const int fromAbove = SignOfScaledMinus(1, e + 1, value);  // 10^(e+1) - value
        if (fromBelow == kUnsure || fromAbove == kUnsure) return false;
        if (fromBelow > 0) {
            --e;
        } else if (fromAbove <= 0) {
            ++e;
        } else {
            *exponent = e;
            return true;
        }
    }
    return false;
}

// Nearest: the value rounded to precision digits, half to even, as "%.*e" rounds it.
bool NearestFast(double value, int precision, Candidate* candidate) {
    int exponent;
    if (!DecimalExponent(value, &exponent)) return false;
    const int scale = precision - 1 - exponent;
    const double whole = std::floor(ScaledByPowerOfTen(value, scale));
    const int side = SignOfScaledMinus(value, scale, whole + 0.5);
    if (side == kUnsure) return false;
    uint32_t mantissa = static_cast<uint32_t>(whole);
    if (side > 0 || (side == 0 && mantissa % 2 == 1)) ++mantissa;
    int power = -scale;
    uint32_t limit = 1;
    for (int i = 0; i < precision; ++i) limit *= 10;
    if (mantissa == limit) {
        mantissa /= 10;
        ++power;
    }
    *candidate = {mantissa, power};
    return true;
}

// ReadsBackWith in double arithmetic: 1 with the candidate found, 0, or kUnsure.
int ReadsBackWithFast(const Interval& interval, int precision, Candidate* found) {
    Candidate nearest;
    if (!NearestFast(interval.value, precision, &nearest)) return kUnsure;
    const int answer = ReadsBackFast(nearest, interval);
    if (answer != 0) {
        *found = nearest;
        return answer;
    }
    const int side = SignOfScaledMinus(nearest.mantissa, nearest.power, interval.value);
    if (side == kUnsure || side == 0) return kUnsure;
    uint32_t lowest = 1;
    for (int i = 1; i < precision; ++i) lowest *= 10;
    Candidate other = nearest;
    if (side < 0) {
        if (other.mantissa++ == lowest * 10 - 1) other = {lowest, other.power + 1};
    } else {
        if (other.mantissa-- == lowest) other = {lowest * 10 - 1, other.power - 1};
    }
    *found = other;
    return ReadsBackFast(other, interval);
}

// FewestDigits in double arithmetic; false where a step is unsure.
bool FewestDigitsFast(float magnitude, int* precision, Candidate* found) {
    const Interval interval = IntervalOf(magnitude);
    int fewest = 9;
    if (!NearestFast(interval.value, 9, found)) return false;
    int low = 1;
    while (low < fewest) {
        const int middle = (low + fewest) / 2;
        Candidate candidate = {0, 0};
        const int answer = ReadsBackWithFast(interval, middle, &candidate);
        if (answer == kUnsure) return false;
        if (answer == 1) {
            fewest = middle;
            *found = candidate;
        } else {
            low = middle + 1;
        }
    }
    *precision = fewest;
    return true;
}

Decimal ShortestBySearch(float value) {
    Decimal decimal = {std::signbit(value), 1, {'0'}, 0};
    const float magnitude = std::fabs(value);
    if (magnitude == 0) return decimal;
    int precision;
    Candidate found = {0, 0};
    if (!FewestDigitsFast(magnitude, &precision, &found)) found = FewestDigits(magnitude, &precision);
    decimal.count = precision;
    for (int i = precision - 1; i >= 0; --i, found.mantissa /= 10) decimal.digits[i] = static_cast<char>('0' + found.mantissa % 10);
    decimal.exponent = found.power + precision - 1;
    return decimal;
}

#if defined(__cpp_lib_to_chars)
// The shortest decimal from std::to_chars in scientific form: [-]d[.ddd]e(+|-)XX.
Decimal ShortestByToChars(float value) {
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    Decimal decimal = {false, 0, {}, 0};
    const char* cursor = text;
    if (*cursor == '-') {
        decimal.negative = true;
        ++cursor;
    }
    for (; *cursor != 'e'; ++cursor) {
        if (*cursor != '.') decimal.digits[decimal.count++] = *cursor;
    }
    std::from_chars(cursor + (cursor[1] == '+' ? 2 : 1), end.ptr, decimal.exponent);
    return decimal;
}
#endif

// ---- The map ----

bool IsUnknownType(uint32_t type) { return type > VELDRIN_TYPE_INT2; }

// ,"field":"Word" and, for a code without a type, ,"codeField":N.
void AppendType(OutputSink* out, const char* field, const char* codeField, uint32_t type) {
    SinkText(out, ",\"");
    SinkText(out, field);
    SinkText(out, "\":\"");
    SinkText(out, veldrin_type_name(type));
    SinkPut(out, '"');
    if (!IsUnknownType(type)) return;
    SinkText(out, ",\"");
    SinkText(out, codeField);
    SinkText(out, "\":");
    AppendInteger(out, type);
}

void AppendReals(OutputSink* out, const float* reals, int count) {
    SinkPut(out, '[');
    for (int i = 0; i < count; ++i) {
        if (i > 0) SinkPut(out, ',');
        WriteJsonReal(out, reals[i]);
    }
    SinkPut(out, ']');
}

void AppendIntegers(OutputSink* out, const int32_t* integers, int count) {
    SinkPut(out, '[');
    for (int i = 0; i < count; ++i) {
        if (i > 0) SinkPut(out, ',');
        AppendInteger(out, integers[i]);
    }
    SinkPut(out, ']');
}

// A value of a type with a value form; null for Void (an array's Void values).
void AppendValue(OutputSink* out, const veldrin_value& value) {
    switch (value.type) {
        case VELDRIN_TYPE_BOOLEAN: SinkText(out, value.boolean != 0 ? "true" : "false"); return;
        case VELDRIN_TYPE_INTEGER: AppendInteger(out, value.integer[0]); return;
        case VELDRIN_TYPE_REAL: WriteJsonReal(out, value.real[0]); return;
        case VELDRIN_TYPE_TEXT: WriteJsonString(out, std::string_view(value.text.data, value.text.size)); return;
        case VELDRIN_TYPE_VEC2: AppendReals(out, value.real, 2); return;
        case VELDRIN_TYPE_VEC3: AppendReals(out, value.real, 3); return;
        case VELDRIN_TYPE_INT2: AppendIntegers(out, value.integer, 2); return;
        case VELDRIN_TYPE_INT3: AppendIntegers(out, value.integer, 3); return;
        default: SinkText(out, "null"); return;
    }
}

// An element is its value when keys are Void, else [key, value].
void AppendElement(OutputSink* out, const veldrin_element& element) {
    if (element.key->type == VELDRIN_TYPE_VOID) {
        AppendValue(out, *element.value);
        return;
    }
    SinkPut(out, '[');
    AppendValue(out, *element.key);
    SinkPut(out, ',');
    AppendValue(out, *element.value);
    SinkPut(out, ']');
}

// Bounds of what a piece of the object can add, so that an object that would pass a limit is given up
// before the piece is written: each byte of a name or a text may become a six-byte escape, a number
// takes at most 15 bytes (-3.4028235e+38, -2147483648), and a variable's fields besides its name and
// value at most kFieldsBound. Counted in 64 bits: six times a text may not fit in a size_t.
constexpr uint64_t kEscapedByteBound = 6;
constexpr uint64_t kValueBound = 64;  // any value but a text: three numbers and their separators
constexpr uint64_t kFieldsBound = 256;

uint64_t ValueBound(const veldrin_value& value) {
    if (value.type != VELDRIN_TYPE_TEXT) return kValueBound;
    return kEscapedByteBound * value.text.size + 2;
}

// Only a Text variable's value is read for it: the walk sets no value for arrays and stops.
uint64_t VariableBound(const veldrin_variable& variable) {
    const uint64_t value = variable.type == VELDRIN_TYPE_TEXT ? ValueBound(*variable.value) : kValueBound;
    return kEscapedByteBound * variable.name.size + kFieldsBound + value;
}

uint64_t ElementBound(const veldrin_element& element) {
    return ValueBound(*element.key) + ValueBound(*element.value) + 4;
}

// The object's bytes so far, against its limit.
bool Fits(const OutputSink* out, uint64_t bound, uint64_t limit) {
    const uint64_t size = SinkTotal(out);
    return size <= limit && bound <= limit - size;
}

// What AppendVariables returns when a variable or an element would take the object past its limit.
constexpr int kPastLimit = -1;

// An array's types, count and elements. An array of arrays has no count (the walk stops before it);
// with Void keys and Void values there is nothing to show but the count, and the walk passes the
// elements by itself. The walk is known to end without a read error. Key and value types are the
// array's, so a walk that stops in an element stops at the first one: the array then has no "value",
// which is why "value" is written only once the first element has come. False when an element would
// take the object past limit, or the sink failed.
bool AppendArray(OutputSink* out, veldrin_map* map, const veldrin_variable& variable, uint64_t limit) {
    AppendType(out, "keyType", "keyCode", variable.key_type);
    AppendType(out, "valueType", "valueCode", variable.value_type);
    if (variable.stopped) return true;
    SinkText(out, ",\"count\":");
    AppendInteger(out, variable.count);
    if (variable.key_type == VELDRIN_TYPE_VOID && variable.value_type == VELDRIN_TYPE_VOID) return true;
    const veldrin_element* element;
    int step = veldrin_map_next_element(map, &element);
    if (step == VELDRIN_ROW && element->stopped) return true;
    SinkText(out, ",\"value\":[");
    for (; step == VELDRIN_ROW && !element->stopped; step = veldrin_map_next_element(map, &element)) {
        if (!Fits(out, ElementBound(*element), limit) || SinkFailed(out)) return false;
        if (element->index > 0) SinkPut(out, ',');
        AppendElement(out, *element);
    }
    SinkPut(out, ']');
    return true;
}

bool AppendVariable(OutputSink* out, veldrin_map* map, const veldrin_variable& variable, uint64_t limit) {
    if (!Fits(out, VariableBound(variable), limit) || SinkFailed(out)) return false;
    SinkText(out, "{\"name\":");
    WriteJsonString(out, std::string_view(variable.name.data, variable.name.size));
    AppendType(out, "type", "code", variable.type);
    if (variable.type == VELDRIN_TYPE_ARRAY) {
        if (!AppendArray(out, map, variable, limit)) return false;
    } else if (variable.type != VELDRIN_TYPE_VOID && !variable.stopped) {
        SinkText(out, ",\"value\":");
        AppendValue(out, *variable.value);
    }
    SinkPut(out, '}');
    return true;
}

// ,"count":N,"complete":B,"variables":[...] from the walk; returns how the walk ended, or kPastLimit
// when the object would pass limit (or the sink failed). How it ends is asked first: a read error
// anywhere leaves nothing of the variables, and "complete" stands in front of them.
int AppendVariables(OutputSink* out, veldrin_map* map, uint64_t limit) {
    const int end = veldrin_map_walk_end(map);
    if (end == VELDRIN_READ_ERROR) return end;
    SinkText(out, ",\"count\":");
    AppendInteger(out, veldrin_map_variable_count(map));
    SinkText(out, end == VELDRIN_STOPPED ? ",\"complete\":false" : ",\"complete\":true");
    SinkText(out, ",\"variables\":[");
    const veldrin_variable* variable;
    int step;
    for (bool first = true; (step = veldrin_map_next_variable(map, &variable)) == VELDRIN_ROW; first = false) {
        if (!first) SinkPut(out, ',');
        if (!AppendVariable(out, map, *variable, limit)) return kPastLimit;
    }
    SinkPut(out, ']');
    return step;
}


// The rest of the object: its variables, or its error. Returns VELDRIN_OK when the map was listed,
// else the code of its error, or kPastLimit with the variables written so far left for the caller to
// take back.
int AppendObjectOutcome(OutputSink* out, veldrin_map* map, int opened, uint64_t limit) {
    const int end = opened == VELDRIN_OK ? AppendVariables(out, map, limit) : opened;
    if (end == kPastLimit) return end;
    if (end != VELDRIN_DONE && end != VELDRIN_STOPPED) {
        WriteJsonErrorEnd(out, end);
        return end;
    }
    SinkPut(out, '}');
    return VELDRIN_OK;
}

bool AppendToString(void* context, OutputSink* sink) {
    static_cast<std::string*>(context)->append(sink->bytes, sink->size);
    return true;
}

// The string forms write through a sink over a buffer on the stack, which allocates nothing.
constexpr size_t kStringPiece = 8192;

}  // namespace

void WriteJsonErrorEnd(OutputSink* out, int code) {
    SinkText(out, ",\"error\":");
    WriteJsonString(out, veldrin_message(code));
    SinkPut(out, '}');
}

void WriteJsonObjectHead(OutputSink* out, std::string_view path, veldrin_map* map) {
    SinkText(out, "{\"path\":");
    WriteJsonString(out, path);
    if (veldrin_map_notice(map, 0) == VELDRIN_OK) return;
    SinkText(out, ",\"notices\":[");
    for (size_t i = 0; veldrin_map_notice(map, i) != VELDRIN_OK; ++i) {
        if (i > 0) SinkPut(out, ',');
        WriteJsonString(out, veldrin_message(veldrin_map_notice(map, i)));
    }
    SinkPut(out, ']');
}

void WriteJsonString(OutputSink* out, std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    SinkPut(out, '"');
    size_t plainStart = 0;  // bytes from here on are copied as they are, in one piece
    size_t i = 0;
    while (i < size) {
        const unsigned char byte = data[i];
        if (byte < 0x80 && !NeedsEscape(byte)) {
            ++i;
            continue;
        }
        bool wellFormed = false;
        size_t length = 1;
        if (byte >= 0x80) DecodeUtf8(data + i, size - i, &length, &wellFormed);
        if (wellFormed) {
            i += length;
            continue;
        }
        SinkWrite(out, bytes.data() + plainStart, i - plainStart);
        if (byte < 0x80) {
            AppendEscape(out, byte);
        } else {
            SinkText(out, kReplacementUtf8);
        }
        i += length;
        plainStart = i;
    }
    SinkWrite(out, bytes.data() + plainStart, size - plainStart);
    SinkPut(out, '"');
}

void WriteJsonReal(OutputSink* out, float value) {
#if defined(__cpp_lib_to_chars)
    if (!AppendNonFinite(out, value)) AppendDecimal(out, ShortestByToChars(value));
#else
    WriteJsonRealWithoutToChars(out, value);
#endif
}

void WriteJsonRealWithoutToChars(OutputSink* out, float value) {
    if (!AppendNonFinite(out, value)) AppendDecimal(out, ShortestBySearch(value));
}

void WriteJsonValue(OutputSink* out, const veldrin_value& value) { AppendValue(out, value); }

void WriteJsonElement(OutputSink* out, const veldrin_element& element) { AppendElement(out, element); }

int WriteMapJson(OutputSink* out, std::string_view path, veldrin_map* map, int opened) {
    WriteJsonObjectHead(out, path, map);
    const int outcome = AppendObjectOutcome(out, map, opened, UINT64_MAX);
    return outcome == kPastLimit ? VELDRIN_OUT_OF_MEMORY : outcome;  // the sink failed
}

void AppendJsonString(std::string* out, std::string_view bytes) {
    char buffer[kStringPiece];
    OutputSink sink;
    SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, out);
    WriteJsonString(&sink, bytes);
    FlushSink(&sink);
}

void AppendJsonReal(std::string* out, float value) {
    char buffer[64];
    OutputSink sink;
    SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, out);
    WriteJsonReal(&sink, value);
    FlushSink(&sink);
}

void AppendJsonRealWithoutToChars(std::string* out, float value) {
    char buffer[64];
    OutputSink sink;
    SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, out);
    WriteJsonRealWithoutToChars(&sink, value);
    FlushSink(&sink);
}

bool AppendMapJson(std::string* out, std::string_view path, veldrin_map* map, int opened) {
    return AppendMapJsonWithin(out, path, map, opened, UINT64_MAX) == VELDRIN_OK;
}

int AppendMapJsonWithin(std::string* out, std::string_view path, veldrin_map* map, int opened, uint64_t limit) {
    const size_t objectStart = out->size();
    char buffer[kStringPiece];
    OutputSink sink;
    SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, out);
    WriteJsonObjectHead(&sink, path, map);
    const uint64_t outcomeStart = SinkTotal(&sink);
    int outcome = AppendObjectOutcome(&sink, map, opened, limit);
    FlushSink(&sink);
    if (outcome == kPastLimit) {
        // What was written of the variables is taken back: the object is the failure "Out of memory.".
        out->resize(objectStart + static_cast<size_t>(outcomeStart));
        outcome = VELDRIN_OUT_OF_MEMORY;
        WriteJsonErrorEnd(&sink, outcome);
        FlushSink(&sink);
    }
    return outcome;
}
