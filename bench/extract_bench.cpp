// Unpacking a staged zip and tar.gz of 64 MiB each, against zlib inflating the same compressed
// bytes alone into one buffer, checking that each stream ends and gives the bytes it holds: what
// the readers' checks, CRCs and file writes cost on top. Prints the ratios at the end.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "framework/pkg/updater/archive_testing.hpp"
#include "framework/pkg/updater/tar.hpp"
#include "framework/pkg/updater/zip.hpp"

namespace {

namespace fs = std::filesystem;
namespace ut = fenro::updater::testing;

constexpr std::size_t kFiles = 64;
constexpr std::size_t kFileSize = 1536 * 1024;  // compresses to about 2/3: a 64 MiB archive

// Bytes from a 16-letter alphabet: deflate gets them to roughly 60 % of their size, as it does a
// program's code, rather than the few percent of repeated text.
std::string payload(std::mt19937& random) {
  std::string bytes(kFileSize, '\0');
  for (char& c : bytes) c = static_cast<char>('a' + (random() & 15));
  return bytes;
}

struct Archives {
  ut::ScratchFolder folder;
  fs::path zip = folder.path() / "update.zip";
  fs::path tarGz = folder.path() / "update.tar.gz";
  std::vector<std::string> deflated;  // each zip entry's compressed bytes
  std::string gzipped;
  std::size_t tarSize = 0;  // the bytes the gzip stream holds

  Archives() {
    std::mt19937 random(7);
    std::vector<ut::ZipMember> zipMembers;
    std::vector<ut::TarMember> tarMembers;
    for (std::size_t i = 0; i < kFiles; ++i) {
      std::string data = payload(random);
      const std::string name = "app/file" + std::to_string(i);
      deflated.push_back(ut::rawDeflate(data));
      zipMembers.push_back({.name = name, .data = data});
      tarMembers.push_back({.name = name, .data = std::move(data)});
    }
    ut::writeFile(zip, ut::buildZip(zipMembers).bytes);
    const std::string tar = ut::buildTar(tarMembers);
    tarSize = tar.size();
    gzipped = ut::gzip(tar);
    ut::writeFile(tarGz, gzipped);
  }
};

Archives& archives() {
  static Archives made;
  return made;
}

// Inflates `compressed` into one reused buffer; whether the stream ended with `expected` bytes.
bool inflateAlone(const std::string& compressed, int windowBits, std::size_t expected,
                  std::vector<Bytef>& out) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    produced += out.size() - stream.avail_out;
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END && produced == expected;
}

void BM_InflateZipEntriesAlone(benchmark::State& state) {
  Archives& made = archives();
  std::vector<Bytef> out(256 * 1024);
  for (auto _ : state) {
    for (const std::string& entry : made.deflated) {
      if (!inflateAlone(entry, -MAX_WBITS, kFileSize, out)) {
        state.SkipWithError("an entry did not inflate to its size");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
}

void BM_InflateGzipAlone(benchmark::State& state) {
  Archives& made = archives();
  std::vector<Bytef> out(256 * 1024);
  for (auto _ : state) {
    if (!inflateAlone(made.gzipped, 16 + MAX_WBITS, made.tarSize, out)) {
      state.SkipWithError("the archive did not inflate to its size");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
}

template <auto Extract>
void unpackEach(benchmark::State& state, const fs::path& archive) {
  Archives& made = archives();
  const fs::path into = made.folder.path() / "out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(into);
    fs::create_directory(into);
    state.ResumeTiming();
    if (auto unpacked = Extract(archive, into, fenro::updater::ExtractLimits{}); !unpacked) {
      state.SkipWithError(unpacked.error().Text().c_str());
      break;
    }
  }
  fs::remove_all(into);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
}

void BM_ExtractZip(benchmark::State& state) {
  unpackEach<fenro::updater::extractZip>(state, archives().zip);
}
void BM_ExtractTarGz(benchmark::State& state) {
  unpackEach<fenro::updater::extractTarGz>(state, archives().tarGz);
}

BENCHMARK(BM_InflateZipEntriesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractZip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateGzipAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractTarGz)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return fenro::bench::runWithRatios(
      argc, argv,
      {{"BM_ExtractZip", "BM_InflateZipEntriesAlone"}, {"BM_ExtractTarGz", "BM_InflateGzipAlone"}});
}
