/*
 * Turns the program's global model state into lists of strings. Model() starts with the default
 * settings and then walks the list each model class keeps of its objects, while Catalogue() does
 * the same for the services. References between objects are written as positions in those lists
 * and not as addresses, so two loads of the same model can give equal text. Lines follow list
 * order, so a changed order shows up as a difference too. App and its default interface must exist
 * before Model() is called, and the code only reads the model.
 */
#pragma once
// One line of text per model object with every field the model file stores, so tests compare a
// whole model at once and a difference names the object and field.
#include "core/U_App.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"
#include "model/U_Services.h"

#include <QStringList>

namespace ModelDump {
inline QString B(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
inline QString N(int n) { return QString::number(n); }
// The entries a and b become [a|b], and an empty list becomes [].
inline QString L(const QStringList& l) { return QLatin1Char('[') + l.join(QLatin1Char('|')) + QLatin1Char(']'); }
// An object without a label gives "-", which keeps it apart from a label with the offsets 0,0.
inline QString Offsets(const TBalloon* b) { return b ? N(b->OffsetX) + QLatin1Char(',') + N(b->OffsetY) : QStringLiteral("-"); }
// A widget at 10,20 that is 32 wide and 48 high gives "10,20 32x48".
inline QString Geometry(const QWidget* c) {
    return N(c->x()) + QLatin1Char(',') + N(c->y()) + QLatin1Char(' ') + N(c->width()) + QLatin1Char('x') + N(c->height());
}
// The descriptions keep the order of the selection, so the same services selected in another order
// give a different text.
inline QString Services(const TSelectedServicesList& list) {
    QStringList out;
    for (const TService* s : list) out << s->Description();
    return L(out);
}
// Shared by the default line and the node interface lines, so a setting added here is compared in
// both.
inline QString Settings(const TSettings& s) {
    return QStringLiteral("t=") + N(s.Ping.Timeout) + QStringLiteral(" size=") + N(s.Ping.IcmpDataSize) +
           QStringLiteral(" r=") + N(s.Alarm.Retries) + QStringLiteral(" beep=") + B(s.Alarm.BeepSpeaker) +
           QStringLiteral(" restore=") + B(s.Alarm.RestoreWindow) + QStringLiteral(" mail=") + B(s.Alarm.SendMail) +
           QStringLiteral(" add=") + B(s.Alarm.AddToWindow) + QStringLiteral(" report=") + B(s.Report.IncludeInReport) +
           QStringLiteral(" from=") + s.Mail.FromAddress + QStringLiteral(" client=") + s.Mail.SmtpClientAddress +
           QStringLiteral(" server=") + s.Mail.SmtpServerAddress + QStringLiteral(" sel=") + Services(s.SelectedServices) +
           QStringLiteral(" to=") + L(s.Mail.ToAddresses) + QStringLiteral(" text=") + L(s.Mail.Contents);
}
// T follows from the pointer's declared type and decides which class's list is searched. A caller
// holding a base pointer must therefore cast it first, as Model() does with Item.
template <class T> int No(const T* o) { return T::ClassVar().List.IndexOf(o); }

inline QStringList Catalogue() {
    QStringList out;
    for (const TService* s : *ServicesList) {
        QString line = s->Description();
        // Services that are neither TCP nor UDP keep their bare description. The others get the
        // protocol in front and the client program and commands behind; what is not a TServiceTcp
        // here is written as udp.
        if (auto* t = dynamic_cast<const TServiceTcpUdp*>(s))
            line = QLatin1String(dynamic_cast<const TServiceTcp*>(s) ? "tcp " : "udp ") + line + QLatin1Char(' ') +
                   t->ClientProgram + QLatin1Char(' ') + L(t->Commands);
        out << line;
    }
    return out;
}

inline QStringList Model() {
    QStringList out;
    out << QStringLiteral("default ") + Settings(*App->DefaultInterface->Settings);
    for (const TFormView* v : TFormView::ClassVar().List)
        out << QStringLiteral("view ") + v->Caption() + QLatin1Char(' ') + N(v->PaperSize) + QLatin1Char(' ') + N(v->Orientation);
    // Position and size are not read from the node but from the widget that Views::Control returns
    // for it, so the views must hold their controls when this runs.
    for (const TNode* n : TNode::ClassVar().List)
        out << QStringLiteral("node ") + n->Name() + QLatin1Char(' ') + Geometry(Views::Control(n)) + QStringLiteral(" v") +
                   N(No(n->View)) + QStringLiteral(" label=") + Offsets(n->Balloon) + QStringLiteral(" icon=") + n->IconFile +
                   QStringLiteral(" memo=") + L(n->Memo);
    for (const TSegment* s : TSegment::ClassVar().List)
        out << QStringLiteral("segment ") + s->Name() + QLatin1Char(' ') + s->NetworkAddress + QLatin1Char('/') + s->Netmask +
                   QLatin1Char(' ') + Geometry(Views::Control(s)) + QStringLiteral(" v") + N(No(s->View)) + QStringLiteral(" label=") +
                   Offsets(s->Balloon);
    for (const TConnection* c : TConnection::ClassVar().List) {
        QStringList ends;
        // Writes the ends in the connection's own order, for example "ni3,si0". The prefix is
        // needed because node and segment interfaces are numbered in separate lists.
        for (const TRootInt* i : c->Interfaces) {
            if (auto* ni = dynamic_cast<const TNodeInt*>(i))
                ends << QStringLiteral("ni") + N(No(ni));
            else if (auto* si = dynamic_cast<const TSegmentInt*>(i))
                ends << QStringLiteral("si") + N(No(si));
        }
        out << QStringLiteral("connection v") + N(No(c->View)) + QStringLiteral(" id=") + c->ConnectionId + QStringLiteral(" label=") +
                   Offsets(c->Balloon) + QStringLiteral(" ends=") + ends.join(QLatin1Char(','));
    }
    // The cast relies on the Item of a node interface being a node. def is 1 only when
    // SettingsSource is the default interface object itself; an interface with equal values from
    // another source gives 0. The settings are written out in both cases.
    for (const TNodeInt* i : TNodeInt::ClassVar().List)
        out << QStringLiteral("ni node") + N(No(static_cast<const TNode*>(i->Item))) + QStringLiteral(" c") + N(No(i->Connection)) +
                   QLatin1Char(' ') + N(i->RelX) + QLatin1Char(',') + N(i->RelY) + QStringLiteral(" v") + N(No(i->View)) +
                   QStringLiteral(" label=") + Offsets(i->Balloon) + QStringLiteral(" type=") + i->InterfaceType +
                   QStringLiteral(" name=") + i->InterfaceName + QStringLiteral(" dns=") + i->DnsName + QStringLiteral(" ip=") +
                   i->IpAddress + QStringLiteral(" eth=") + i->EthAddress + QStringLiteral(" def=") +
                   B(i->SettingsSource == App->DefaultInterface) + QStringLiteral(" mon=") + B(i->Monitor) + QLatin1Char(' ') +
                   Settings(*i->Settings);
    for (const TSegmentInt* i : TSegmentInt::ClassVar().List)
        out << QStringLiteral("si seg") + N(No(static_cast<const TSegment*>(i->Item))) + QStringLiteral(" c") + N(No(i->Connection)) +
                   QLatin1Char(' ') + N(i->RelX) + QLatin1Char(',') + N(i->RelY) + QStringLiteral(" v") + N(No(i->View));
    // The text is cut at its line breaks, so two lines "a" and "b" appear as [a|b] and the comment
    // still takes up one line of the dump.
    for (const TComments* m : TComments::ClassVar().List)
        out << QStringLiteral("memo ") + Geometry(Views::Control(m)) + QStringLiteral(" v") + N(No(m->View)) + QStringLiteral(" text=") +
                   L(m->Text().isEmpty() ? QStringList() : m->Text().split(QLatin1Char('\n')));
    return out;
}
} // namespace ModelDump
