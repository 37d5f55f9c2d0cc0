// The Morse code table: one keying pattern per character from space to Z.
#ifndef TONEWISE_KEYER_CW_CODES_H_
#define TONEWISE_KEYER_CW_CODES_H_

#include <cstdint>

// A keying pattern is read from bit 0 upward, one bit per element time
// (1 = tone, 0 = silence); every character ends with three silent element
// times and a single 1 bit above them, the end marker, which is not played.
// 0 means the character has no code. No pattern equals 5, which the tone
// generator reserves for its repeating dit.

// Patterns of the characters 32 (space) to 90 (Z), indexed by character - 32.
// Never written.
extern const std::uint32_t cw_codes[59];

// The pattern of character c; lower-case a to z give the upper-case pattern.
// Any other character outside space to Z, and any negative value, gives 0.
std::uint32_t cw_pattern(int c);

#endif  // TONEWISE_KEYER_CW_CODES_H_
