#include <cxxabi.h>
#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "framework/pkg/panics/context_stack_windows.hpp"
#include "framework/pkg/panics/stack.hpp"

namespace fenro::panics {

// Function names come from the COFF symbol table that the toolchain leaves in every image, read
// here rather than through DbgHelp: the system's DbgHelp reads only its own debug format, and
// Wine's crashes the process on the debug information of larger programs. Like the Linux side,
// a frame names its function and its module, without a line.

namespace {

struct symbol {
  std::uintptr_t address;  // relative to the image base
  std::string name;
};

// The functions of one image, by ascending address; empty when the image has no symbol table.
using symbolTable = std::vector<symbol>;

std::wstring modulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

template <class T>
bool readAt(const std::string& bytes, std::size_t offset, T* out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(out, bytes.data() + offset, sizeof(T));
  return true;
}

std::string readRange(std::ifstream& file, std::size_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  file.clear();
  return bytes;
}

// Only the headers and the symbol and string tables at the end of the image are read: a large
// program's code need not pass through memory for one trace.
symbolTable readSymbolTable(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);  // MinGW's streams take wide paths
  if (!file) return {};
  constexpr std::size_t kHeaderBytes = 4096;
  std::string headers = readRange(file, 0, kHeaderBytes);

  IMAGE_DOS_HEADER dos{};
  IMAGE_FILE_HEADER header{};
  if (!readAt(headers, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return {};
  std::size_t headerAt = static_cast<std::size_t>(dos.e_lfanew) + sizeof(DWORD);
  if (!readAt(headers, headerAt, &header) || header.PointerToSymbolTable == 0) return {};

  std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
  std::size_t sectionsAt = headerAt + sizeof(header) + header.SizeOfOptionalHeader;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!readAt(headers, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER), &sections[i])) return {};
  }

  file.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0));
  if (header.PointerToSymbolTable >= fileSize) return {};
  // The symbols, then the string table, run to the end of the file.
  std::string tables =
      readRange(file, header.PointerToSymbolTable, fileSize - header.PointerToSymbolTable);
  const std::size_t stringsAt = std::size_t{header.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
  symbolTable table;
  for (std::size_t i = 0; i < header.NumberOfSymbols; ++i) {
    IMAGE_SYMBOL entry{};
    if (!readAt(tables, i * IMAGE_SIZEOF_SYMBOL, &entry)) return {};
    std::size_t auxiliary = entry.NumberOfAuxSymbols;
    bool isFunction = ISFCN(entry.Type) && entry.SectionNumber > 0 &&
                      static_cast<std::size_t>(entry.SectionNumber) <= sections.size();
    if (isFunction) {
      std::string name;
      if (entry.N.Name.Short != 0) {
        name.assign(reinterpret_cast<const char*>(entry.N.ShortName),
                    strnlen(reinterpret_cast<const char*>(entry.N.ShortName), 8));
      } else {
        std::size_t at = stringsAt + entry.N.Name.Long;
        if (at < tables.size())
          name.assign(tables.c_str() + at, strnlen(tables.c_str() + at, tables.size() - at));
      }
      const auto& section = sections[static_cast<std::size_t>(entry.SectionNumber) - 1];
      table.push_back({section.VirtualAddress + entry.Value, std::move(name)});
    }
    i += auxiliary;
  }
  std::sort(table.begin(), table.end(),
            [](const symbol& a, const symbol& b) { return a.address < b.address; });
  return table;
}

std::string demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

struct moduleSymbols {
  std::string fileName;  // the image's file name, for frames without a symbol
  std::string path;      // its full path in UTF-8
  symbolTable table;
};

// Tables are read once per image and kept: a trace may be taken again at any time.
const moduleSymbols& symbolsOf(HMODULE module) {
  static std::mutex lock;
  static auto* cache = new std::map<HMODULE, moduleSymbols>();  // never destroyed: used at exit
  std::lock_guard guard(lock);
  auto found = cache->find(module);
  if (found != cache->end()) return found->second;
  std::wstring wide = modulePath(module);
  moduleSymbols made;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr,
                                  0, nullptr, nullptr);
  made.path.resize(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), made.path.data(),
                      bytes, nullptr, nullptr);
  auto slash = made.path.find_last_of("\\/");
  made.fileName = slash == std::string::npos ? made.path : made.path.substr(slash + 1);
  made.table = readSymbolTable(wide);
  return cache->emplace(module, std::move(made)).first->second;
}

}  // namespace

std::vector<std::uintptr_t> captureStack(void* anchor, int skip, int maxFrames) {
  std::vector<void*> raw(static_cast<std::size_t>(skip + maxFrames + kSlackFrames));
  USHORT count = CaptureStackBackTrace(0, static_cast<DWORD>(raw.size()), raw.data(), nullptr);
  return anchoredSlice(raw.data(), count, anchor, skip, maxFrames);
}

std::string getContextStackTrace(const CONTEXT& stopped) {
  CONTEXT context = stopped;
  // resolveFrames takes return addresses, which point after their call: the faulting instruction
  // is named one byte on, so that it resolves to itself.
  std::vector<std::uintptr_t> addresses{static_cast<std::uintptr_t>(context.Rip) + 1};
  while (addresses.size() < static_cast<std::size_t>(kMaxFullFrames)) {
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (function == nullptr) {
      // A leaf function keeps no frame: its return address is on top of the stack.
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += sizeof(DWORD64);
    } else {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                       &establisher, nullptr);
    }
    if (context.Rip == 0) break;
    addresses.push_back(static_cast<std::uintptr_t>(context.Rip));
  }
  return formatFrames(resolveFrames(addresses));
}

std::vector<Frame> resolveFrames(const std::vector<std::uintptr_t>& addresses) {
  std::vector<Frame> frames;
  for (std::uintptr_t address : addresses) {
    Frame frame;
    // A return address points after the call; one byte back stays inside the calling function.
    std::uintptr_t lookup = address - 1;
    HMODULE module = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(lookup), &module) == FALSE) {
      frame.function = fmt::format("0x{:x}", address);
      frames.push_back(std::move(frame));
      continue;
    }
    const moduleSymbols& symbols = symbolsOf(module);
    std::uintptr_t offset = lookup - reinterpret_cast<std::uintptr_t>(module);
    auto after =
        std::upper_bound(symbols.table.begin(), symbols.table.end(), offset,
                         [](std::uintptr_t value, const symbol& s) { return value < s.address; });
    if (after != symbols.table.begin()) frame.function = demangled(std::prev(after)->name);
    if (frame.function.empty())
      frame.function = fmt::format("{}+0x{:x}", symbols.fileName, offset + 1);
    frame.file = symbols.path;
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace fenro::panics
