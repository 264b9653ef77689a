// Runs a fuzz target without libFuzzer: every file of the seed folder, then a fixed number of
// deterministic mutations of each seed (bit flips, truncations, splices, byte runs), so the
// target's parser meets damaged input in every ordinary test run.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// A target's own end: frees what its initialisation made (its test folder goes with it).
extern "C" void NyvoraFuzzTeardown() __attribute__((weak));
// Present in the sanitizer build: reports the leaks now, and fails the run when there are any.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<QByteArray> seeds;
    for (int i = 1; i < argc; ++i) {
        QDir dir(QString::fromLocal8Bit(argv[i]));
        const auto entries = dir.exists() ? dir.entryInfoList(QDir::Files, QDir::Name)
                                          : QFileInfoList{QFileInfo(QString::fromLocal8Bit(argv[i]))};
        for (const QFileInfo& fi : entries) {
            QFile f(fi.filePath());
            if (f.open(QIODevice::ReadOnly)) seeds.push_back(f.readAll());
        }
    }
    if (seeds.empty()) seeds.push_back(QByteArray());
    std::mt19937 rng(20261222);
    size_t runs = 0;
    for (const QByteArray& seed : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
        ++runs;
        for (int m = 0; m < 300; ++m) {
            QByteArray b = seed;
            switch (rng() % 5) {
            case 0: // flip bits
                for (int k = 0, n = 1 + int(rng() % 8); k < n && !b.isEmpty(); ++k)
                    b[int(rng() % b.size())] = char(uint8_t(b[int(rng() % b.size())]) ^ (1u << (rng() % 8)));
                break;
            case 1: // truncate
                b.truncate(b.isEmpty() ? 0 : int(rng() % b.size()));
                break;
            case 2: { // splice with another seed
                const QByteArray& o = seeds[rng() % seeds.size()];
                int cut = b.isEmpty() ? 0 : int(rng() % b.size());
                int from = o.isEmpty() ? 0 : int(rng() % o.size());
                b = b.left(cut) + o.mid(from);
                break;
            }
            case 3: { // insert a run of one byte
                int at = b.isEmpty() ? 0 : int(rng() % b.size());
                b.insert(at, QByteArray(int(1 + rng() % 4096), char(rng() % 256)));
                break;
            }
            default: // overwrite with random bytes
                for (int k = 0, n = 1 + int(rng() % 32); k < n && !b.isEmpty(); ++k)
                    b[int(rng() % b.size())] = char(rng() % 256);
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
            ++runs;
        }
    }
    std::printf("%zu inputs replayed without a crash\n", runs);
    std::fflush(stdout);
    if (NyvoraFuzzTeardown) NyvoraFuzzTeardown();
    // Targets keep their application object to the end; leaving without static destructors
    // spares Qt a teardown after its thread data is gone, so the leak check is asked for here.
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    std::_Exit(0);
}
