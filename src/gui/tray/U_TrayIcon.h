#pragma once
// The notification-area icon: shows the model's overall status (the application icon) for the
// whole run, and makes minimising hide the window into the tray; a double click with any button
// brings it back as it was before. Where the desktop has no notification area, the window
// minimises normally.
#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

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
    // A click on the icon, msecs a steady time: the tray reports a left double click as such,
    // but right and middle ones only as two presses, which are paired here.
    void Activated(QSystemTrayIcon::ActivationReason reason, qint64 msecs);

    bool Present() const;
    QString Tip() const;
    // The icon shown (or, without a notification area, the one that would be).
    QIcon Icon() const { return FShown; }
    static constexpr int MaxTip = 63;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSystemTrayIcon* FIcon = nullptr;
    QWidget* FMainWindow;
    QIcon FShown;
    // The window's state before it was minimised, which a restore brings back.
    Qt::WindowStates FRestoreState = Qt::WindowMaximized;
    QSystemTrayIcon::ActivationReason FLastReason = QSystemTrayIcon::Unknown;
    qint64 FLastTime = 0;
    QElapsedTimer FClock;
};
