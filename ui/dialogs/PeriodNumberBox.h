#pragma once

#include <QSpinBox>
#include <QString>

namespace twinfold {

// A number box of a job's period (hours or minutes): digits only, an empty box for -1 (what a
// job keeps for a box left empty), and whatever number a job was loaded with shown as it is,
// also one the editor would not take (storing then refuses it with a message), so that
// nothing is changed unseen.
class PeriodNumberBox final : public QSpinBox {
  public:
    static constexpr int kEmpty = -1;

    // largest: the biggest number the box takes; maxLength: how many characters it takes.
    PeriodNumberBox(int largest, int maxLength, QWidget* parent);

    [[nodiscard]] int Largest() const { return m_largest; }
    // Shows a stored number, widening the box for one it would not take.
    void ShowStored(int value);
    // Whether the box takes the number as it is (an empty box included).
    [[nodiscard]] bool Takes(int value) const;

  protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;
    StepEnabled stepEnabled() const override;

  private:
    const int m_largest;
    const int m_maxLength;
};

}  // namespace twinfold
