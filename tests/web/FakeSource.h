/*
 * Serves page content from plain public fields that a test can change between calls. FillNetworks
 * copies the network list out, while Render and Signature both read Version, so raising it moves a
 * square in the picture and changes the signature together. Fills, DetailFills and Renders count
 * the calls, and nothing here resets them.
 */
#pragma once
// A small model for the web service tests: networks with nodes, interfaces and services, and a
// page picture whose look follows a version number.
#include "web/U_WebPages.h"

#include <QPainter>
#include <atomic>

class TFakeSource : public TWebSource {
public:
    std::vector<TWebNetwork> Networks;
    int Refresh = 60;
    QSize Size{793, 1122};
    uint64_t Version = 1;
    // When false, Signature stays 0 while Version still moves the square, so picture and signature
    // no longer change together.
    bool SignatureFollowsVersion = true;
    QColor Block = QColor(200, 0, 0);
    int Renders = 0;
    int Fills = 0;
    int DetailFills = 0;

    int NetworkCount() override { return int(Networks.size()); }
    void FillNetworks(std::vector<TWebNetwork>& out, int detail) override {
        ++Fills;
        // Counts any detail from 0 up, even one past the last network, for which no nodes are
        // copied.
        if (detail >= 0) ++DetailFills;
        out.clear();
        for (size_t i = 0; i < Networks.size(); ++i) {
            TWebNetwork n;
            n.Caption = Networks[i].Caption;
            n.Status = Networks[i].Status;
            if (int(i) == detail) n.Nodes = Networks[i].Nodes;
            out.push_back(std::move(n));
        }
    }
    int RefreshSeconds() override { return Refresh; }
    QSize PageSize(int) override { return Size; }
    void Render(int index, QPainter& p) override {
        ++Renders;
        p.fillRect(QRect(50, 40, Size.width() - 100, 1), Qt::gray);
        p.fillRect(QRect(100, 200, 400, 300), Block);
        p.drawText(QPoint(60, 70), Networks.empty() ? QString() : Networks[size_t(index)].Caption);
        // The square's left edge repeats every seven versions: version 1 gives x = 110, version 7
        // gives 100, and version 8 gives 110 again.
        p.fillRect(QRect(100 + int(Version % 7) * 10, 600, 50, 50), Qt::blue);
    }
    uint64_t Signature(int) override { return SignatureFollowsVersion ? Version : 0; }

    // The caller owns the returned object. Padded and blank addresses, a node without interfaces
    // and a caption with markup characters supply the edge cases.
    static TFakeSource* TwoNetworks() {
        auto* s = new TFakeSource;
        TWebNetwork a;
        a.Caption = QStringLiteral("Office");
        a.Status = 2;
        TWebNode n1;
        n1.Name = QStringLiteral("Server");
        n1.Status = 0;
        TWebInterface i1;
        i1.IpAddress = QStringLiteral(" 127.0.0.1 ");
        i1.Status = 0;
        i1.Services = {{QStringLiteral("Ping"), 2, QStringLiteral("22 Dec 2026 10:00:00")},
                       {QStringLiteral("HTTP"), 0, QStringLiteral("22 Dec 2026 10:05:00")}};
        TWebInterface i2;
        i2.IpAddress = QStringLiteral("  ");
        i2.Status = 3;
        i2.Services = {{QStringLiteral("Ping"), 3, QStringLiteral("22 Dec 2026")}};
        n1.Interfaces = {i1, i2};
        TWebNode n2;
        n2.Name = QStringLiteral("Printer");
        n2.Status = 1;
        a.Nodes = {n1, n2};
        TWebNetwork b;
        b.Caption = QStringLiteral("Lab <B> & \"Test\"");
        b.Status = 0;
        s->Networks = {a, b};
        return s;
    }
};
