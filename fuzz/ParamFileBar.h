#pragma once
// A parameter catalogue in the state of a bar without a link, with the bar's load and
// save over bytes in memory, for the parameter file's fuzz target and its seeds.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "app/Cp1251.h"
#include "app/TextHelpers.h"
#include "params/CatalogueDefinition.h"
#include "params/MarkedControls.h"
#include "params/ParameterCatalogue.h"
#include "params/ParameterFile.h"

namespace kestrava::fuzz {

class SilentOwner : public ParameterValueOwner {
 public:
  void ShowInfo(CParameterValue*, const std::string&) override {}
  void ClearInfo(CParameterValue*) override {}
  void OnEntryChanged() override {}
};

// A catalogue in the state of a bar without a link: every value known, unfrozen. Not
// copyable or movable (the catalogue holds the owner's address).
class FileBar {
 public:
  explicit FileBar(const CatalogueDefinition& definition) : catalogue_(definition, &owner_) {
    catalogue_.ForEach([](int, CParameterValue& value) {
      value.MarkKnown();
      value.Unfreeze();
    });
  }

  // Checks `bytes` and, when they are accepted, puts them into the controls as the bar's
  // load does: the given texts, every other known value emptied.
  ParameterFileContent Load(std::string_view bytes) {
    ParameterFileContent content = ParseParameterFile(bytes, catalogue_);
    if (!content.error.empty()) return content;
    ForEachFrozen([&](int i, CParameterValue& value) {
      const std::optional<std::string>& text = content.texts[static_cast<size_t>(i)];
      if (!text) {
        value.ClearEntry();
      } else {
        FUZZ_REQUIRE(value.ParseFileText(*text, false));
      }
    });
    comment_ = content.comment;
    return content;
  }

  // Makes the values for which `known(slot)` is false unknown (the module lacks them),
  // and the others known; a value whose state changes is emptied.
  template <typename Known>
  void SetKnown(Known known) {
    catalogue_.ForEach([&](int i, CParameterValue& value) {
      if (known(i) == value.IsKnown()) return;
      if (known(i)) {
        value.MarkKnown();
      } else {
        value.MarkUnknown();
      }
      value.UpdateMark();
    });
  }

  ParameterCatalogue& Catalogue() { return catalogue_; }
  void SetComment(std::string comment) { comment_ = std::move(comment); }

  std::string Save() {
    std::string bytes;
    ForEachFrozen([](int, CParameterValue&) {});
    for (const std::string& piece : ParameterFilePieces(catalogue_, comment_)) bytes += piece;
    return bytes;
  }

  // What every control shows and the comment, in code page 1251 as a save writes them:
  // the byte without a character (0x98) is read as U+FFFD and saved as '?'. The comment
  // is also without the control characters a line may hold (TAB), which the writer
  // leaves out.
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown{ToCp1251(QuoteText(comment_))};
    catalogue_.ForEach([&](int, CParameterValue& value) {
      std::string text;
      for (CMarkedControl* control : value.Controls()) {
        if (auto* edit = dynamic_cast<CMarkedEdit*>(control)) text += "[" + ToCp1251(edit->Text()) + "]";
        if (auto* button = dynamic_cast<CMarkedButton*>(control)) text += "(" + std::to_string(button->CheckState()) + ")";
      }
      shown.push_back(text);
    });
    return shown;
  }

 private:
  // The bar freezes its values around a load or a save, which takes the controls into
  // the entries.
  template <typename Action>
  void ForEachFrozen(Action action) {
    catalogue_.ForEach([](int, CParameterValue& value) { value.Freeze(); });
    catalogue_.ForEach(action);
    catalogue_.ForEach([](int, CParameterValue& value) { value.Unfreeze(); });
  }

  SilentOwner owner_;
  ParameterCatalogue catalogue_;
  std::string comment_;
};

}  // namespace kestrava::fuzz
