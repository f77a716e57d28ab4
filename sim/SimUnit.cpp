/*
 * Keeps one unit's state and passes its requests to its handlers. Two tables tie reading names to
 * struct fields, and a reading's position in its table is also its bit in pinnedReadings.
 * FindReading hands out that bit for pinning, while Drift and Pinned recover it from the field's
 * address. Fault changes go through RecordEvent, so last event and log stay together.
 */
#include "sim/SimUnit.h"

#include "sim/SimEventLog.h"

namespace kestrava::sim {

namespace {

struct InverterReading {
  const char* name;
  int SimInverterReadings::*field;
};
struct BypassReading {
  const char* name;
  int SimBypassReadings::*field;
};

// Both tables reuse bits from 0 upwards without conflict, because a unit's kind gives it readings
// from one table only. The 32-bit mask limits each table to 32 entries.
constexpr InverterReading kInverterReadings[] = {
    {"power", &SimInverterReadings::activePowerW},
    {"apparent", &SimInverterReadings::apparentPowerVA},
    {"current", &SimInverterReadings::outputCurrentTenthsA},
    {"load", &SimInverterReadings::loadPercent},
    {"output-voltage", &SimInverterReadings::outputVoltageV},
    {"frequency", &SimInverterReadings::outputFrequencyTenthsHz},
    {"input-voltage", &SimInverterReadings::inputVoltageTenthsV},
    {"input-current", &SimInverterReadings::inputCurrentA},
    {"temp1", &SimInverterReadings::temperature1K},
    {"temp2", &SimInverterReadings::temperature2K},
};

constexpr BypassReading kBypassReadings[] = {
    {"switch", &SimBypassReadings::switchState},
    {"inverter-voltage", &SimBypassReadings::inverterVoltageV},
    {"inverter-frequency", &SimBypassReadings::inverterFrequencyTenthsHz},
    {"mains-voltage", &SimBypassReadings::mainsVoltageV},
    {"mains-frequency", &SimBypassReadings::mainsFrequencyTenthsHz},
    {"output-voltage", &SimBypassReadings::outputVoltageV},
    {"output-current", &SimBypassReadings::outputCurrentA},
    {"power", &SimBypassReadings::outputPowerTenthsKW},
    {"apparent", &SimBypassReadings::apparentPowerTenthsKVA},
    {"temp", &SimBypassReadings::temperatureK},
};

constexpr int kLastFaultWithText = 42;
// Added to a fault's number when it ends. Numbers up to 42 lie below 0x40, so the OR never
// collides with a number bit.
constexpr uint8_t kFaultEndedFlag = 0x40;

}  // namespace

SimUnit::SimUnit(SimUnitKind kind, uint8_t address, uint8_t phase) : kind_(kind), address_(address), phase_(phase) {}

SimUnit::~SimUnit() = default;

void SimUnit::AddHandler(std::unique_ptr<SimHandler> handler) { handlers_.push_back(std::move(handler)); }

// The first handler to return true ends the search, so the order of AddHandler decides who gets a
// command that two would take.
bool SimUnit::Dispatch(const SimRequest& request, std::vector<SimFrame>& replies) {
  for (auto& handler : handlers_) {
    if (handler->Handle(request, replies)) return true;
  }
  return false;
}

void SimUnit::RecordEvent(uint8_t code) {
  lastEvent = code;
  if (eventLog != nullptr) eventLog->Append(code);
}

uint16_t SimUnit::LogHead() const { return eventLog != nullptr ? eventLog->Head() : 0; }

void SimUnit::SetFault(int number, bool on) {
  // An unchanged state returns early, so repeating a fault logs no second event.
  if (number < 0 || number >= 64 || HasFault(number) == on) return;
  const uint64_t bit = uint64_t{1} << number;
  faults = on ? (faults | bit) : (faults & ~bit);
  // Fault 25 logs 0x19 when it begins and 0x59 when it ends; faults 43 .. 63 change only their
  // bit.
  if (number <= kLastFaultWithText) {
    RecordEvent(static_cast<uint8_t>(on ? number : (number | kFaultEndedFlag)));
  }
}

int* SimUnit::FindReading(const std::string& name, uint32_t& bit) {
  if (kind_ == SimUnitKind::Inverter) {
    for (uint32_t i = 0; i < std::size(kInverterReadings); ++i) {
      if (name == kInverterReadings[i].name) {
        bit = 1u << i;
        return &(inverter.*kInverterReadings[i].field);
      }
    }
  } else if (kind_ == SimUnitKind::Bypass) {
    for (uint32_t i = 0; i < std::size(kBypassReadings); ++i) {
      if (name == kBypassReadings[i].name) {
        bit = 1u << i;
        return &(bypass.*kBypassReadings[i].field);
      }
    }
  }
  return nullptr;
}

std::string SimUnit::ReadingNames(SimUnitKind kind) {
  std::string names;
  auto add = [&names](const char* name) {
    if (!names.empty()) names += ' ';
    names += name;
  };
  if (kind == SimUnitKind::Inverter) {
    for (const auto& r : kInverterReadings) add(r.name);
  } else if (kind == SimUnitKind::Bypass) {
    for (const auto& r : kBypassReadings) add(r.name);
  }
  return names;
}

// Compares addresses, not values, so callers must pass the member itself, not a copy. With a copy
// the result is 0, and Drift and Pinned treat the reading as not pinned.
uint32_t SimUnit::BitOf(const int& reading) const {
  for (uint32_t i = 0; i < std::size(kInverterReadings); ++i) {
    if (&(inverter.*kInverterReadings[i].field) == &reading) return 1u << i;
  }
  for (uint32_t i = 0; i < std::size(kBypassReadings); ++i) {
    if (&(bypass.*kBypassReadings[i].field) == &reading) return 1u << i;
  }
  return 0;
}

void SimUnit::Drift(int& reading, int value) {
  if ((pinnedReadings & BitOf(reading)) == 0) reading = value;
}

bool SimUnit::Pinned(const int& reading) const { return (pinnedReadings & BitOf(reading)) != 0; }

}  // namespace kestrava::sim
