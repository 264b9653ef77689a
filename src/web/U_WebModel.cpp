#include "web/U_WebModel.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "history/U_LogIndex.h"
#include "history/U_Moment.h"
#include "model/U_Balloon.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Reachability.h"
#include "model/U_Root.h"
#include "model/U_Segment.h"
#include "model/U_StatusLog.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Icmp.h"
#include "monitor/U_PathCheck.h"
#include "monitor/U_Session.h"
#include "web/U_WebMetrics.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// The result can be null, and the callers test it before use.
TFormView* View(int index) { return TFormView::ClassVar().List.At(index); }

// FNV-1a over the values fed in.
struct THash {
    uint64_t H = 1469598103934665603ull;
    // Feeds all eight bytes, lowest first. The multiplication after each byte makes the result
    // depend on the order, so values must be added in the same sequence every time.
    void Add(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            H ^= (v >> (8 * i)) & 0xff;
            H *= 1099511628211ull;
        }
    }
    void Add(const QString& s) { Add(uint64_t(qHash(s))); }
    void Add(const QRect& r) {
        // Packs two coordinates into one value. The cast to uint32_t keeps a negative y from
        // widening to 64 one-bits and wiping out x: x 1 and y -1 give 0x1FFFFFFFF.
        Add(uint64_t(uint32_t(r.x())) << 32 | uint32_t(r.y()));
        Add(uint64_t(uint32_t(r.width())) << 32 | uint32_t(r.height()));
    }
    void Add(const QColor& c) { Add(uint64_t(c.rgba())); }
    void Add(const QFont& f) { Add(uint64_t(qHash(f.family())) ^ uint64_t(f.pointSize()) << 40 ^ uint64_t(f.bold()) << 60); }
};
} // namespace

namespace {
// A large array of the copy asks for huge pages: filling it then costs a few page faults, not
// one per 4 KiB (the copy of a large model is fresh memory every time, and those faults were a
// third of its time).
void PreferHugePages(const void* data, size_t bytes) {
    if (bytes < (size_t(4) << 20)) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(data) + bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // a hint; failing is fine
}
} // namespace

int TWebModelSource::NetworkCount() { return TFormView::ClassVar().List.Count(); }

namespace {
// The pages' networks now (moment null) or at a past moment.
void Fill(std::vector<TWebNetwork>& networks, int detail, const TMoment* moment) {
    const auto& views = TFormView::ClassVar().List;
    networks.clear();
    networks.reserve(size_t(views.Count()));
    for (int i = 0; i < views.Count(); ++i) {
        TFormView* v = views[i];
        TWebNetwork n;
        n.Caption = v->Caption();
        n.Status = moment ? moment->ViewStatus(v) : v->Status;
        if (i == detail) {
            for (TNode* node : v->Nodes) {
                TWebNode wn;
                wn.Name = node->Name();
                wn.Status = moment ? moment->NodeStatus(node) : node->Status;
                wn.Behind = node->BehindNode;
                for (TRootInt* ri : node->Interfaces) {
                    auto* ni = dynamic_cast<TNodeInt*>(ri);
                    if (!ni) continue;
                    TWebInterface wi;
                    wi.IpAddress = ni->IpAddress;
                    wi.Status = moment ? moment->InterfaceStatus(ni) : ni->Status;
                    for (TServiceToMonitor* s : ni->ServicesToMonitor) {
                        if (!moment) {
                            wi.Services.push_back({s->Description(), s->LastResult, DateTimeToStr(s->StatusSince)});
                            continue;
                        }
                        const auto since = moment->Since.constFind(s);
                        wi.Services.push_back({s->Description(), moment->ServiceStatus(s),
                                               since == moment->Since.constEnd() ? QString() : DateTimeToStr(*since)});
                    }
                    wn.Interfaces.push_back(std::move(wi));
                }
                n.Nodes.push_back(std::move(wn));
            }
        }
        networks.push_back(std::move(n));
    }
}

} // namespace

void TWebModelSource::FillNetworks(std::vector<TWebNetwork>& networks, int detail) { Fill(networks, detail, nullptr); }

