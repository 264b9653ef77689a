// Reply parsing and matching on arbitrary datagrams. The first byte chooses the socket kind
// (bit 0: with IP header) and the registry sizes; the rest is the datagram, copied to a buffer
// of exactly its size so that a read past its end is caught by the sanitizers.
#include "monitor/U_Icmp.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static int argc = 1;
    static char name[] = "fuzz_IcmpReply";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv); // kept to the end of the process
    static TFormIcmp* icmp = new TFormIcmp;
    static QStringList addresses = {"127.0.0.1", "127.0.0.2", "10.0.0.1", "127.000.000.001"};

    const bool ipHeader = data[0] & 1;
    const int services = (data[0] >> 1) & 7;
    const int segments = (data[0] >> 4) & 3;
    int serviceCalls = 0, segmentCalls = 0;
    icmp->MonitoredCount = [&] { return services; };
    icmp->MonitoredPending = nullptr; // every request counts as waiting
    icmp->MonitoredAddress = [&](int i) {
        if (i < 0 || i >= services) std::abort();
        return addresses[i % addresses.size()];
    };
    icmp->MonitoredReply = [&](int i, double) {
        if (i < 0 || i >= services) std::abort();
        ++serviceCalls;
    };
    icmp->SetDiscoveryHandler([&] { return segments; },
                              [&](int i, const QString& a) {
                                  if (i < 0 || i >= segments || a.isEmpty()) std::abort();
                                  ++segmentCalls;
                              });

    std::vector<uint8_t> datagram(data + 1, data + size);
    uint8_t* exact = datagram.empty() ? nullptr : static_cast<uint8_t*>(std::malloc(datagram.size()));
    if (exact) std::memcpy(exact, datagram.data(), datagram.size());
    TIcmpReply reply;
    if (ParseIcmpDatagram(exact, int(datagram.size()), ipHeader, reply)) {
        if (!ipHeader) reply.Source = 0x0100007F; // what recvfrom gives: 127.0.0.1
        icmp->MatchReply(reply);
        if (reply.Type != 0 && serviceCalls + segmentCalls != 0) std::abort();
        if (serviceCalls + segmentCalls > 1) std::abort();
    } else if (datagram.size() >= (ipHeader ? 60u + 8u : 8u) && (!ipHeader || (exact[0] & 0x0F) >= 5)) {
        std::abort(); // long enough for any valid header length: must parse
    }
    std::free(exact);
    return 0;
}
