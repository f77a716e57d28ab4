// The three catalogues as the windows build them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeValueOwner.h"
#include "params/ParameterCatalogue.h"
#include "sim/SimParamCatalogue.h"

namespace kestrava {
namespace {

// Checks the three parameter catalogues without a window or a link: which slots they hold, what
// their labels say and how raw values turn into text. Each test builds ParameterCatalogue objects
// over a FakeValueOwner, or reads the static definitions directly. PresentSlots turns a ForEach
// walk into a list, so that the number of slots and the last one visited can be compared with the
// nominal slot count. The last test pairs the catalogues with the simulator's parameter table
// through the slot index, which must therefore mean the same parameter on both sides.
std::vector<int> PresentSlots(const ParameterCatalogue& catalogue) {
  std::vector<int> slots;
  catalogue.ForEach([&](int i, CParameterValue&) { slots.push_back(i); });
  return slots;
}

TEST(CatalogueTest, SlotsKeywordsAndPages) {
  // The owner is declared before the catalogues that hold its address, so it is destroyed after
  // them.
  test::FakeValueOwner owner;
  const ParameterCatalogue inverter(InverterCatalogue(), &owner);
  const ParameterCatalogue bypass(BypassCatalogue(), &owner);
  const ParameterCatalogue system(SystemCatalogue(), &owner);
  EXPECT_EQ(inverter.SlotCount(), 28);
  EXPECT_EQ(PresentSlots(inverter).size(), 23u);
  EXPECT_EQ(PresentSlots(inverter).back(), 22);
  // With nothing left, NextPresent returns SlotCount, so 28 is an end mark and not a slot.
  EXPECT_EQ(inverter.NextPresent(22), 28);  // a read ends after slot 22
  EXPECT_EQ(PresentSlots(bypass).size(), 21u);
  EXPECT_EQ(PresentSlots(system), std::vector<int>{23});
  EXPECT_EQ(inverter.Slot(0)->GetKeyword(), "InputLowStopLevel");
  EXPECT_EQ(inverter.Slot(22)->GetName(), "BitField1");
  EXPECT_EQ(bypass.Slot(20)->GetKeyword(), "ReturnToDefaultDelay");
  EXPECT_EQ(system.Slot(23)->GetKeyword(), "SystemID");
  // An index inside the count may still have no value: 23 is below 28, but only the system
  // catalogue fills it, so callers must expect a null pointer.
  EXPECT_EQ(inverter.Slot(23), nullptr);

  std::vector<int> pages;
  for (const CParameterPage& page : inverter.Pages()) pages.push_back(page.dialogId);
  EXPECT_EQ(pages, (std::vector<int>{105, 106, 107}));
  EXPECT_EQ(inverter.Pages()[0].controls.size(), 10u);  // six edits, two edits with a box each
  EXPECT_NE(inverter.Control(106, 1025), nullptr);      // the alarm bit's box
  EXPECT_NE(bypass.Control(156, 1154), nullptr);        // the radio pair
  EXPECT_NE(bypass.Control(156, 1155), nullptr);
  EXPECT_NE(system.Control(155, 1195), nullptr);
}

TEST(CatalogueTest, EveryControlHasItsLabel) {
  for (const CatalogueDefinition* definition : {&InverterCatalogue(), &BypassCatalogue(), &SystemCatalogue()}) {
    for (const SlotDefinition& slot : definition->slotDefinitions) {
      // An id of 0 means the slot has no such control, and only then may its label be empty.
      const bool editLabelled = slot.editId == 0 || !Text(slot.label).empty();
      const bool buttonLabelled = slot.buttonId == 0 || !Text(slot.buttonLabel).empty();
      EXPECT_TRUE(editLabelled) << slot.editId;
      EXPECT_TRUE(buttonLabelled) << slot.buttonId;
    }
  }
  // The comparison is exact, so the space at the end belongs to the label, as does the run of
  // three spaces in bypass slot 11 below.
  EXPECT_EQ(Text(InverterCatalogue().slotDefinitions[10].label), "Задержка выключения при перегрузке ");
  EXPECT_EQ(Text(InverterCatalogue().slotDefinitions[19].buttonLabel), "Постоянно включены");
  EXPECT_EQ(Text(BypassCatalogue().slotDefinitions[0].label), "Сеть");
  EXPECT_EQ(Text(BypassCatalogue().slotDefinitions[0].buttonLabel), "Инверторы");
  EXPECT_EQ(Text(BypassCatalogue().slotDefinitions[11].label), "Температура   включения индикации перегрева");
  EXPECT_EQ(Text(SystemCatalogue().slotDefinitions[23].label), "Номер системы");
  EXPECT_EQ(Text(PageTitle(155)), "Интерфейс");
}

TEST(CatalogueTest, ValueTextsOfEachUnitAndScale) {
  test::FakeValueOwner owner;
  const ParameterCatalogue inverter(InverterCatalogue(), &owner);
  const ParameterCatalogue bypass(BypassCatalogue(), &owner);
  struct Case {
    const ParameterCatalogue* catalogue;
    int slot;
    int raw;
    std::string text;
  };
  // The raw number is an integer and the slot decides its scale: 400 in tenths gives 40.0, and 343
  // K less 273 gives 70 °C. Slot 17 has the same unit but no offset, so its 10 stays 10. Where the
  // raw value is a slot's special state, the text is the box's label with its truth value instead
  // of a number.
  const std::vector<Case> cases = {
      {&inverter, 0, 400, "40.0В"},      {&inverter, 1, 5, "5с"},         {&inverter, 9, 500, "50.0Гц"},
      {&inverter, 13, 60, "60 мин"},     {&inverter, 14, 343, "70 °C"},   {&inverter, 17, 10, "10 °C"},
      {&inverter, 3, 0, "Разрешение перезапуска = Ложь"},  // polarity 0: state 1 is the unticked box
      {&inverter, 19, 0, "Всегда включены = Истина"},    {&inverter, 16, 255, "Не ограничено = Истина"},
      {&bypass, 0, 1, "Инверторы"},      {&bypass, 0, 0, "Сеть"},         {&bypass, 5, 20, "20мс"},
      {&bypass, 9, 10, "10 %/s"},        {&bypass, 10, 80, "80 %"},       {&bypass, 12, 0, "Разрешено = Ложь"},
      {&bypass, 7, 475, "47.5Гц"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.catalogue->Slot(c.slot)->FormatValue(c.raw), c.text) << c.slot << " " << c.raw;
}

// The simulator's firmware holds every parameter a window shows, with limits and a
// factory value inside them, so that a demo fills every window.
TEST(CatalogueTest, SimulatorHoldsEveryParameterTheWindowsShow) {
  test::FakeValueOwner owner;
  struct Window {
    const CatalogueDefinition& definition;
    sim::SimParamNumbering numbering;
  };
  // The system window uses the inverter numbering, in which its single slot 23 lies outside the
  // inverter window's 0 to 22.
  for (const Window& window : {Window{InverterCatalogue(), sim::SimParamNumbering::Inverter},
                               Window{BypassCatalogue(), sim::SimParamNumbering::Bypass},
                               Window{SystemCatalogue(), sim::SimParamNumbering::Inverter}}) {
    const ParameterCatalogue catalogue(window.definition, &owner);
    catalogue.ForEach([&](int i, CParameterValue& value) {
      const sim::SimParamEntry* entry = sim::SimParamEntryFor(window.numbering, static_cast<uint8_t>(i));
      // A failed ASSERT leaves only this call of the lambda. That protects the dereferences below,
      // while the walk goes on to the next slot.
      ASSERT_NE(entry, nullptr) << value.GetKeyword();
      // Strictly less, so a range of one value fails too.
      EXPECT_LT(entry->min, entry->max) << value.GetKeyword();
      EXPECT_TRUE(entry->min <= entry->factory && entry->factory <= entry->max) << value.GetKeyword();
      EXPECT_TRUE(entry->min <= entry->site && entry->site <= entry->max) << value.GetKeyword();
    });
  }
}

}  // namespace
}  // namespace kestrava
