#pragma once
// A segment: a LAN, drawn as a horizontal silver bar with its name below it. Nodes connect to it
// through segment interfaces. The fields of the discovery sweep live here; the sweep itself
// (StartDiscover, StopDiscover, SendIcmpRequest, ReceivedIcmpReply, CallBack) is added by the
// discovery code.
#include "model/U_Root.h"
#include "model/U_Shape.h"
#include "platform/P_Drag.h"

#include <QStringList>
#include <cstdint>

class QTimer;
class TSegmentShape;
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

    // The bar's control; none while the segment's view has not been shown.
    TSegmentShape* Bar() const;
    // Makes the bar's control if there is none yet.
    void MakeBar();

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

class TSegmentShape : public TShape, public TDragClient {
public:
    TSegmentShape(TFormView* view, TSegment* segment);
    TSegment* mother = nullptr;

    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void EndDrag(QWidget* target, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
