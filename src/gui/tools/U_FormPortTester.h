#pragma once
// The port tester: talks to one port of a node by hand. The Tcp page opens a connection, sends
// typed lines and shows what comes back; the Udp page sends each line as one datagram from a
// fresh socket. The catalogue's services fill the pages with their ports and command templates.
#include "platform/P_Socket.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TFormPortTester;
class TServiceTcpUdp;

class TPortTester : public TSocketOwner {
public:
    static constexpr int BufferSize = 1000;

    TPortTester(QLineEdit* address, QComboBox* services, QLineEdit* port, QComboBox* dataToSend,
                QPlainTextEdit* results);
    ~TPortTester() override;

    virtual void Send(const QString& text);
    virtual void ConnectTo();
    virtual void LoadServices() = 0;
    // The port and command templates of a catalogue entry into the page.
    void SelectService(TServiceTcpUdp* entry);
    // The entry shown at index of the service combo, while it is still in the catalogue.
    TServiceTcpUdp* EntryAt(int index) const;
    // Ends the sending side of the connection; the peer's answer can still come in.
    void ShutdownSend();
    void CloseSocket();
    void Info(const QString& text);

    void SocketEvent(TSocket socket, int event, int error) override;

    TSocket Socket = INVALID_SOCKET;
    QByteArray Buffer;
    int BufferLength = BufferSize;
    TInetAddr Destination;
    QString DestinationText;
    int DestinationPort = 0;

    QLineEdit* E_IpAddress;
    QComboBox* CB_Services;
    QLineEdit* E_PortNumber;
    QComboBox* CB_DataToSend;
    QPlainTextEdit* M_Results;

protected:
    void Open(Sock::TKind kind);
    void Receive(int event, int error);
    // Fills the service combo with the catalogue entries of class T, in catalogue order.
    template <class T> void LoadEntries();
    std::vector<TServiceTcpUdp*> FEntries;
};

class TPortTesterTcp : public TPortTester {
public:
    using TPortTester::TPortTester;
    void ConnectTo() override;
    void LoadServices() override;
};

class TPortTesterUdp : public TPortTester {
public:
    using TPortTester::TPortTester;
    // A new datagram socket for every line.
    void Send(const QString& text) override;
    void ConnectTo() override;
    void LoadServices() override;
};

class TFormPortTester : public QWidget {
    Q_OBJECT
public:
    explicit TFormPortTester(QWidget* owner = nullptr);
    ~TFormPortTester() override;

    void Init();
    void FormShow();
    void PageControl1Change();
    void B_ConnectClick();
    void B_SendClick();
    void CB_ServicesTcpChange(TPortTester* tester);
    void E_PortNumberKeyUp(QLineEdit* field);
    void E_IpAddressKeyUp(QLineEdit* field);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TS_Tcp = nullptr;
    QWidget* TS_Udp = nullptr;
    QLineEdit* E_IpAddressTcp = nullptr;
    QLineEdit* E_IpAddressUdp = nullptr;
    QComboBox* CB_ServicesTcp = nullptr;
    QComboBox* CB_ServicesUdp = nullptr;
    QLineEdit* E_PortNumberTcp = nullptr;
    QLineEdit* E_PortNumberUdp = nullptr;
    QPushButton* B_Connect = nullptr;    // Tcp page
    QPushButton* B_ConnectUdp = nullptr; // Udp page, always disabled
    QComboBox* CB_DataToSendTcp = nullptr;
    QComboBox* CB_DataToSendUdp = nullptr;
    QPushButton* B_SendTcp = nullptr;
    QPushButton* B_SendUdp = nullptr;
    QPlainTextEdit* M_ResultsTcp = nullptr;
    QPlainTextEdit* M_ResultsUdp = nullptr;

    std::unique_ptr<TPortTesterTcp> TesterTcp;
    std::unique_ptr<TPortTesterUdp> TesterUdp;
    // The tester of the visible page.
    TPortTester* Current = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildPage(const QString& title, QLineEdit*& address, QComboBox*& services, QLineEdit*& port,
                       QPushButton*& open, QComboBox*& data, QPushButton*& send, QPlainTextEdit*& results,
                       const char* suffix);
};
