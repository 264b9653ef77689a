#pragma once
// A segment: a LAN, drawn as a horizontal silver bar with its name below it. Nodes connect to it
// through segment interfaces. The fields of the discovery sweep live here; the sweep itself
// (StartDiscover, StopDiscover, SendIcmpRequest, ReceivedIcmpReply, CallBack) is added by the
// discovery code.
#include "model/U_Root.h"

#include <QColor>
#include <QStringList>
#include <cstdint>

class QTimer;
struct TRevCallBack;

class TSegment : public TRootItem {
public:
    TSegment(int left, int top, int width, int height, TFormView* view, const QString& name, bool quiet);

    QString NetworkAddress;
    QString Netmask;
    uint32_t Next = 0;      // discovery: the address last probed, host byte order
    QStringList Discovered; // discovery results; not stored in the model file
    QTimer* DiscoverTimer = nullptr; // 100 ms, disabled; paces the sweep
    int Count = 0;
    int Range = 0;

    static TClassVar<TSegment>& ClassVar();
    static TSegment* GetSelected() { return ClassVar().Selected; }
    static void SetSelected(TSegment* s) { ClassVar().Selected = s; }
    const TRootListBase& ClassList() const override { return ClassVar().List; }
    const char* ClassName() const override { return "TSegment"; }

    // The bar's colour.
    static QColor BarColor() { return QColor(192, 192, 192); }
    static QString HintText();

    // Discovery (U_SegmentDiscover.cpp).
    void StartDiscover();
    void StopDiscover();
    void SendIcmpRequest();
    void ReceivedIcmpReply(const QString& address);
    // A sweep's request could not be sent (no route, ...): said once per sweep in the Alarms panel.
    void DiscoverFailed(const QString& address, int error);
    void CallBack(int index, const QString& name);
    // The Properties window's "Clear": cancels the outstanding reverse look-ups, empties Discovered.
    void ClearDiscovered();
    bool Discovering() const;
    // This segment's CallBack as the reverse look-up window compares it in Stop.
    TRevCallBack DnsCallBack();

    void Select(bool quiet) override;
    void SelectDestroy(bool quiet) override;
    void ShowPopUp(int x, int y) override;
    void Draww() override;

protected:
    void DoDestroy(bool quiet) override;
    void Unregister() override;

private:
    void StopLookUps();
    bool FDiscoverConnected = false;
    bool FSweepFailureSaid = false;
};
