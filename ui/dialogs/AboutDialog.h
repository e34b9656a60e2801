#pragma once

#include <QDialog>

namespace twinfold {

class PictureButton;
class PictureTextButton;

// The about box: one picture that carries all of its text, an OK button and the close image.
// A click on any of the three closes it; it reads and writes nothing.
class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 490;
    static constexpr int kClientHeight = 349;

    explicit AboutDialog(QWidget* parent = nullptr);

    PictureButton* Picture = nullptr;
    PictureTextButton* OkBtn = nullptr;
    PictureButton* RSMCLoseBtn = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool m_shown = false;
};

}  // namespace twinfold
