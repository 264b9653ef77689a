#pragma once
// A client of one event-driven TCP connection: the base of the SMTP client.
#include "platform/P_Socket.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class TTCP_Client : public QObject, public TSocketOwner {
    Q_OBJECT
public:
    static constexpr int BufferSize = 1000;

    explicit TTCP_Client(QObject* owner = nullptr);
    ~TTCP_Client() override;

    // Opens the socket, registers all events and starts connecting to ServerAddressText:Port.
    // A connect that fails at once arrives as FD_CONNECT with its error, like a late failure.
    void ConnectTo();
    // Sends the bytes of text; what the socket cannot take now follows on FD_WRITE.
    void Send(const QByteArray& text);
    void CloseSocket();

    void SocketEvent(TSocket socket, int event, int error) override;

    TSocket Socket = INVALID_SOCKET;
    TInetAddr ServerSocketAddress;
    QString ServerAddressText;
    int Port = 0;
    char Buffer[BufferSize];
    int BufferLength = BufferSize;

protected:
    // The events of this client's socket, after the base has flushed pending output.
    virtual void WMASyncSelect(int event, int error) {
        Q_UNUSED(event)
        Q_UNUSED(error)
    }

private:
    void Flush();
    QByteArray FPending; // bytes accepted by Send that the socket has not taken yet
};
