#pragma once
// The segment interface: the square where a connection meets a segment bar.
#include "model/U_RootInt.h"

class TSegment;

class TSegmentInt : public TRootInt {
public:
    // (x, y) relative to the bar's top-left corner.
    TSegmentInt(TSegment* segment, TConnection* connection, int x, int y, TFormView* view);

    static TClassVar<TSegmentInt>& ClassVar();
    static TSegmentInt* GetSelected() { return ClassVar().Selected; }
    static void SetSelected(TSegmentInt* s) { ClassVar().Selected = s; }
    const TRootListBase& ClassList() const override { return ClassVar().List; }
    const char* ClassName() const override { return "TSegmentInt"; }

    TSegment* Segment() const;

    void Select(bool quiet) override;
    void SelectDestroy(bool quiet) override;
    void ShowPopUp(int x, int y) override;
    void Move(int x, int y) override;
    void Draww() override;

protected:
    void DoDestroy(bool quiet) override;
    void Unregister() override;
};
