#pragma once
// Text helpers of the option table: conversions with the run-time library's error texts, trimming,
// line breaks. Internal to the engine's option units.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FFmpegException.h"

namespace tessera::opttext {

inline std::string Trim(const std::string& S) {
    size_t B = 0, E = S.size();
    while (B < E && (unsigned char)S[B] <= ' ') ++B;
    while (E > B && (unsigned char)S[E - 1] <= ' ') --E;
    return S.substr(B, E - B);
}

inline bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (std::tolower((unsigned char)A[I]) != std::tolower((unsigned char)B[I])) return false;
    return true;
}

inline bool StartsWith(const std::string& S, const std::string& Prefix) { return S.rfind(Prefix, 0) == 0; }

// "\r\n" and lone "\r" become "\n".
inline std::string NormaliseLineBreaks(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r') {
            Out += '\n';
            if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
        } else {
            Out += Text[I];
        }
    }
    return Out;
}

// printf-style formatting into a std::string.
[[gnu::format(printf, 1, 2)]] inline std::string Format(const char* Fmt, ...) {
    char Stack[512];
    va_list Args;
    va_start(Args, Fmt);
    va_list Copy;
    va_copy(Copy, Args);
    int N = std::vsnprintf(Stack, sizeof Stack, Fmt, Args);
    va_end(Args);
    std::string Out;
    if (N >= 0 && size_t(N) < sizeof Stack) {
        Out.assign(Stack, size_t(N));
    } else if (N >= 0) {
        Out.resize(size_t(N) + 1);
        std::vsnprintf(Out.data(), Out.size(), Fmt, Copy);
        Out.resize(size_t(N));
    }
    va_end(Copy);
    return Out;
}

// Decimal, "$hex" or "0xhex" with an optional sign and leading blanks; false for anything else or
// a number outside [Min, Max].
inline bool TryStrToInt64(const std::string& Text, int64_t& Out, int64_t Min = INT64_MIN, int64_t Max = INT64_MAX) {
    size_t I = 0;
    while (I < Text.size() && Text[I] == ' ') ++I;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) Negative = Text[I++] == '-';
    int Base = 10;
    if (I < Text.size() && Text[I] == '$') {
        Base = 16;
        ++I;
    } else if (I + 1 < Text.size() && Text[I] == '0' && (Text[I + 1] == 'x' || Text[I + 1] == 'X')) {
        Base = 16;
        I += 2;
    }
    if (I >= Text.size()) return false;
    uint64_t Magnitude = 0;
    const char* Begin = Text.data() + I;
    const char* End = Text.data() + Text.size();
    auto [Ptr, Ec] = std::from_chars(Begin, End, Magnitude, Base);
    if (Ec != std::errc() || Ptr != End) return false;
    if (Negative) {
        if (Magnitude > uint64_t(INT64_MAX) + 1) return false;
        Out = Magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(Magnitude);
    } else {
        if (Magnitude > uint64_t(INT64_MAX)) return false;
        Out = int64_t(Magnitude);
    }
    return Out >= Min && Out <= Max;
}

inline int64_t StrToInt64(const std::string& Text) {
    int64_t V = 0;
    if (!TryStrToInt64(Text, V)) throw FFmpegException("'" + Text + "' is not a valid integer value");
    return V;
}

inline int StrToInt(const std::string& Text) {
    int64_t V = 0;
    if (!TryStrToInt64(Text, V, INT32_MIN, INT32_MAX))
        throw FFmpegException("'" + Text + "' is not a valid integer value");
    return int(V);
}

// Decimal floating text (blanks around allowed, "." as separator whatever the locale); false for
// anything else and for infinities and NaN.
inline bool TryStrToFloat(const std::string& Text, double& Out) {
    std::string T = Trim(Text);
    size_t I = 0;
    if (!T.empty() && T[0] == '+') {
        I = 1;
        if (I < T.size() && (T[I] == '+' || T[I] == '-')) return false;
    }
    if (I >= T.size()) return false;
    const char* Begin = T.data() + I;
    const char* End = T.data() + T.size();
    double V = 0;
    auto [Ptr, Ec] = std::from_chars(Begin, End, V, std::chars_format::general);
    if (Ec != std::errc() || Ptr != End || !std::isfinite(V)) return false;
    Out = V;
    return true;
}

inline double StrToFloat(const std::string& Text) {
    double V = 0;
    if (!TryStrToFloat(Text, V)) throw FFmpegException("'" + Text + "' is not a valid floating point value");
    return V;
}

inline double StrToFloatDef(const std::string& Text, double Default) {
    double V = 0;
    return TryStrToFloat(Text, V) ? V : Default;
}

// A float option value that must fit a Single.
inline float StrToSingle(const std::string& Text) {
    double V = StrToFloat(Text);
    if (std::fabs(V) > 3.4e38) throw FFmpegException("'" + Text + "' is not a valid floating point value");
    return float(V);
}

}  // namespace tessera::opttext
