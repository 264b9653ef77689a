#pragma once
// Version 1.3 kept the monitoring settings per node; from 1.4 on every interface has its own.
// One record per node of a 1.3 file carries them from [Nodes] to [NodeInterfaces].
#include <QString>

class TConv13To14 {
public:
    int NodeNumber = 0;
    bool UsesDefaults = true;
    bool Monitor = true;
    int Timeout = 0;
    int IcmpDataSize = 0;
    int Retries = 0;
    bool BeepSpeaker = false;
    bool RestoreWindow = false;
    bool SendMail = false;
    bool AddToWindow = false;
    QString FromAddress;
    QString SmtpClientAddress;
    QString SmtpServerAddress;
};
