#include "NumberField.h"

TNumberValidator::TNumberValidator(int64_t minimum, int64_t maximum, int64_t fallback, QObject* parent)
    : QValidator(parent), min_(minimum), max_(maximum), fallback_(fallback) {}

QValidator::State TNumberValidator::validate(QString& input, int&) const {
  if (input.isEmpty()) return Intermediate;
  // At most 18 digits, so that the value always fits in 64 bits.
  if (input.size() > 18) return Invalid;
  int64_t v = 0;
  for (const QChar c : input) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
    v = v * 10 + (c.unicode() - '0');
  }
  if (v > max_) return Invalid;
  return v < min_ ? Intermediate : Acceptable;
}

void TNumberValidator::fixup(QString& input) const {
  int pos = 0;
  QString copy = input;
  if (validate(copy, pos) != Acceptable) input = QString::number(fallback_);
}

void MakeNumberField(QLineEdit* field, int64_t minimum, int64_t maximum, int64_t fallback) {
  // QLineEdit refuses keys that make the text invalid and calls fixup when
  // focus leaves or Return is pressed with a text that is not acceptable.
  field->setValidator(new TNumberValidator(minimum, maximum, fallback, field));
}

bool IsAcceptableNumberText(const QLineEdit* field, const QString& text) {
  const auto* v = qobject_cast<const TNumberValidator*>(field->validator());
  if (!v) return true;
  QString copy = text.trimmed();
  int pos = 0;
  return v->validate(copy, pos) == QValidator::Acceptable;
}

QString NumberFieldText(const QLineEdit* field) {
  const auto* v = qobject_cast<const TNumberValidator*>(field->validator());
  if (!v || IsAcceptableNumberText(field, field->text())) return v ? field->text().trimmed() : field->text();
  return QString::number(v->fallback());
}
