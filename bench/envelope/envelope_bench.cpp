// Envelope benchmark: EncryptUtils encrypt + decrypt (AES-128-CBC, base64,
// strict decoding and UTF-8 checks) of 1 KiB and 64 KiB JSON bodies, against
// raw OpenSSL AES-128-CBC encrypt + decrypt of the same bytes. Prints each
// envelope time as a ratio to the raw time.
//
// usage: envelope_bench [Google Benchmark flags]

#include "utils/encrypt_utils.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

const QString kKey = EncryptUtils::creatEncryptKey(QStringLiteral("1700000000123456"));

// A JSON body of about `bytes` bytes of UTF-8, with some non-ASCII text.
QString jsonBody(int bytes)
{
    QString filler;
    while (filler.toUtf8().size() < bytes - 40)
        filler += QStringLiteral("节点-node-");
    return QStringLiteral(R"({"lines":")") + filler + QStringLiteral(R"(","n":1})");
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

QByteArray rawAes(const QByteArray &input, const QByteArray &key, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k, encrypt ? 1 : 0);
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(input.constData()),
                     static_cast<int>(input.size()));
    EVP_CipherFinal_ex(ctx.get(), o + n, &tail);
    out.truncate(n + tail);
    return out;
}

void envelope(benchmark::State &state)
{
    const QString plain = jsonBody(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::optional<QString> cipher = EncryptUtils::tryEncryptData(plain, kKey);
        std::optional<QString> back = EncryptUtils::tryDecryptData(*cipher, kKey);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(state.iterations() * plain.toUtf8().size());
}

void rawAesCbc(benchmark::State &state)
{
    const QByteArray plain = jsonBody(static_cast<int>(state.range(0))).toUtf8();
    const QByteArray key = kKey.toUtf8();
    for (auto _ : state) {
        QByteArray cipher = rawAes(plain, key, true);
        QByteArray back = rawAes(cipher, key, false);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}

BENCHMARK(envelope)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(rawAesCbc)->Arg(1024)->Arg(64 * 1024);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanos[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanos;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *size : {"1024", "65536"}) {
        auto env = reporter.nanos.find(std::string("envelope/") + size);
        auto raw = reporter.nanos.find(std::string("rawAesCbc/") + size);
        if (env != reporter.nanos.end() && raw != reporter.nanos.end() && raw->second > 0)
            std::printf("envelope / raw AES-128-CBC, %s bytes: %.2f\n", size, env->second / raw->second);
    }
    benchmark::Shutdown();
    return 0;
}
