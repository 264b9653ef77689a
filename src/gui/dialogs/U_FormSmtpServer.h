#pragma once
// The settings of one SMTP server, opened from the Mail tab for the server address typed there:
// port, STARTTLS, the login and its password, the CA certificates and the certificate's name.
// The settings go to the settings store, the password to the Secret Service or the owner-only
// file; neither goes into the model file. The password field never shows a stored password.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFormSmtpServer : public QDialog {
    Q_OBJECT
public:
    TFormSmtpServer(const QString& serverAddress, QWidget* owner = nullptr);

    // Validates, stores and closes; false (and the dialog stays) when a field is invalid or the
    // password could not be stored.
    bool B_OkClick();
    void B_BrowseCaClick();

    QLabel* L_Server = nullptr;
    QLineEdit* E_Port = nullptr;
    QComboBox* CB_StartTls = nullptr;
    QLineEdit* E_AuthUser = nullptr;
    QLineEdit* E_Password = nullptr;
    QLineEdit* E_CaFile = nullptr;
    QPushButton* B_BrowseCa = nullptr;
    QLineEdit* E_TlsName = nullptr;
    QLabel* L_Status = nullptr;
    QPushButton* B_Ok = nullptr;
    QPushButton* B_Cancel = nullptr;

private:
    QString FServer;
};
