// The parameter file reader on arbitrary file bytes, for the catalogue of the inverter,
// the bypass or the system window, with some parameters the module lacks (chosen by the
// first byte). An error must name a line of the file; what is ignored must be names of
// parameters the module lacks. A file that loads is put into the controls as the bar puts it, saved by
// the bar's writer, and that save must load again to the same controls and comment and
// save to the same bytes: load, save, load, save is a fixed point. (The system window
// keeps no files; its catalogue is read all the same, for its keywords.)
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "ParamFileBar.h"
#include "app/Cp1251.h"
#include "params/CatalogueDefinition.h"
#include "params/ParameterFile.h"

namespace kestrava {
namespace {

using fuzz::FileBar;

// The number of the line an error names: the first figures of its text.
int ErrorLine(const std::string& error) {
  const size_t digit = error.find_first_of("0123456789");
  if (digit == std::string::npos) return 0;
  int line = 0;
  for (size_t i = digit; i < error.size() && error[i] >= '0' && error[i] <= '9' && line < 10000000; ++i)
    line = line * 10 + (error[i] - '0');
  return line;
}

void Check(FileBar& first, FileBar& second, std::string_view bytes) {
  const ParameterFileContent content = first.Load(bytes);
  if (!content.error.empty()) {
    FUZZ_REQUIRE(IsValidUtf8(content.error));
    const int line = ErrorLine(content.error);
    const size_t lines = 1 + static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    FUZZ_REQUIRE(line >= 1 && static_cast<size_t>(line) <= lines);
    return;
  }
  FUZZ_REQUIRE(IsValidUtf8(content.comment) && IsValidUtf8(content.ignored));
  // What is ignored are the names of parameters the module lacks, one a line.
  for (size_t at = 0; at < content.ignored.size();) {
    const size_t end = content.ignored.find("\r\n", at);
    FUZZ_REQUIRE(end != std::string::npos);
    const std::string name = content.ignored.substr(at, end - at);
    bool lacked = false;
    first.Catalogue().ForEach([&](int, CParameterValue& value) { lacked = lacked || (!value.IsKnown() && value.GetName() == name); });
    FUZZ_REQUIRE(lacked);
    at = end + 2;
  }
  const std::string saved = first.Save();
  const ParameterFileContent again = second.Load(saved);
  FUZZ_REQUIRE(again.error.empty() && again.ignored.empty());
  FUZZ_REQUIRE(second.Shown() == first.Shown());
  FUZZ_REQUIRE(second.Save() == saved);
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  if (size == 0) return 0;
  // Two of each: the first loads the input, the second its save. A load that is accepted
  // sets every control, so what is left from the input before does not matter.
  static FileBar inverter[2] = {FileBar(InverterCatalogue()), FileBar(InverterCatalogue())};
  static FileBar bypass[2] = {FileBar(BypassCatalogue()), FileBar(BypassCatalogue())};
  static FileBar system[2] = {FileBar(SystemCatalogue()), FileBar(SystemCatalogue())};
  FileBar* bars[] = {inverter, bypass, system};
  // The first byte: the catalogue (modulo 3) and which parameters the module lacks (the
  // rest, as bits by slot modulo 7; 0: it has them all).
  FileBar* pair = bars[data[0] % 3];
  const int lacking = data[0] / 3;
  for (int i = 0; i < 2; ++i) pair[i].SetKnown([&](int slot) { return (lacking >> (slot % 7) & 1) == 0; });
  Check(pair[0], pair[1], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
