// Small builders and radio-group helpers shared by the files of the search form's groups.
// Internal to search/: the form's own files include it, nothing else.
#pragma once

#include <array>
#include <cstdint>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>

namespace lex::formparts {

inline const QChar kNbsp(0x00A0);

inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }
inline QString qn(const char* prefix, int number) { return q(prefix) + QString::number(number); }

inline QLabel* label(QWidget* parent, const QString& name, const QString& text, QRect at) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(at);
  return l;
}
inline QRadioButton* radio(QWidget* parent, const QString& name, const char* text, QRect at) {
  auto* r = new QRadioButton(q(text), parent);
  r->setObjectName(name);
  r->setGeometry(at);
  return r;
}
inline QLineEdit* lineEdit(QWidget* parent, const QString& name, int maxLength, QRect at) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  e->setGeometry(at);
  return e;
}

// The history's radio codes: the buttons of a group counted from 1; 0 when none is selected.
template <size_t N>
int64_t radioCode(const std::array<QRadioButton*, N>& radios) {
  for (size_t i = 0; i < N; ++i)
    if (radios[i]->isChecked()) return int64_t(i) + 1;
  return 0;
}
template <size_t N>
void setRadioCode(const std::array<QRadioButton*, N>& radios, int64_t code) {
  if (code >= 1 && size_t(code) <= N) radios[size_t(code - 1)]->setChecked(true);
}
template <size_t N>
QRadioButton* checkedRadio(const std::array<QRadioButton*, N>& radios) {
  QRadioButton* found = nullptr;
  for (QRadioButton* r : radios)
    if (r->isChecked()) found = r;
  return found;
}
// 1, 2, 3 for the first, second, third button of an И / ИЛИ / КРОМЕ group; 0 for none.
inline int32_t mode3(const std::array<QRadioButton*, 3>& radios) { return int32_t(radioCode(radios)); }

}  // namespace lex::formparts
