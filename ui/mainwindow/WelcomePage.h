#pragma once

#include <QWidget>

class QPushButton;

namespace twinfold {

// Page 0 of the main window ("Default"), shown while no job is current: what Twinfold does,
// in a few lines, and a button that makes the first job.
class WelcomePage final : public QWidget {
    Q_OBJECT

  public:
    explicit WelcomePage(QWidget* parent = nullptr);

    QPushButton* NewJobButton = nullptr;  // owned by the page

  signals:
    void NewJobAsked();
};

}  // namespace twinfold
