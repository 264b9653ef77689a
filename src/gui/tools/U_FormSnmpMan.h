#pragma once
// The SNMP manager window: sends one SNMP version 1 GetNextRequest to a node and lists what
// comes back. The request and every datagram received are decoded into Alarms lines; the
// window's own memo follows the exchange. There is no time-out and no retry: an agent that
// does not answer leaves no lines.
#include "platform/P_Socket.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFormSnmpMan : public QWidget, public TSocketOwner {
    Q_OBJECT
public:
    explicit TFormSnmpMan(QWidget* owner = nullptr);
    ~TFormSnmpMan() override;

    void FormCreate();
    void FormShow();
    void ConnectTo();
    void E_IpAddressKeyUp();
    void B_SendClick();
    void Send(const QByteArray& message);
    void Info(const QString& text);
    void SocketEvent(TSocket socket, int event, int error) override;

    static QString WindowHint();

    TSocket Socket = INVALID_SOCKET;
    QString TargetAddressText;
    TInetAddr Target;
    // The agent's port: SNMP's 161; a test runs its agent on a port of its own.
    int TargetPort = 161;
    QByteArray Buffer;
    int BufferSize = 1000;
    int ReceivedCount = 0;
    QByteArray ReceivedMessage;

    QGroupBox* GB_ConnectTo = nullptr;
    QLabel* L_IpAddress = nullptr;
    QLineEdit* E_IpAddress = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* E_SnmpVersion = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* E_CommunityString = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* E_ObjectIdentifier = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* B_Send = nullptr;
    QGroupBox* GB_Results = nullptr;
    QPlainTextEdit* M_Results = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Receive(int event, int error);
    void CloseSocket();
};
