/*
 * Scrambles a stepping 64-bit counter into numbers; the other draws build on Next, so the order of
 * calls decides the results.
 */
#include "sim/SimRandom.h"

namespace kestrava::sim {

SimRandom::SimRandom(uint64_t seed) : state_(seed) {}

uint64_t SimRandom::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int64_t SimRandom::Range(int64_t low, int64_t high) {
  if (high <= low) return low;
  const uint64_t span = static_cast<uint64_t>(high - low) + 1;
  return low + static_cast<int64_t>(Next() % span);
}

bool SimRandom::Chance(double p) {
  // Certain outcomes consume no draw, so the sequence stays where it was.
  if (p <= 0) return false;
  if (p >= 1) return true;
  return Unit() < p;
}

// The top 53 bits fit a double exactly; scaling by 2^-53 keeps the result below 1.
double SimRandom::Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace kestrava::sim
