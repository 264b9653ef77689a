#pragma once
// Interfaces: the small squares at the ends of a connection. TRootInt ties a connection to a node
// or a segment; TRootNodeInt adds the monitoring settings that node interfaces and the default
// interface share. Each is drawn as a 4 x 4 square.
#include "model/U_NodeSettings.h"
#include "model/U_Root.h"

#include <QPoint>
#include <QRect>

class TConnection;
class TService;

class TRootInt : public TRoot {
public:
    // Registers nothing itself: the concrete class does. Appends the interface to the item's and
    // the connection's Interfaces.
    TRootInt(TFormView* view, TRootItem* item, TConnection* connection, int x, int y);

    TConnection* Connection = nullptr; // not owned
    TRootItem* Item = nullptr;         // not owned
    int RelX = 0; // left of the square relative to the item's place
    int RelY = 0; // top of the square relative to the item's place

    // Where the square is on its view's page (its control's position once it has one).
    QPoint SquarePos() const { return FSquarePos; }
    QRect SquareRect() const { return QRect(FSquarePos, QSize(4, 4)); }
    void SetSquarePos(const QPoint& p);
    // The page scrolled by (dx, dy), which moved the square's control if it has one.
    void ScrolledBy(int dx, int dy) { FSquarePos += QPoint(dx, dy); }

    // Slot 6: follow the mouse during a drag; (x, y) is where the square goes (view
    // coordinates).
    virtual void Move(int x, int y);
    // Slot 7: place the square from RelX, RelY, pulling it back onto the item's place.
    virtual void Draww();
    const char* ClassName() const override { return "TRootInt"; }

protected:
    // Only for the default interface, which has no view, item or connection.
    TRootInt() : TRoot(nullptr) {}
    void DoDestroy(bool quiet) override;

private:
    QPoint FSquarePos;
};

class TRootNodeInt : public TRootInt {
public:
    using TRootInt::TRootInt;
    // The interface's own values (shared with interfaces of equal values until changed through
    // Edit); created by ServicesToMonitorCreate.
    TSharedSettings Settings;

    void ServicesToMonitorCreate();
    void ServicesToMonitorDestroy();
    // Whether the catalogue service is among Settings.SelectedServices.
    bool Selected(const TService* service) const;

    // Slots 8 to 10, abstract at this level.
    virtual void UpDateServicesTCP();
    virtual void UpDateServicesICMP();
    virtual void Init();
    const char* ClassName() const override { return "TRootNodeInt"; }

protected:
    TRootNodeInt() = default;
};
