// The PNM formats: PBM, PGM and PPM, plain and raw, and PAM.
#pragma once

#include <cstdint>
#include <cstdio>

// High byte 'P', low byte the digit of the magic number.
constexpr int PBM_FORMAT = 0x5031;   // P1, plain bitmap
constexpr int PGM_FORMAT = 0x5032;   // P2, plain graymap
constexpr int PPM_FORMAT = 0x5033;   // P3, plain pixmap
constexpr int RPBM_FORMAT = 0x5034;  // P4, raw bitmap
constexpr int RPGM_FORMAT = 0x5035;  // P5, raw graymap
constexpr int RPPM_FORMAT = 0x5036;  // P6, raw pixmap
constexpr int PAM_FORMAT = 0x5037;   // P7, raw samples of 1 to 4 per pixel, with a header of named fields

constexpr unsigned PNM_MAX_MAXVAL = 65535;
