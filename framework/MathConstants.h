/*
 * Gives pi, its fractions and their reciprocals in double and float, so that a division by them
 * can be written as a multiplication.
 */
#pragma once

// Shared constants of the transforms (synthesis filterbank, IDCT, resampling).
inline constexpr double Pi = 3.14159265358979323846;
inline constexpr double PiOver4 = 0.78539816339744830962;
inline constexpr double PiOver2 = 1.57079632679489661923;
inline constexpr double TwoPi = 6.28318530717958647692;
inline constexpr double OneOverPi = 0.31830988618379067154;
// Counts eighths of a turn in an angle: Pi times this is 4.
inline constexpr double FourOverPi = 1.27323954473516268615;
inline constexpr double TwoOverPi = 0.63661977236758134308;
// Turns radians into whole turns: Pi times this is 0.5.
inline constexpr double OneOverTwoPi = 0.15915494309189533577;

inline constexpr float PiF = 3.14159265358979323846f;
// Rounded from the double constant, so both precisions come from one literal.
inline constexpr float PiOver4F = static_cast<float>(PiOver4);
inline constexpr float PiOver2F = static_cast<float>(PiOver2);
inline constexpr float TwoPiF = static_cast<float>(TwoPi);
inline constexpr float OneOverPiF = static_cast<float>(OneOverPi);
inline constexpr float FourOverPiF = static_cast<float>(FourOverPi);
inline constexpr float TwoOverPiF = static_cast<float>(TwoOverPi);
inline constexpr float OneOverTwoPiF = static_cast<float>(OneOverTwoPi);
