#pragma once
// The pages of the web status service, built from a snapshot of the model that the GUI thread
// takes when the request arrives, so the workers never touch the live model.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

class QPainter;
struct TMetricsData;

struct TWebService {
    QString Description;
    int LastResult = 3;
    QString StatusSince; // the date-time text of the last status change
};

struct TWebInterface {
    QString IpAddress;
    int Status = 3;
    std::vector<TWebService> Services;
};

struct TWebNode {
    QString Name;
    int Status = 3;
    QString Behind; // the failed node it is unreachable behind; empty: none
    std::vector<TWebInterface> Interfaces;
};

struct TWebNetwork {
    QString Caption;
    int Status = 3;
    std::vector<TWebNode> Nodes; // filled only for the network a text page shows
};

struct TWebPageData {
    QString Page;
    QString Mode;
    int Index = 0;
    QString Product;     // product name, blank, version
    int RefreshSeconds = 60;
    QString Now;         // the date-time text of the request
    std::vector<TWebNetwork> Networks;
    // A past moment: its link parameter (every link of the page keeps it), the mark and its hint.
    // Empty: the live page.
    QString At;
    QString Mark;
    QString MarkHint;
};

// What the pages need of the model. The GUI thread calls it; nothing else may.
class TWebSource {
public:
    virtual ~TWebSource() = default;
    virtual int NetworkCount() = 0;
    // Captions and statuses of every network; nodes, interfaces and services of network detail
    // (-1: none).
    virtual void FillNetworks(std::vector<TWebNetwork>& networks, int detail) = 0;
    // The monitoring interval in whole seconds.
    virtual int RefreshSeconds() = 0;
    virtual QSize PageSize(int index) = 0;
    // Paints the whole page of network index at scale 1 onto painter.
    virtual void Render(int index, QPainter& painter) = 0;
    // Changes whenever what Render paints may have changed (positions, texts, colours).
    virtual uint64_t Signature(int index) = 0;
    // Copies what the metrics page shows into data, as much as fits in budgetNs; true once all
    // is in. Called again with the same data until then, one call per turn of the event loop.
    // Without a model of its own a source gives its networks only.
    virtual bool FillMetrics(TMetricsData& data, int64_t budgetNs);
    // The same networks and page picture at a past moment from the log. A source that keeps no
    // history knows no status then: everything UNKNOWN.
    virtual void FillNetworksAt(std::vector<TWebNetwork>& networks, int detail, double at);
    virtual void RenderAt(int index, QPainter& painter, double at);
};

namespace WebPages {
QString HtmlEscape(const QString& text);
QString Colour(int status);
QByteArray TextHeader();
QByteArray JpegHeader();
// The whole response of a request that gets no page: 401 (with the login challenge), 404 or 405.
QByteArray StatusResponse(int status);
// "<html><title> Nyvora </title>" + page + "</html>" for the text pages.
QByteArray Contents(const TWebPageData& data);
QString CreatePage(const TWebPageData& data);
// Header, length line, blank line, body.
QByteArray Response(const QByteArray& header, const QByteArray& body);
} // namespace WebPages
