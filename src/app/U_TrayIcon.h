#pragma once
// The notification-area icon: shows the model's overall status (the application icon) for the
// whole run, and makes minimising hide the window into the tray; a double click brings it back.
// Where the desktop has no notification area, the window minimises normally.
#include <QObject>

class QSystemTrayIcon;
class QWidget;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // mainWindow: the window that minimising hides and a double click restores.
    TTrayIcon(QObject* owner, QWidget* mainWindow);
    ~TTrayIcon() override;

    void IconModify();
    void AppMinimize();
    void DblClick();
    void EndSession();

    bool Present() const;
    QString Tip() const;
    static constexpr int MaxTip = 63;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSystemTrayIcon* FIcon = nullptr;
    QWidget* FMainWindow;
};
