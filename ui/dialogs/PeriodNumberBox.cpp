/*
 * Maps the box's number to text and back, with -1 standing for an empty box, and judges typed text
 * by the spin box's current range. ShowStored can widen that range for a loaded number, while
 * Takes keeps to the fixed m_largest. A loaded number can therefore stand in the box and still be
 * reported as one it does not take.
 */
#include "ui/dialogs/PeriodNumberBox.h"

#include <QLineEdit>

#include <algorithm>

namespace twinfold {

PeriodNumberBox::PeriodNumberBox(int largest, int maxLength, QWidget* parent)
    : QSpinBox(parent), m_largest(largest), m_maxLength(maxLength) {
    setRange(kEmpty, largest);
    lineEdit()->setMaxLength(maxLength);
}

void PeriodNumberBox::ShowStored(int value) {
    // Range and length are set before the value, as setValue would clamp it to the old range. With
    // a largest of 23, loading 500 gives a range of -1 to 500; loading 5 afterwards brings back
    // 23.
    setRange(std::min(kEmpty, value), std::max(m_largest, value));
    lineEdit()->setMaxLength(
        std::max(m_maxLength, static_cast<int>(QString::number(value).size())));
    setValue(value);
}

bool PeriodNumberBox::Takes(int value) const {
    return value == kEmpty || (value >= 0 && value <= m_largest);
}

QString PeriodNumberBox::textFromValue(int value) const {
    return value == kEmpty ? QString() : QString::number(value);
}

int PeriodNumberBox::valueFromText(const QString& text) const {
    const QString number = text.trimmed();
    return number.isEmpty() ? kEmpty : number.toInt();
}

QValidator::State PeriodNumberBox::validate(QString& text, int&) const {
    const QString& number = text;
    if (number.isEmpty()) {
        return QValidator::Acceptable;
    }
    // A minus sign only where the box shows a loaded negative number.
    const bool negative = number.startsWith(u'-') && minimum() < kEmpty;
    const QString digits = negative ? number.mid(1) : number;
    if (digits.isEmpty()) {
        // A lone minus is Intermediate so that the digits can still follow it.
        return negative ? QValidator::Intermediate : QValidator::Invalid;
    }
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return QValidator::Invalid;
        }
    }
    bool ok = false;
    const qlonglong value = number.toLongLong(&ok);
    if (!ok || value > maximum()) {
        return QValidator::Invalid;
    }
    return value < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled PeriodNumberBox::stepEnabled() const {
    StepEnabled steps = StepNone;
    if (value() < maximum()) steps |= StepUpEnabled;
    if (value() > 0) steps |= StepDownEnabled;  // stepping never empties the box
    return steps;
}

}  // namespace twinfold
