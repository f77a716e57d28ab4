// Rows, sorting, headers and selection of the two status lists, seen through the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMainView.h"
#include "monitor/StatusLists.h"

namespace kestrava {
namespace {

using Names = std::vector<std::string>;

// Drives a StatusLists through its row, text, sort and click calls and reads the outcome from a
// fake view, so the checks are on what a user would be shown. SetUp joins the two before each test
// body, and the rows, headers and selections checked all arrive through that link. Units are given
// by id: 21 lands in the bypass list, the others used here in the module list, and 25 stands for
// the system row. Row positions shift as rows come and go, which is why the tests look rows up by
// first-column text or by unit.
class StatusListsTest : public testing::Test {
 protected:
  void SetUp() override { lists.AttachView(&view); }
  Names Order() const { return view.FirstColumn(StatusList::Modules); }

  // Declared before `lists`, so it is destroyed after it and the attached view outlives its user.
  test::FakeMainView view;
  StatusLists lists;
};

TEST_F(StatusListsTest, ColumnsAndTheSystemRow) {
  // The two size checks are fatal because the lines below index up to column 22 of one list and 23
  // of the other.
  ASSERT_EQ(view.columns[StatusList::Modules].size(), 23u);
  ASSERT_EQ(view.columns[StatusList::Bypass].size(), 24u);
  const ListColumn& apparent = view.columns[StatusList::Modules][5];
  EXPECT_EQ(apparent.header, "Полная выходная мощность (В*A)");
  EXPECT_EQ(apparent.align, ColumnAlign::Right);
  EXPECT_EQ(apparent.width, 58);
  EXPECT_EQ(view.columns[StatusList::Modules][0].header, "Номер устройства (отсортирован)");
  EXPECT_EQ(view.columns[StatusList::Modules][22].header, "Серийный номер");
  EXPECT_EQ(view.columns[StatusList::Modules][22].width, 220);
  EXPECT_EQ(view.columns[StatusList::Bypass][3].header, "Общие ошибки");
  EXPECT_EQ(view.columns[StatusList::Bypass][12].header, "Полная выходная мощность (кВ*A)");
  EXPECT_EQ(view.columns[StatusList::Bypass][23].align, ColumnAlign::Left);
  EXPECT_EQ(Order(), Names{"Система"});
  EXPECT_TRUE(view.rows[StatusList::Bypass].empty());
}

TEST_F(StatusListsTest, ByNumberTheSpecialUnitsComeFirst) {
  // The ids are added out of order, so the expected order has to come from sorting and not from
  // insertion.
  for (int id : {3, 0, 22, 20, 24, 1, 23}) lists.EnsureRow(id);
  EXPECT_EQ(Order(), (Names{"Система", "Трехфазная система", "Тестирование", "Обновление", "Вне шины управления",
                            "Модуль 1", "Модуль 3", "Модуль 20"}));
  // Seven ids plus the system row make 8; a repeated id must not add a ninth.
  lists.EnsureRow(3);  // already there
  EXPECT_EQ(Order().size(), 8u);
}

TEST_F(StatusListsTest, ByIdentificationTextAsUnsignedBytes) {
  for (int id : {1, 2, 3, 4, 22}) lists.EnsureRow(id);
  lists.SetIdentification(1, "SN-2000");
  lists.SetIdentification(2, "SN-1999");
  lists.SetIdentification(3, "SN-1");       // a prefix comes first
  // 0xC0 is 192 unsigned, above '2' (50), but -64 as a signed char, which would put this unit
  // first among the texts.
  lists.SetIdentification(4, "SN-\xC0");    // code page 1251 letter: above every digit
  lists.SetIdentification(22, "AAA");       // above 21: stays by number
  // The result is true when the sort column changes. Further down, the column already in use and
  // column 5 both give false.
  EXPECT_TRUE(lists.SortByColumn(22));
  // Added after the sort, so the row has to be placed by the current order: an empty text precedes
  // "SN-1", yet stays behind the rows kept by number.
  lists.EnsureRow(5);                       // no text: before the others
  EXPECT_EQ(Order(), (Names{"Система", "Трехфазная система", "Модуль 5", "Модуль 3", "Модуль 2", "Модуль 1",
                            "Модуль 4"}));
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 4", 22), "SN-А");  // decoded for display
  EXPECT_EQ(view.columns[StatusList::Modules][0].header, "Номер устройства");
  EXPECT_EQ(view.columns[StatusList::Modules][22].header, "Серийный номер (отсортирован)");
  EXPECT_FALSE(lists.SortByColumn(22));
  EXPECT_FALSE(lists.SortByColumn(5));
  EXPECT_TRUE(lists.SortByColumn(0));
  EXPECT_EQ(view.columns[StatusList::Modules][0].header, "Номер устройства (отсортирован)");
  // Positions 0 and 1 hold the system and three-phase rows, so module 1 is the first row that the
  // return to number order moves.
  EXPECT_EQ(Order()[2], "Модуль 1");
}

TEST_F(StatusListsTest, EqualTextsFallBackToTheNumber) {
  // 9 goes in first, so a sort that merely kept insertion order on equal texts would fail.
  for (int id : {9, 8}) lists.EnsureRow(id);
  lists.SetIdentification(9, "X");
  lists.SetIdentification(8, "X");
  lists.SortByColumn(22);
  EXPECT_EQ(Order(), (Names{"Система", "Модуль 8", "Модуль 9"}));
}

TEST_F(StatusListsTest, CellsOfMissingRowsAreNotWritten) {
  // Text for a unit without a row is dropped and creates no row; EnsureRow has to come first.
  lists.SetText(7, 1, "Отвечает");
  EXPECT_FALSE(view.HasRow(StatusList::Modules, "Модуль 7"));
  lists.EnsureRow(7);
  lists.SetText(7, 1, "Отвечает");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Модуль 7", 1), "Отвечает");
  // The identification of unit 21 goes to column 23 of its list, one further than in the module
  // list.
  lists.EnsureRow(21);
  lists.SetIdentification(21, "BP-7");
  EXPECT_EQ(view.Cell(StatusList::Bypass, "Обводная цепь", 23), "BP-7");
}

TEST_F(StatusListsTest, RemovingARowForgetsItsTextButTheSystemRowStays) {
  lists.EnsureRow(6);
  lists.SetIdentification(6, "SN-6");
  lists.RemoveRow(6);
  // Removing the system row has no effect, and ClearSystemRow below empties its cells but keeps
  // the name in column 0.
  lists.RemoveRow(25);
  EXPECT_EQ(Order(), Names{"Система"});
  EXPECT_EQ(lists.Identification(6), "");
  lists.SetText(25, 4, "100Вт");
  lists.ClearSystemRow();
  EXPECT_EQ(view.Cell(StatusList::Modules, "Система", 4), "");
  EXPECT_EQ(view.Cell(StatusList::Modules, "Система", 0), "Система");
}

TEST_F(StatusListsTest, SelectionFollowsTheUnitAndTheOtherListIsDeselected) {
  lists.EnsureRow(5);
  lists.EnsureRow(21);
  lists.ClickModuleList(1);  // module 5
  EXPECT_EQ(lists.SelectedUnit(), 5);
  // Module 5 moves from row 1 to row 2 when module 2 is inserted above it; the selected index must
  // follow while the unit stays 5.
  lists.EnsureRow(2);        // sorts before module 5
  EXPECT_EQ(view.selected[StatusList::Modules], 2);
  EXPECT_EQ(lists.SelectedUnit(), 5);
  lists.ClickBypassList(0);
  EXPECT_EQ(lists.SelectedUnit(), 21);
  EXPECT_EQ(view.selected[StatusList::Modules], -1);
  EXPECT_EQ(view.selected[StatusList::Bypass], 0);
  lists.ClickModuleList(0);  // the system row
  EXPECT_EQ(lists.SelectedUnit(), 25);
  EXPECT_EQ(view.selected[StatusList::Bypass], -1);
  lists.ClickModuleList(-1);
  EXPECT_EQ(lists.SelectedUnit(), -1);
  // Row 2 is module 5 again, so the removal takes away the selected row and must leave no unit
  // selected.
  lists.ClickModuleList(2);
  lists.RemoveRow(5);
  EXPECT_EQ(lists.SelectedUnit(), -1);
}

}  // namespace
}  // namespace kestrava
