// The tables of the counting loops that check lines by the order of a block's delimiters and LFs
// (TokenLines in kernels/kernel.inc), made at compile time, once for every tier. Included inside
// check::detail.
#pragma once

#include <array>
#include <cstdint>

// A line of period tokens is its period - 1 delimiters and then its LF. For a line that has had
// r tokens already (r below period), due[period][r] has a bit at each of the next 64 tokens that
// must be an LF; rest[period][s] is s % period, the tokens a line has had after s more.
struct TokenTables {
  std::array<std::array<std::uint64_t, 64>, 65> due{};
  std::array<std::array<std::uint8_t, 128>, 65> rest{};
};

constexpr TokenTables token_tables() {
  TokenTables t;
  for (std::size_t period = 1; period <= 64; ++period) {
    for (std::size_t r = 0; r < period; ++r) {
      for (std::size_t k = 0; k < 64; ++k) {
        if ((r + k) % period == period - 1) t.due[period][r] |= std::uint64_t{1} << k;
      }
    }
    for (std::size_t s = 0; s < 128; ++s) t.rest[period][s] = static_cast<std::uint8_t>(s % period);
  }
  return t;
}
inline constexpr TokenTables kTokenTables = token_tables();
