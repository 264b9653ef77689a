/*
 * Keeps a strip of status bytes, one per time column, and turns them into colours and into the
 * text for a clicked column. AddColor takes the current status from the owner through OwnerStatus
 * and stores it, so a column keeps its value when the owner changes later. Reads go through At,
 * which answers Background outside the strip, while ClickText uses Run to find how long the
 * clicked status lasted.
 */
#include "history/U_StatusImage.h"

#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_ServiceToMonitor.h"

#include <algorithm>

const QColor TStatusImage::Silver(0xC0, 0xC0, 0xC0);

// A zero or negative count still gives one column, whereas Resize accepts zero.
TStatusImage::TStatusImage(int columns) {
    ++Instances;
    Guard("TStatusImage", "Create", [&] { FColumns.assign(size_t(std::max(columns, 1)), Background); });
}

uint8_t TStatusImage::At(int column) const {
    return column >= 0 && column < Width() ? FColumns[size_t(column)] : Background;
}

// Background is 4, so it and anything above it become Silver here and are not passed to
// StatusColor.
QColor TStatusImage::ColorOf(uint8_t value) { return value < 4 ? StatusColor(value) : Silver; }

QColor TStatusImage::ColorAt(int column) const { return ColorOf(At(column)); }

// The first pointer set decides, in this order; with no owner the answer is UNKNOWN.
int TStatusImage::OwnerStatus() const {
    if (View) return View->Status;
    if (Node) return Node->Status;
    if (NodeInt) return NodeInt->Status;
    if (Service) return Service->LastResult;
    return UNKNOWN;
}

bool TStatusImage::AddColor(int column) {
    bool changed = false;
    Guard("TStatusImage", "AddColor", [&] {
        if (column < 0 || column >= Width()) return;
        const int s = OwnerStatus();
        // A status outside DOWN to UNKNOWN is stored as UNKNOWN, so a painted column cannot be
        // mistaken for Background.
        const uint8_t value = uint8_t(s >= DOWN && s <= UNKNOWN ? s : UNKNOWN);
        // Compared before the overwrite, as the old value is lost afterwards. Going from
        // Background to UNKNOWN counts as a change.
        changed = FColumns[size_t(column)] != value;
        FColumns[size_t(column)] = value;
    });
    return changed;
}

void TStatusImage::Fill(uint8_t value) { std::fill(FColumns.begin(), FColumns.end(), value); }

void TStatusImage::Resize(int columns) { FColumns.resize(size_t(std::max(0, columns)), Background); }

QString TStatusImage::Hint() {
    return QStringLiteral("<NodeStatusBar>\r\n\r\nShows condition of the selected interface, node or network.\r\n\r\n"
                          "Red : no response.\r\n\r\nGreen : good reponse, within specified timeout.\r\n\r\n"
                          "For more information, click at the StatusBar");
}

void TStatusImage::ShiftLeft(int shift) {
    Guard("TStatusImage", "ToTheLeft", [&] {
        // A shift of the full width or more moves nothing and does not clear the strip.
        if (shift <= 0 || shift >= Width()) return;
        // Copying forwards suits this overlap because the target lies before the source. With
        // columns a b c d e and shift 2 the result is c d e d e, so the caller has to repaint the
        // last two.
        std::copy(FColumns.begin() + shift, FColumns.end(), FColumns.begin());
    });
}

// The range is half open, so after - from is the number of columns. For UP UP LATE LATE LATE and x
// = 3, from becomes 2 and after becomes 5.
void TStatusImage::Run(int x, int& from, int& after) const {
    const uint8_t c = At(x);
    from = x;
    while (from - 1 >= 0 && FColumns[size_t(from - 1)] == c) --from;
    after = x + 1;
    while (after < Width() && FColumns[size_t(after)] == c) ++after;
}

QString TStatusImage::ClickText(int x, TDateTime origin, int64_t intervalMs) const {
    QString heading, other, red, green, blue;
    if (Service) {
        heading = QStringLiteral("Service : ") + Service->Description();
        other = QStringLiteral("Not monitored");
        red = QStringLiteral("No response");
        green = QStringLiteral("Good response");
    } else if (NodeInt) {
        heading = QStringLiteral("Interface : ") + NodeInt->IpAddress;
        other = QStringLiteral("Not monitored");
        red = QStringLiteral("No response from at least one of its services");
        green = QStringLiteral("Good response from all services");
    } else if (Node) {
        heading = QStringLiteral("Node : ") + Node->Name();
        other = QStringLiteral("Not monitored");
        red = QStringLiteral("No response from at least one of its interfaces");
        green = QStringLiteral("Good response from all interfaces");
    } else {
        heading = QStringLiteral("Network : ") + (View ? View->Caption() : QString());
        other = QStringLiteral("No monitored nodes on this network");
        red = QStringLiteral("No response from at least one of its nodes");
        green = QStringLiteral("Good response from all nodes");
    }
    blue = QStringLiteral("Late response");
    // UNKNOWN and Background both keep this text, since the switch has no case for them.
    QString status = other;
    switch (At(x)) {
    case DOWN: status = red; break;
    case UP: status = green; break;
    case LATE: status = blue; break;
    default: break;
    }
    int from = x, after = x + 1;
    Run(x, from, after);
    return heading + QStringLiteral("\r\n\r\n") + QStringLiteral("Status : ") + status + QStringLiteral("\r\n\r\n") +
           QStringLiteral("From ") + PixelToTime(from, origin, intervalMs) + QStringLiteral(" untill ") +
           PixelToTime(after, origin, intervalMs) + QStringLiteral(" during ") + Duration(after - from, intervalMs);
}
