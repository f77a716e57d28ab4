#include "sim/SimParamCatalogue.h"

namespace kestrava::sim {

namespace {

// A 48 V input, 230 V / 50 Hz output inverter module.
constexpr SimParamEntry kInverter[kSimInverterIndexCount] = {
    {380, 480, 400, 400},      //  0 input low stop level, 0.1 V
    {0, 60, 5, 10},            //  1 input low stop delay, s
    {400, 520, 440, 440},      //  2 input low start level, 0.1 V
    {0, 600, 30, 30},          //  3 input low start delay, s (0: no restart)
    {540, 620, 580, 580},      //  4 input high stop level, 0.1 V
    {0, 60, 5, 5},             //  5 input high stop delay, s
    {500, 600, 560, 560},      //  6 input high start level, 0.1 V
    {0, 600, 30, 30},          //  7 input high start delay, s (0: no restart)
    {200, 240, 230, 230},      //  8 output voltage, V
    {450, 650, 500, 500},      //  9 output frequency, 0.1 Hz
    {1, 60, 10, 10},           // 10 overload shutdown delay, s
    {0, 255, 3, 5},            // 11 overload restart attempts (255: unlimited)
    {1, 300, 20, 20},          // 12 overload restart delay, s
    {1, 1440, 60, 60},         // 13 overload forget delay, min
    {318, 363, 343, 338},      // 14 overtemperature alarm level, K
    {333, 373, 358, 358},      // 15 overtemperature shutdown level, K
    {0, 255, 255, 255},        // 16 overtemperature restart attempts (255: unlimited)
    {2, 30, 10, 10},           // 17 overtemperature restart hysteresis, K
    {1, 1440, 60, 60},         // 18 overtemperature forget delay, min
    {0, 343, 308, 0},          // 19 fan low speed level, K (0: fans always on)
    {303, 363, 323, 323},      // 20 fan high speed level, K
    {1, 20, 5, 5},             // 21 fan hysteresis, K
    {0, 7, 1, 1},              // 22 bits: ground fault alarm, redundancy alarm, redundancy fault
    {1, 250, 1, 1},            // 23 system number
    {0, 0xAFFF, 0, 0},         // 24 password word 0 (length and characters 1, 2)
    {0, 0xFFFF, 0, 0},         // 25 password word 1
    {0, 0xFFFF, 0, 0},         // 26 password word 2
    {0, 0xFFFF, 0, 0},         // 27 password word 3
};

constexpr SimParamEntry kBypass[kSimBypassIndexCount] = {
    {0, 1, 1, 1},              //  0 default supply: bit 0 set for the inverters
    {235, 260, 253, 253},      //  1 inverter max rms, V
    {180, 225, 207, 207},      //  2 inverter min rms, V
    {235, 270, 253, 253},      //  3 mains max rms, V
    {170, 225, 195, 195},      //  4 mains min rms, V
    {0, 1000, 20, 20},         //  5 inverter voltage reaction delay, ms
    {0, 10000, 2000, 1500},    //  6 mains voltage reaction delay, ms
    {400, 495, 475, 475},      //  7 min mains frequency, 0.1 Hz
    {505, 600, 525, 525},      //  8 max mains frequency, 0.1 Hz
    {1, 50, 10, 10},           //  9 max frequency change rate, %/s
    {50, 100, 80, 80},         // 10 overload return level, %
    {318, 363, 338, 338},      // 11 overtemperature alarm level, K
    {0, 373, 353, 0},          // 12 overtemperature shutdown level, K (0: no shutdown)
    {0, 343, 303, 303},        // 13 fan low speed level, K (0: fans always on)
    {303, 363, 318, 318},      // 14 fan high speed level, K
    {1, 20, 4, 4},             // 15 fan hysteresis, K
    {0, 20, 5, 5},             // 16 inverter rms hysteresis low, V
    {0, 20, 5, 5},             // 17 mains rms hysteresis low, V
    {0, 20, 5, 5},             // 18 inverter rms hysteresis high, V
    {0, 20, 5, 5},             // 19 mains rms hysteresis high, V
    {0, 600, 30, 30},          // 20 return to default supply delay, s
};

}  // namespace

const SimParamEntry* SimParamEntryFor(SimParamNumbering numbering, uint8_t index) {
  if (numbering == SimParamNumbering::Inverter) return index < kSimInverterIndexCount ? &kInverter[index] : nullptr;
  return index < kSimBypassIndexCount ? &kBypass[index] : nullptr;
}

}  // namespace kestrava::sim
