// The download step of a 64 MB artifact from a local file (streamed into a staging folder, hashed
// while written, flushed to the disk) and its digest check, against the same work done plainly:
// the file read in the same chunks, each written to a new file and hashed with libgcrypt, the
// file flushed to the disk, and the digest compared. Prints the ratio at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gcrypt.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "framework/pkg/updater/download.hpp"
#include "framework/pkg/updater/verify.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fenro;

// 64 << 20 is 67,108,864 bytes, a whole multiple of kChunk, so an undisturbed pass hands the sink
// 64 full chunks and ends on a 65th read that returns 0.
constexpr std::size_t kArtifactSize = 64u << 20;
constexpr std::size_t kChunk = 1u << 20;

// Deleter for the unique_ptr in readInChunks. unique_ptr skips its deleter for a null pointer, so
// a failed fopen never reaches fclose.
struct fileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the file in chunks and hands each to `sink`.
template <class Sink>
bool readInChunks(const fs::path& path, Sink&& sink) {
  std::unique_ptr<std::FILE, fileCloser> in(std::fopen(path.string().c_str(), "rb"));
  if (!in) return false;
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (n == 0) return std::ferror(in.get()) == 0;
    // A sink that refuses a chunk gives the same false as a failed read, so a caller that must
    // know which one happened has to record it in the sink.
    if (!sink(std::span<const std::uint8_t>(buffer.data(), n))) return false;
  }
}

// The digest is taken from the bytes in memory, not read back from the file, so a damaged artifact
// file shows up as a mismatch in both benchmarks.
struct artifactOnDisk {
  fs::path folder;
  fs::path file;
  std::vector<std::uint8_t> digest;

  artifactOnDisk() {
    folder = fs::temp_directory_path() / "fenro-updater-bench";
    fs::create_directories(folder);
    file = folder / "artifact.bin";
    std::vector<std::uint8_t> bytes(kArtifactSize);
    // A fixed seed gives the same bytes on each run. It must not be 0: shifts and xors keep a zero
    // state at zero, and the file would be all zeros.
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a benchmark opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    internal::signatures::Digest d(internal::signatures::DigestKind::SHA256);
    d.Write(bytes);
    digest = d.Sum();
  }
  ~artifactOnDisk() {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// Built on the first call and kept until the program exits. Both benchmarks call it before their
// loops, so generating the file is not timed and happens once.
const artifactOnDisk& artifact() {
  static const artifactOnDisk a;
  return a;
}

class fileProvider final : public updater::Provider {
 public:
  Result<std::optional<updater::Release>> Check(const conc::Context&,
                                                const updater::CheckRequest&) override {
    return std::nullopt;
  }
  Result<> Download(const conc::Context&, const updater::Release&, updater::Writer& w,
                    const updater::ProgressFunc& progress) override {
    std::int64_t written = 0;
    // Carries the writer's error out of the sink, which can only return a bool. It is tested
    // before `read`, because a failed write makes that false too.
    std::optional<Error> failed;
    const bool read = readInChunks(artifact().file, [&](std::span<const std::uint8_t> chunk) {
      Result<std::size_t> n = w.Write(chunk);
      if (!n) {
        failed = n.error();
        return false;
      }
      written += static_cast<std::int64_t>(*n);
      progress(written, static_cast<std::int64_t>(kArtifactSize));
      return true;
    });
    if (failed) return std::unexpected(*failed);
    if (!read) return std::unexpected(Error("read failed"));
    return {};
  }
  std::string Name() const override { return "file"; }
};

class quietHost final : public updater::Host {
 public:
  bool Emit(const std::string&, std::vector<nlohmann::json>) override { return false; }
  std::function<void()> OnEvent(const std::string&, fenro::updater::EventCallback) override {
    // A callable that does nothing, since calling an empty std::function would throw.
    return [] {};
  }
  std::shared_ptr<updater::WindowHandle> OpenWindow(const updater::WindowOptions&) override {
    return nullptr;
  }
  void Quit() override {}
  void Debug(const std::string&) override {}
};

void BM_DownloadAndVerify(benchmark::State& state) {
  const artifactOnDisk& a = artifact();
  fileProvider provider;
  quietHost host;
  updater::Release release;
  release.Version = "2.0.0";
  release.Artifact.Filename = "artifact.bin";
  release.Verification = updater::Verification{"sha256", a.digest, "", {}};
  const updater::resolveTargetFunc target = [&]() -> Result<fs::path> {
    return a.folder / "program.exe";
  };
  for (auto _ : state) {
    Result<updater::downloaded> got =
        updater::download(conc::Background(), provider, release, host, target);
    if (!got) {
      // SkipWithError does not leave the loop by itself, hence the break. The reporter then has an
      // error instead of a figure, and the run exits with 1.
      state.SkipWithError(got.error().Text().c_str());
      break;
    }
    if (!updater::runVerification(*got->digest, release.Verification, {})) {
      state.SkipWithError("the digest did not match");
      break;
    }
    // Each iteration's staging folder is removed off the clock; otherwise the copies would pile up
    // on the disk.
    state.PauseTiming();
    fs::remove_all(got->stagingDir);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArtifactSize));
}
// Real time counts the waiting for the disk, which CPU time would miss. The unit must equal the
// baseline's, or ratioReporter refuses the pair.
BENCHMARK(BM_DownloadAndVerify)->UseRealTime()->Unit(benchmark::kMillisecond);

// Writes all of `bytes`; false on a failed write.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    // write may take fewer bytes than asked: if 4,096 of 1,048,576 go out, the remaining 1,044,480
    // are tried next.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

void BM_PlainWriteHashAndSync(benchmark::State& state) {
  const artifactOnDisk& a = artifact();
  const fs::path copy = a.folder / "plain-copy.bin";
  for (auto _ : state) {
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    gcry_md_hd_t md = nullptr;
    gcry_md_open(&md, GCRY_MD_SHA256, 0);
    // Hashing and writing share one pass over the file. When the open failed, the && skips the
    // read and `same` ends up false.
    const bool read = fd >= 0 && readInChunks(a.file, [&](std::span<const std::uint8_t> chunk) {
                        gcry_md_write(md, chunk.data(), chunk.size());
                        return writeAll(fd, chunk);
                      });
    const bool synced = read && ::fsync(fd) == 0;
    // Closed whenever it was opened, even after a failed read or sync, so no descriptor leaks.
    const bool closed = fd >= 0 && ::close(fd) == 0;
    // gcry_md_read finishes the hash and returns a buffer owned by `md`, so the comparison must
    // come before gcry_md_close.
    const bool same =
        synced && closed &&
        std::equal(a.digest.begin(), a.digest.end(), gcry_md_read(md, GCRY_MD_SHA256));
    gcry_md_close(md);
    if (!same) {
      state.SkipWithError("the copy failed or its digest did not match");
      break;
    }
    state.PauseTiming();
    // With the copy gone, the next iteration creates a new file instead of truncating an old one.
    fs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArtifactSize));
}
BENCHMARK(BM_PlainWriteHashAndSync)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The names must match the registered functions: with no filter, a misspelt one counts as a
  // benchmark that did not run and fails the program. The ratio is the first over the second, so
  // above 1 means the updater is slower.
  return fenro::bench::runWithRatios(argc, argv,
                                     {{"BM_DownloadAndVerify", "BM_PlainWriteHashAndSync"}});
}