void TWebModelSource::FillNetworksAt(std::vector<TWebNetwork>& networks, int detail, double at) {
    const TMoment moment = MomentAt(Index, at);
    Fill(networks, detail, &moment);
}

void TWebModelSource::RenderAt(int index, QPainter& painter, double at) {
    TFormView* v = View(index);
    if (!v) return;
    const TMomentPaint paint = MomentPaintOf(MomentAt(Index, at));
    v->SaveToCanvas(&painter, 1, 1, &paint);
}

int TWebModelSource::RefreshSeconds() {
    // The interval is in milliseconds and the division drops the fraction: 1500 gives 1.
    // FillMetrics divides by 1000.0 and keeps it.
    if (Sequence && Sequence->MasterTimer) return Sequence->MasterTimer->interval() / 1000;
    return 60;
}

QSize TWebModelSource::PageSize(int index) {
    TFormView* v = View(index);
    return v ? QSize(v->PageWidth, v->PageHeight) : QSize();
}

// Without a page at this index the painter is left untouched.
void TWebModelSource::Render(int index, QPainter& painter) {
    if (TFormView* v = View(index)) v->SaveToCanvas(&painter, 1, 1);
}

uint64_t TWebModelSource::Signature(int index) {
    TFormView* v = View(index);
    if (!v) return 0;
    // Everything the page picture is drawn from is kept by the view and its objects: their
    // places, texts, fonts, colours and pictures.
    THash h;
    // The model's own picture revision, and the objects' values for what it may not count.
    h.Add(ModelRevision);
    h.Add(uint64_t(v->PageWidth) << 32 | uint32_t(v->PageHeight));
    h.Add(uint64_t(uint32_t(v->HorzPosition())) << 32 | uint32_t(v->VertPosition()));
    h.Add(v->Caption());
    for (const TNode* n : v->Nodes) {
        h.Add(n->PictureRect());
        h.Add(uint64_t(n->PictureSource().cacheKey()));
        h.Add(n->BehindNode);
    }
    for (const TSegment* s : v->Segments) h.Add(s->Place());
    for (const TComments* m : v->Memos) {
        h.Add(m->Place());
        h.Add(m->Text());
    }
    const auto legs = [&](const TRootItem* item) {
        for (const TRootInt* i : item->Interfaces)
            if (const TConnection* c = i->Connection; c && !c->Interfaces.empty() && c->Interfaces.front() == i) {
                h.Add(c->HorzRect);
                h.Add(c->VertRect);
            }
    };
    for (const TNode* n : v->Nodes) legs(n);
    for (const TSegment* s : v->Segments) legs(s);
    for (const TBalloon* b : v->Labels()) {
        h.Add(b->text());
        h.Add(QRect(b->pos(), QSize())); // the picture draws a label from its place alone
        h.Add(b->font());
        h.Add(b->FontColor());
    }
    return h.H;
}

