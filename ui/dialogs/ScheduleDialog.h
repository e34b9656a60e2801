#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTime>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTimeEdit;

namespace twinfold {

class PictureButton;
class PictureTextButton;

// The schedule editor: daily, weekly or monthly at a time of day, shown as a sentence. It only
// collects the choice; the caller reads it after the dialog has closed.
class ScheduleDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 488;
    static constexpr int kClientHeight = 333;

    explicit ScheduleDialog(QWidget* parent = nullptr);

    // The result.
    [[nodiscard]] bool Confirmed() const { return m_confirmed; }
    [[nodiscard]] int Kind() const;  // 0 daily, 1 weekly, 2 monthly
    [[nodiscard]] QTime StartTime() const;
    [[nodiscard]] int Number() const;  // the chosen kind's spin box
    // Seven 0/1 flags, Monday first, as the scheduler's WeeklyDays take them.
    void Days(int (&flags)[7]) const;

    // The clock and the formats of the summary; the user's locale and the system clock unless
    // set (the time format is the long one without its time zone).
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void SetFormats(const QString& longTime, const QString& shortDate);

    QComboBox* comScheduleTask = nullptr;
    QTimeEdit* dtpStartTime = nullptr;
    QLabel* abScheduleTaskName = nullptr;
    QGroupBox* GroupDaily = nullptr;
    QGroupBox* GroupWeekly = nullptr;
    QGroupBox* GroupMonthly = nullptr;
    QSpinBox* seEveryOfDaily = nullptr;
    QSpinBox* seEveryOfWeekly = nullptr;
    QSpinBox* seEveryOfMonthly = nullptr;
    QCheckBox* DayBoxes[7] = {};  // Mon ... Sun
    PictureTextButton* OkButton = nullptr;
    PictureTextButton* CancelButton = nullptr;
    PictureButton* SMCLoseBtn = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void KindChange();
    void SpinChange(QSpinBox* box, int low, int high);
    void BuildSummary();
    void ShowGroupOf(int kind);

    std::function<QDateTime()> m_now;
    QString m_timeFormat;
    QString m_dateFormat;
    bool m_confirmed = false;
    bool m_shown = false;
};

}  // namespace twinfold
