#pragma once
// The simulator's random generator: a small, fully specified generator (splitmix64)
// so that one seed gives the same run on every machine and standard library.
// Not thread-safe: each owner uses its own from one thread, or under its lock.

#include <cstdint>

namespace kestrava::sim {

class SimRandom {
 public:
  explicit SimRandom(uint64_t seed);

  uint64_t Next();
  // A whole number in [low, high]; `low` when high < low.
  int64_t Range(int64_t low, int64_t high);
  // True with probability `p` (0 never, 1 always).
  bool Chance(double p);
  // A number in [0, 1).
  double Unit();

 private:
  uint64_t state_;
};

}  // namespace kestrava::sim