bool TWebModelSource::FillMetrics(TMetricsData& d, int64_t budgetNs) {
    QElapsedTimer clock;
    clock.start();
    const auto& views = TFormView::ClassVar().List;
    const auto& nodes = TNode::ClassVar().List;
    const auto& services = TServiceToMonitor::ClassVar().List;
    TMetricsWalk& w = d.Walk;
    const uint64_t stamps[3] = {views.Changes, nodes.Changes, services.Changes};
    const bool moved = !std::equal(std::begin(stamps), std::end(stamps), std::begin(w.Stamps));
    if (!w.Started || moved) {
        // Objects came or went since the last slice: the indices held mean other objects now.
        if (w.Started) ++w.Restarts;
        w.Started = true;
        // The marks follow a status change at the next turn of the event loop: a copy that
        // starts before that turn takes them as they will be.
        if (Reachability()->RefreshPending()) Reachability()->RefreshMarks();
        w.NextNode = w.NextService = 0;
        w.Descriptions.clear();
        w.NodeIndex.Clear();
        w.NodeIndexMade = false;
        w.LastNode = -1;
        w.NetworkIndex.Clear();
        d.Nodes.clear();
        d.Services.clear();
        d.Networks.clear();
        d.NodeLabels.Clear();
        d.ServiceLabels.Clear();
        for (TFormView* v : views) {
            w.NetworkIndex.Insert(v, int(d.Networks.size()));
            d.Networks.push_back({v->Caption(), v->Status});
        }
        d.Nodes.reserve(size_t(nodes.Count()));
        d.Services.reserve(size_t(services.Count()));
        d.NodeLabels.Ends.reserve(size_t(nodes.Count()));
        d.NodeLabels.Text.reserve(size_t(nodes.Count()) * 40);
        d.ServiceLabels.Ends.reserve(size_t(services.Count()));
        d.ServiceLabels.Text.reserve(size_t(services.Count()) * 100);
        PreferHugePages(d.Nodes.data(), d.Nodes.capacity() * sizeof(TMetricsNode));
        PreferHugePages(d.Services.data(), d.Services.capacity() * sizeof(TMetricsService));
        PreferHugePages(d.NodeLabels.Text.data(), d.NodeLabels.Text.capacity());
        PreferHugePages(d.ServiceLabels.Text.data(), d.ServiceLabels.Text.capacity());
    }
    // A model that keeps changing under the copy is copied in one go after a few attempts.
    const bool bounded = w.Restarts < 3;
    const auto over = [&](int done) { return bounded && (done & 63) == 63 && clock.nsecsElapsed() > budgetNs; };
    const auto leave = [&] {
        std::copy(std::begin(stamps), std::end(stamps), std::begin(w.Stamps));
        return false;
    };

    int done = 0;
    // The label sets are escaped here, where the names are read anyway: the copy holds no string
    // of the model's, and the worker that frees it touches no memory of the GUI thread's.
    // Nodes of one network follow each other: the network's label is escaped once.
    const TFormView* lastView = nullptr;
    bool haveView = false;
    int networkIndex = -1;
    std::string networkLabel;
    for (; w.NextNode < nodes.Count(); ++w.NextNode, ++done) {
        if (over(done)) return leave();
        const TNode* node = nodes[w.NextNode];
        if (!haveView || node->View != lastView) {
            haveView = true;
            lastView = node->View;
            networkIndex = w.NetworkIndex.Find(lastView);
            networkLabel.clear();
            WebMetrics::AppendLabel(networkLabel, "network",
                                    networkIndex >= 0 ? d.Networks[size_t(networkIndex)].Network
                                    : lastView        ? lastView->Caption()
                                                      : QString(),
                                    true);
        }
        d.NodeLabels.Text += networkLabel;
        WebMetrics::AppendLabel(d.NodeLabels.Text, "node", node->Name());
        d.NodeLabels.Ends.push_back(d.NodeLabels.Text.size());
        TMetricsNode n;
        n.Status = node->Status;
        n.Behind = node->BehindNode;
        n.NetworkIndex = networkIndex;
        d.Nodes.push_back(std::move(n));
    }
    // Services of one interface follow each other in the registry: their node's labels are the
    // copy's, looked up once.
    const TNode* lastNode = nullptr;
    bool haveNode = false;
    std::string nodeLabel;
    int nodeIndex = -1;
    const void* lastEntry = nullptr;
    const std::string* description = nullptr;
    std::string& labels = d.ServiceLabels.Text;
    const TNodeInt* lastInterface = nullptr;
    bool haveInterface = false;
    std::string interfaceLabel;
    for (; w.NextService < services.Count(); ++w.NextService, ++done) {
        if (over(done)) return leave();
        const TServiceToMonitor* s = services[w.NextService];
        const TNodeInt* ni = s->NodeInt;
        const TNode* node = ni ? ni->Node() : nullptr;
        if (!haveNode || node != lastNode) {
            haveNode = true;
            lastNode = node;
            // The registry's nodes are the copy's, in its order, until the walk restarts.
            const int guess = w.LastNode + 1;
            if (node && guess < int(d.Nodes.size()) && nodes[guess] == node) {
                nodeIndex = guess;
            } else {
                if (!w.NodeIndexMade) {
                    w.NodeIndexMade = true;
                    w.NodeIndex.Reserve(d.Nodes.size());
                    for (size_t i = 0; i < d.Nodes.size(); ++i) w.NodeIndex.Insert(nodes[int(i)], int(i));
                }
                nodeIndex = w.NodeIndex.Find(node);
            }
            if (nodeIndex >= 0) w.LastNode = nodeIndex;
            nodeLabel.clear();
            if (nodeIndex >= 0) {
                nodeLabel = d.NodeLabels[size_t(nodeIndex)];
            } else {
                // A node outside the registry's: its names as they are.
                WebMetrics::AppendLabel(nodeLabel, "network", node && node->View ? node->View->Caption() : QString(), true);
                WebMetrics::AppendLabel(nodeLabel, "node", node ? node->Name() : QString());
            }
        }
        labels += nodeLabel;
        // The services of one interface share its address and DNS name: escaped once.
        if (!haveInterface || ni != lastInterface) {
            haveInterface = true;
            lastInterface = ni;
            interfaceLabel.clear();
            if (ni) {
                const QString address = ni->IpAddress.trimmed();
                WebMetrics::AppendLabel(interfaceLabel, "address", address.isEmpty() ? QStringLiteral("no ip address") : address);
                WebMetrics::AppendLabel(interfaceLabel, "dns_name", ni->DnsName);
            } else {
                interfaceLabel = ",address=\"\",dns_name=\"\"";
            }
        }
        labels += interfaceLabel;
        if (s->Service != lastEntry || !description) {
            lastEntry = s->Service;
            auto known = w.Descriptions.find(s->Service);
            if (known == w.Descriptions.end()) {
                std::string label;
                WebMetrics::AppendLabel(label, "service", s->Description());
                known = w.Descriptions.emplace(s->Service, std::move(label)).first;
            }
            description = &known->second;
        }
        labels += *description;
        d.ServiceLabels.Ends.push_back(labels.size());
        d.Services.emplace_back();
        TMetricsService& m = d.Services.back();
        m.Status = s->LastResult;
        m.Confirmed = s->Status;
        m.AlarmHeld = s->AlarmHeld;
        m.AlarmDropped = s->AlarmDropped;
        m.NodeIndex = nodeIndex;
        m.LastTurnaround = s->LastTurnaround;
        m.ReplyCount = s->ReplyCount;
        m.MinTurnaround = s->MinTurnaround;
        m.MaxTurnaround = s->MaxTurnaround;
        m.SumTurnaround = s->SumTurnaround;
        m.Sent = s->SentTotal;
        m.Replies = s->RepliesTotal;
        m.Timeouts = s->TimeoutsTotal;
    }

    // The roll-ups of the copy come from the statuses it holds, copied over several turns of
    // the event loop, so a scrape's node and network statuses always agree with its services;
    // the writer makes them, off this thread.
    d.RollUp = true;
    d.PathProbesSent = PathCheck()->ProbesSent;
    d.PathProbeTimeouts = PathCheck()->ProbesTimedOut;
    d.AlarmsSuppressed = PathCheck()->AlarmsSuppressed;
    d.AlarmsHeld = uint64_t(PathCheck()->HeldCount());

    d.Version = App ? App->AppVersion : QString();
    d.IntervalSeconds = Sequence && Sequence->MasterTimer ? Sequence->MasterTimer->interval() / 1000.0 : 60.0;
    d.SessionStart = Session && Session->StartTime > 0 ? ToQDateTime(Session->StartTime).toMSecsSinceEpoch() / 1000.0 : 0;
    const TIcmpSocket::TKind kind = FormIcmp ? FormIcmp->Kind() : TIcmpSocket::None;
    d.IcmpSocket = kind == TIcmpSocket::Raw ? QStringLiteral("raw")
                   : kind == TIcmpSocket::Datagram ? QStringLiteral("datagram")
                                                   : QStringLiteral("none");
    d.LogRecords = StatusLog ? StatusLog->RecordCount() : 0;
    return true;
}

// Created on the first call and kept until the program ends; callers must not delete it.
TWebModelSource* WebModelSource() {
    static TWebModelSource source;
    return &source;
}
