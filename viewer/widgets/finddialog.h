// TfmFindDialog: asks for the text to find in the shown document and for case sensitivity.
//
// The main window creates it once and keeps it, so its list of the last ten texts lives as
// long as the window (it is not stored). The caller shows it modally and, on OK, passes
// SearchText() and CaseSensitive() to the viewer's FindText.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace lex {

class TfmFindDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHistorySize = 10;

  explicit TfmFindDialog(QWidget* parent = nullptr);

  // Where the dialog takes the words of the last full-text search from when it is shown
  // (the main window's HighlightWords, Windows-1251); empty words leave the text as it is.
  void SetHighlightWordsSource(std::function<std::string()> source) { highlightWords_ = std::move(source); }

  std::string SearchText() const;            // the text of E1, Windows-1251
  bool CaseSensitive() const;                // CB1
  std::vector<std::string> History() const;  // E1's list, newest first
  // True for a text the dialog refuses: empty, or only spaces, CR and LF.
  static bool IsBlank(std::string_view text);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void B1Click();

  QLabel* L1;                                    // "Строка для поиска:"
  QComboBox* E1;                                 // the text, its list the history
  QPushButton* B1;                               // "Найти", default
  QPushButton* B2;                               // "Отмена"
  QCheckBox* CB1;                                // case sensitivity
  std::function<std::string()> highlightWords_;  // the main window's last search words
};

}  // namespace lex
