#pragma once
// Where the monitored services' status records go: the event log, which lives above the model
// and registers itself here while it exists. No log registered: nothing is recorded.
#include "platform/P_Clock.h"

#include <QString>
#include <cstdint>

// What a log record identifies a monitored service by (fields 3 to 7), with its shown status.
struct TLogService {
    QString Description; // "Ping", or the TCP service's name and port
    QString IpAddress;   // the interface's address text, "no ip address" while it has none
    QString DnsName;     // the interface's DNS name, empty when none
    QString NodeName;    // the name shown on the interface's node
    QString NetworkName; // the caption of the node's network view
    int Status = 3;      // UNKNOWN
};

class TStatusLog {
public:
    // Adds one record (recType 1: a status change) to the buffer.
    virtual void WriteToLog(const TLogService& service, int oldStatus, int newStatus, int recType, TDateTime at) = 0;
    // Appends the buffered records to the file.
    virtual void Sync() = 0;
    // How many records the log has written to its file in this run.
    virtual uint64_t RecordCount() const { return 0; }

protected:
    ~TStatusLog() = default;
};
extern TStatusLog* StatusLog;
