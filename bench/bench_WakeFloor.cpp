// The least CPU a monitor that sends each probe at its own moment can spend on this machine: a
// thread that sleeps until the next moment (ppoll with a timeout, as the ICMP worker does) and
// then (a) does nothing or (b) sends one echo request on a raw ICMP socket to 127.0.0.1 and reads
// its reply. bench_WakeFloor [wake-ups] [spacing ms] (default 600 at 53 ms, the step of 1,022
// services at a 60 s interval). Prints the thread's CPU per wake-up, median of three rounds, and
// what 1,022 such wake-ups a minute cost, to set beside bench/idle_cpu.sh's figures. Needs a raw
// socket (root); run it in a network namespace of its own with only loopback up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
int64_t Ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// One round of wake-ups; returns the thread's CPU nanoseconds per wake-up.
double Round(int wakes, int64_t spacingNs, int socket) {
    const int64_t start = Ns(CLOCK_MONOTONIC);
    const int64_t cpu = Ns(CLOCK_THREAD_CPUTIME_ID);
    const sockaddr_in to{AF_INET, 0, {inet_addr("127.0.0.1")}, {}};
    uint8_t request[8 + 32];
    uint8_t reply[2048];
    for (int i = 0; i < wakes; ++i) {
        const int64_t wait = std::max<int64_t>(0, start + (i + 1) * spacingNs - Ns(CLOCK_MONOTONIC));
        const timespec timeout{time_t(wait / 1'000'000'000), long(wait % 1'000'000'000)};
        pollfd fd{socket, POLLIN, 0};
        ::ppoll(&fd, socket >= 0 ? 1 : 0, &timeout, nullptr);
        if (socket < 0) continue;
        std::memset(request, 'a', sizeof request);
        request[0] = 8, request[1] = 0, request[2] = request[3] = 0;
        request[4] = 0x7e, request[5] = 0x7e, request[6] = uint8_t(i), request[7] = uint8_t(i >> 8);
        uint32_t sum = 0;
        for (size_t k = 0; k < sizeof request; k += 2) sum += uint32_t(request[k] | (request[k + 1] << 8));
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        request[2] = uint8_t(~sum), request[3] = uint8_t(~sum >> 8);
        ::sendto(socket, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        while (::recv(socket, reply, sizeof reply, MSG_DONTWAIT) > 0) {}
    }
    return double(Ns(CLOCK_THREAD_CPUTIME_ID) - cpu) / wakes;
}
} // namespace

int main(int argc, char** argv) {
    const int wakes = argc > 1 ? std::atoi(argv[1]) : 600;
    const int64_t spacingNs = int64_t(argc > 2 ? std::atoi(argv[2]) : 53) * 1'000'000;
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (raw < 0) {
        std::perror("raw ICMP socket");
        return 1;
    }
    std::printf("%d wake-ups %lld ms apart, 3 rounds each (load average ", wakes, static_cast<long long>(spacingNs / 1'000'000));
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        float a = 0, b = 0, c = 0;
        if (std::fscanf(f, "%f %f %f", &a, &b, &c) == 3) std::printf("%.2f %.2f %.2f", a, b, c);
        std::fclose(f);
    }
    std::printf(")\n");
    std::fflush(stdout);
    for (const bool echo : {false, true}) {
        std::vector<double> rounds;
        for (int r = 0; r < 3; ++r) rounds.push_back(Round(wakes, spacingNs, echo ? raw : -1));
        std::sort(rounds.begin(), rounds.end());
        const double us = rounds[1] / 1000;
        std::printf("  %-34s %7.1f us CPU per wake-up, %.3f CPU-seconds a minute for 1,022\n",
                    echo ? "wake-up, echo request and reply:" : "wake-up alone:", us, us * 1022 / 1e6);
        std::fflush(stdout);
    }
    ::close(raw);
    return 0;
}
