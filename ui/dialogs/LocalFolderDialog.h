#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QLabel;
class QTreeView;

namespace twinfold {

struct FolderSource;
class PictureButton;
class PictureTextButton;

// Picks a local folder for one side of a job. The caller gives the folder source, runs exec()
// and, when Confirmed() is true afterwards, shows ChosenPath(): OK has then written the
// address into the source's FolerAllName and set its DeviceType to 1. A network path or a
// relative path is refused with a message (an empty address is taken). Cancel and the close
// image leave the source as it was.
class LocalFolderDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 640;
    static constexpr int kClientHeight = 440;

    explicit LocalFolderDialog(FolderSource& source, QWidget* parent = nullptr);

    [[nodiscard]] bool Confirmed() const { return m_confirmed; }
    // The source's folder path as it stands.
    [[nodiscard]] QString ChosenPath() const;

    // The controls, by the names the window is described with.
    QLineEdit* Edit_Address = nullptr;
    QTreeView* strv1 = nullptr;
    PictureTextButton* MakeFolderButton = nullptr;
    PictureTextButton* OkButton = nullptr;
    PictureTextButton* CancelButton = nullptr;
    PictureButton* SMCLoseBtn = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void strv1Change();
    void OkButtonClick();
    void MakeFolderButtonClick();
    // Selects a folder in the tree, expanding its parents; false when the tree has no such
    // folder.
    bool SelectFolder(const QString& path);

    FolderSource& m_source;  // borrowed from the caller's job
    bool m_confirmed = false;
    bool m_shown = false;
    QFileSystemModel* m_model = nullptr;
};

}  // namespace twinfold
