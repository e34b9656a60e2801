#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTimer;

namespace twinfold {

class PictureButton;
class PictureTextButton;

// The warning shown before the computer is switched off after a job's run: it names the job
// and what the run left, counts the seconds down, and its Cancel button, its close image or
// Esc stop the switch-off. It never blocks its caller: the end comes as one of two signals.
class PowerOffWarning final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 380;
    static constexpr int kClientHeight = 160;
    static constexpr int kDefaultSeconds = 60;

    // `outcome` is one line about the run (its failures), or empty.
    PowerOffWarning(const QString& jobName, const QString& outcome, int seconds,
                    QWidget* parent = nullptr);

    // One second has passed (the timer's tick; tests call it directly).
    void Tick();
    [[nodiscard]] int SecondsLeft() const { return m_left; }

    QLabel* lb_Message = nullptr;
    QLabel* lb_Outcome = nullptr;
    QLabel* lb_Seconds = nullptr;
    PictureTextButton* CancelButton = nullptr;
    PictureButton* SMCLoseBtn = nullptr;

  signals:
    // The time ran out: the computer is to be switched off now.
    void Elapsed();
    // The user stopped the switch-off.
    void Stopped();

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowSeconds();

    int m_left;
    bool m_ended = false;
    bool m_shown = false;
    QTimer* m_timer = nullptr;  // owned by this dialog
};

}  // namespace twinfold
