#include "framework/pkg/updater/archive_testing.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fenro::updater::testing {
namespace {

void appendLE16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}
void appendLE32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string compress(std::string_view bytes, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

void putOctal(std::string& block, std::size_t offset, std::size_t length, std::uint64_t value) {
  std::string digits = fmt::format("{:o}", value);
  if (digits.size() > length - 1) throw std::runtime_error("tar field too small");
  digits.insert(0, length - 1 - digits.size(), '0');
  block.replace(offset, length - 1, digits);
  block[offset + length - 1] = '\0';
}

void putText(std::string& block, std::size_t offset, std::size_t length, std::string_view text) {
  if (text.size() > length) throw std::runtime_error("tar text field too small");
  block.replace(offset, text.size(), text);
}

}  // namespace

BuiltZip buildZip(const std::vector<ZipMember>& members) {
  BuiltZip built;
  std::string directory;
  for (const ZipMember& member : members) {
    const std::string stored = member.deflate ? rawDeflate(member.data) : member.data;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(member.data.data()),
                                         static_cast<uInt>(member.data.size())));
    const std::uint32_t declaredCrc = member.declaredCrc.value_or(crc);
    const std::uint32_t size =
        member.declaredSize.value_or(static_cast<std::uint32_t>(member.data.size()));
    const std::uint16_t method = member.deflate ? 8 : 0;
    const std::size_t local = built.bytes.size();
    built.localOffsets.push_back(local);
    std::string& out = built.bytes;
    appendLE32(out, 0x04034b50);
    appendLE16(out, 20);
    appendLE16(out, member.flags);
    appendLE16(out, method);
    appendLE32(out, 0);  // time and date
    appendLE32(out, declaredCrc);
    appendLE32(out, static_cast<std::uint32_t>(stored.size()));
    appendLE32(out, size);
    appendLE16(out, static_cast<std::uint16_t>(member.name.size()));
    appendLE16(out, 0);
    out += member.name;
    out += stored;
    std::string record;
    appendLE32(record, 0x02014b50);
    appendLE16(record, static_cast<std::uint16_t>(member.creator << 8 | 20));
    appendLE16(record, 20);
    appendLE16(record, member.flags);
    appendLE16(record, method);
    appendLE32(record, 0);
    appendLE32(record, declaredCrc);
    appendLE32(record, static_cast<std::uint32_t>(stored.size()));
    appendLE32(record, size);
    appendLE16(record, static_cast<std::uint16_t>(member.name.size()));
    appendLE16(record, 0);  // extra
    appendLE16(record, 0);  // comment
    appendLE16(record, 0);  // disk
    appendLE16(record, 0);  // internal attributes
    appendLE32(record,
               member.creator == 3 ? member.mode << 16 : (member.name.ends_with('/') ? 0x10 : 0));
    appendLE32(record, static_cast<std::uint32_t>(local));
    record += member.name;
    built.recordOffsets.push_back(directory.size());
    directory += record;
  }
  built.directoryOffset = built.bytes.size();
  for (std::size_t& offset : built.recordOffsets) offset += built.directoryOffset;
  built.bytes += directory;
  built.endOffset = built.bytes.size();
  std::string& out = built.bytes;
  appendLE32(out, 0x06054b50);
  appendLE16(out, 0);
  appendLE16(out, 0);
  appendLE16(out, static_cast<std::uint16_t>(members.size()));
  appendLE16(out, static_cast<std::uint16_t>(members.size()));
  appendLE32(out, static_cast<std::uint32_t>(directory.size()));
  appendLE32(out, static_cast<std::uint32_t>(built.directoryOffset));
  appendLE16(out, 0);
  return built;
}

std::string tarMember(const TarMember& member) {
  std::string block(512, '\0');
  putText(block, 0, 100, member.name);
  putOctal(block, 100, 8, member.mode);
  putOctal(block, 108, 8, 1000);
  putOctal(block, 116, 8, 1000);
  putOctal(block, 124, 12, member.sizeField.value_or(member.data.size()));
  putOctal(block, 136, 12, 0);
  block[156] = member.type;
  putText(block, 157, 100, member.linkName);
  putText(block, 257, 8,
          std::string_view("ustar\0"
                           "00",
                           8));
  putText(block, 345, 155, member.prefix);
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  putOctal(block, 148, 7, sum);
  block[155] = ' ';
  std::string out = block + member.data;
  out.append((512 - out.size() % 512) % 512, '\0');
  return out;
}

std::string buildTar(const std::vector<TarMember>& members) {
  std::string out;
  for (const TarMember& member : members) out += tarMember(member);
  out.append(1024, '\0');
  return out;
}

std::string paxRecord(std::string_view key, std::string_view value) {
  const std::string body = fmt::format(" {}={}\n", key, value);
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

std::string gzip(std::string_view bytes) {
  return compress(bytes, 16 + MAX_WBITS);
}
std::string rawDeflate(std::string_view bytes) {
  return compress(bytes, -MAX_WBITS);
}

void putLE16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}
void putLE32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

ScratchFolder::ScratchFolder() {
  static std::atomic<int> made{0};
  std::random_device seed;
  path_ =
      fs::temp_directory_path() /
      fmt::format("fenro-extract-{}-{}", std::uniform_int_distribution<unsigned>()(seed), ++made);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write a test file");
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listTree(const fs::path& root) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::u8string relative = it->path().lexically_relative(root).generic_u8string();
    found.emplace_back(relative.begin(), relative.end());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> listTop(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::u8string name = entry.path().filename().u8string();
    found.emplace_back(name.begin(), name.end());
  }
  std::sort(found.begin(), found.end());
  return found;
}

Unpacked unpackWith(archiveReader read, std::string_view archiveName, std::string_view bytes,
                    const ExtractLimits& limits) {
  ScratchFolder folder;
  const fs::path archive = folder.path() / archiveName;
  const fs::path into = folder.path() / "out";
  writeFile(archive, bytes);
  fs::create_directory(into);
  Unpacked unpacked{read(archive, into, limits), {}};
  unpacked.tree = listTree(into);
  return unpacked;
}

}  // namespace fenro::updater::testing
