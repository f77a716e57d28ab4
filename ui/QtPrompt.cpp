/*
 * Asks the user through message boxes and file dialogs and returns the answer in the program's own
 * types. Message turns a PromptButtons set into a list of ButtonChoice, whose order sets the
 * default button and whose answers decide what closing the box means. OpenFile and SaveFile share
 * RunFileDialog, where an empty optional means that no file was chosen. Each call blocks until its
 * dialog is closed.
 */
#include "ui/QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "app/StringTable.h"
#include "ui/FileDialogFilter.h"

namespace kestrava {

namespace {

// Ties a button's text and Qt role to the answer that Message returns when it is clicked.
struct ButtonChoice {
  StringId text;
  QMessageBox::ButtonRole role;
  PromptAnswer answer;
};

// The first entry becomes the default button in Message, so the list must never be empty and its
// order matters: YesNo makes Yes the default.
std::vector<ButtonChoice> ButtonsOf(PromptButtons buttons) {
  const ButtonChoice ok{IDS_PROMPT_OK, QMessageBox::AcceptRole, PromptAnswer::Ok};
  const ButtonChoice cancel{IDS_PROMPT_CANCEL, QMessageBox::RejectRole, PromptAnswer::Cancel};
  const ButtonChoice yes{IDS_PROMPT_YES, QMessageBox::YesRole, PromptAnswer::Yes};
  const ButtonChoice no{IDS_PROMPT_NO, QMessageBox::NoRole, PromptAnswer::No};
  const ButtonChoice retry{IDS_PROMPT_RETRY, QMessageBox::AcceptRole, PromptAnswer::Retry};
  switch (buttons) {
    case PromptButtons::Ok: return {ok};
    case PromptButtons::OkCancel: return {ok, cancel};
    case PromptButtons::YesNo: return {yes, no};
    case PromptButtons::YesNoCancel: return {yes, no, cancel};
    case PromptButtons::RetryCancel: return {retry, cancel};
  }
  return {ok};
}

// Closing the box (Escape or the close box) counts as Cancel, else No, else Ok.
PromptAnswer CloseAnswer(const std::vector<ButtonChoice>& choices) {
  // The outer loop runs over the preferences, so rank beats position: YesNoCancel gives Cancel,
  // YesNo gives No, and Ok alone gives Ok.
  for (PromptAnswer preferred : {PromptAnswer::Cancel, PromptAnswer::No, PromptAnswer::Ok}) {
    for (const ButtonChoice& choice : choices) {
      if (choice.answer == preferred) return preferred;
    }
  }
  // Reached only by a list with none of the three, which ButtonsOf does not build.
  return choices.front().answer;
}

QMessageBox::Icon QtIcon(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::None: return QMessageBox::NoIcon;
    case PromptIcon::Error: return QMessageBox::Critical;
    case PromptIcon::Exclamation: return QMessageBox::Warning;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The window the box belongs to: the open modal window, else the active one.
QWidget* PromptParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // Null when no window of the program is active; the dialog then has no parent.
  return QApplication::activeWindow();
}

}  // namespace

PromptAnswer QtPrompt::Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                               PromptIcon icon) {
  QMessageBox box(PromptParent());
  box.setWindowTitle(Q(caption));
  box.setText(Q(text));
  box.setIcon(QtIcon(icon));

  const std::vector<ButtonChoice> choices = ButtonsOf(buttons);
  const PromptAnswer closeAnswer = CloseAnswer(choices);
  std::vector<std::pair<QAbstractButton*, PromptAnswer>> added;
  for (const ButtonChoice& choice : choices) {
    QPushButton* button = box.addButton(Q(Text(choice.text)), choice.role);
    added.emplace_back(button, choice.answer);
    // Makes Escape and the close box count as a click on this button; the choice is set explicitly
    // so that it matches CloseAnswer for every button set.
    if (choice.answer == closeAnswer) box.setEscapeButton(button);
  }
  box.setDefaultButton(static_cast<QPushButton*>(added.front().first));

  box.exec();
  // Buttons are compared by pointer because the value exec returns is not meaningful for buttons
  // added with their own text.
  for (const auto& [button, answer] : added) {
    if (box.clickedButton() == button) return answer;
  }
  return closeAnswer;
}

std::optional<std::string> QtPrompt::OpenFile(const std::string& title, const std::string& filter,
                                              const std::string& defaultExtension, const std::string& initialPath) {
  return RunFileDialog(false, title, filter, defaultExtension, initialPath);
}

std::optional<std::string> QtPrompt::SaveFile(const std::string& title, const std::string& filter,
                                              const std::string& defaultExtension, const std::string& initialPath) {
  return RunFileDialog(true, title, filter, defaultExtension, initialPath);
}

std::optional<std::string> QtPrompt::RunFileDialog(bool save, const std::string& title, const std::string& filter,
                                                   const std::string& defaultExtension,
                                                   const std::string& initialPath) {
  QFileDialog dialog(PromptParent(), Q(title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile lets the user name a file that does not exist yet; ExistingFile refuses one.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList nameFilters = ToQtNameFilters(filter);
  if (!nameFilters.isEmpty()) dialog.setNameFilters(nameFilters);
  // Added to a name typed without a suffix: with "txt", "plan" becomes "plan.txt".
  if (!defaultExtension.empty()) dialog.setDefaultSuffix(Q(defaultExtension));
  if (!initialPath.empty()) {
    const QFileInfo initial(Q(initialPath));
    // A directory is simply opened. Any other path is split, so "/data/a.txt" opens "/data" with
    // "a.txt" filled in, and the file need not exist.
    if (initial.isDir()) {
      dialog.setDirectory(initial.absoluteFilePath());
    } else {
      dialog.setDirectory(initial.absolutePath());
      dialog.selectFile(initial.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  // Guards front(), which needs a list that is not empty.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

}  // namespace kestrava
