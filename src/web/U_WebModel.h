#pragma once
// The web pages' view of the live model: the network views with their nodes, interfaces and
// monitored services, the monitoring interval, and each view's page picture. Runs on the GUI
// thread only (the server calls it there).
#include "web/U_WebPages.h"

#include <QPointer>

class TLogIndex;

class TWebModelSource : public TWebSource {
public:
    int NetworkCount() override;
    void FillNetworks(std::vector<TWebNetwork>& networks, int detail) override;
    int RefreshSeconds() override;
    QSize PageSize(int index) override;
    void Render(int index, QPainter& painter) override;
    uint64_t Signature(int index) override;
    bool FillMetrics(TMetricsData& data, int64_t budgetNs) override;
    void FillNetworksAt(std::vector<TWebNetwork>& networks, int detail, double at) override;
    void RenderAt(int index, QPainter& painter, double at) override;

    // The log's index the pages at a past moment read (none: every service UNKNOWN).
    QPointer<TLogIndex> Index;
};

// A source without an index, for the live pages and pictures.
TWebModelSource* WebModelSource();
