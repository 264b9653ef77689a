#pragma once
// The About window: the product's icon, name and version, and where to find help.
#include <QDialog>

class QLabel;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* owner = nullptr);

    // Fills the window and places it 200 pixels right of and below the owner's top-left corner.
    void FormShow();

    QLabel* I_Icon = nullptr;
    QLabel* L_Name = nullptr;
    QLabel* L_Version = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
