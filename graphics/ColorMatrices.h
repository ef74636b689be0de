#pragma once

// The colour matrices by matrix_coefficients value (0 to 7) of the MPEG-2 video standard: the inverse
// matrices in 16.16 fixed point scaled for the 16..235 and 16..240 ranges, and the forward weights.

struct InverseMatrix {
    int crToR, cbToB, cbToG, crToG;
};

// Weights of green, blue and red.
struct ForwardWeights {
    double green, blue, red;
};

struct ForwardMatrix {
    ForwardWeights y, cb, cr;
};

inline constexpr InverseMatrix kInverseMatrices[8] = {
    {117504, 138453, 13954, 34903}, {117504, 138453, 13954, 34903}, {104597, 132201, 25675, 53279},
    {104597, 132201, 25675, 53279}, {104448, 132798, 24759, 53109}, {104597, 132201, 25675, 53279},
    {104597, 132201, 25675, 53279}, {117579, 136230, 16907, 35559},
};

inline constexpr ForwardMatrix kBt709Forward = {
    {0.7154, 0.0721, 0.2125}, {-0.386, 0.5, -0.115}, {-0.454, -0.046, 0.5}};
inline constexpr ForwardMatrix kBt601Forward = {
    {0.587, 0.114, 0.299}, {-0.331, 0.5, -0.169}, {-0.419, -0.081, 0.5}};
inline constexpr ForwardMatrix kFccForward = {
    {0.59, 0.11, 0.3}, {-0.331, 0.5, -0.169}, {-0.421, -0.079, 0.5}};
inline constexpr ForwardMatrix kSmpte240Forward = {
    {0.701, 0.087, 0.212}, {-0.384, 0.5, -0.116}, {-0.445, -0.055, 0.5}};

inline constexpr const ForwardMatrix* kForwardMatrices[8] = {
    &kBt709Forward, &kBt709Forward, &kBt601Forward, &kBt601Forward,
    &kFccForward,   &kBt601Forward, &kBt601Forward, &kSmpte240Forward,
};

inline constexpr int kLumaScale = 76309;     // 255 / 219 in 16.16
inline constexpr int kLumaOffset = -1220944; // -16 x kLumaScale
