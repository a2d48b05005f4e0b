#pragma once
// Number fields of the configuration dialog: column widths and the
// multi-volume byte counts. A field takes only decimal
// digits; a value above its range cannot be typed, and a field left empty or
// below its range gets its fallback when editing ends or when it is saved, so
// that no reader of the settings ever meets a text that is no number.
#include <QLineEdit>
#include <QValidator>
#include <cstdint>

// Ranges of the dialog's number fields.
constexpr int64_t kMinColumnWidth = 1;
constexpr int64_t kMaxColumnWidth = 9999;
constexpr int64_t kMaxByteCount = 999999999999999999;

class TNumberValidator : public QValidator {
  Q_OBJECT
 public:
  TNumberValidator(int64_t minimum, int64_t maximum, int64_t fallback, QObject* parent);

  State validate(QString& input, int& pos) const override;
  // Replaces a text that is not acceptable by the fallback.
  void fixup(QString& input) const override;

  int64_t minimum() const { return min_; }
  int64_t maximum() const { return max_; }
  int64_t fallback() const { return fallback_; }

 private:
  int64_t min_, max_, fallback_;
};

// Installs a validator for [minimum, maximum] on field; fallback stands in
// for a value that is not acceptable.
void MakeNumberField(QLineEdit* field, int64_t minimum, int64_t maximum, int64_t fallback);

// True when field has no number validator or its text is acceptable to it.
bool IsAcceptableNumberText(const QLineEdit* field, const QString& text);

// The field's text, or its fallback when the text is not acceptable.
QString NumberFieldText(const QLineEdit* field);
