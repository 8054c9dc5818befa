/*
 * Checks from a library file's own headers that the parts they describe lie inside the file, for
 * ELF and for PE. Each check goes from the fixed header to the tables it points to, and from each
 * table entry to the bytes that entry claims. A range is tested before anything is read from it,
 * since the reads themselves test nothing. The first problem found is returned as text. Both
 * checks work on bytes alone, and the last function picks the one for the platform.
 */
#include "host/loader/ModuleFileCheck.h"

#include <cstdint>

namespace {

// Little-endian fields read by offset, so that both formats can be checked on any platform.
struct Bytes {
  std::string_view data;

  // Subtracts instead of adding offset and size, because a damaged 64-bit field could make the sum
  // wrap round and look small. In a file of 100 bytes, 20 bytes at 90 fail, as only 10 are left;
  // an empty range at 100 passes.
  bool has(std::uint64_t offset, std::uint64_t size) const {
    return offset <= data.size() && size <= data.size() - offset;
  }
  // Checks no bounds: callers must have had has() confirm the range. Starts at the highest byte,
  // so the bytes 3e 00 give 62.
  std::uint64_t read(std::uint64_t offset, int width) const {
    std::uint64_t value = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // bytes already gathered.
    for (int i = width - 1; i >= 0; --i)
      value = (value << 8) | static_cast<unsigned char>(data[offset + static_cast<unsigned>(i)]);
    return value;
  }
  std::uint64_t u16(std::uint64_t offset) const { return read(offset, 2); }
  std::uint64_t u32(std::uint64_t offset) const { return read(offset, 4); }
  std::uint64_t u64(std::uint64_t offset) const { return read(offset, 8); }
};

std::string pastTheEnd(const std::string& part, std::uint64_t offset, std::uint64_t size,
                       std::size_t fileSize) {
  return part + " (" + std::to_string(size) + " bytes at " + std::to_string(offset) +
         ") lies past the end of the file (" + std::to_string(fileSize) +
         " bytes): the file is truncated or damaged";
}

#if defined(__x86_64__)
constexpr std::uint64_t kHostElfMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr std::uint64_t kHostElfMachine = 183;  // EM_AARCH64
#else
constexpr std::uint64_t kHostElfMachine = 0;  // not checked
#endif

}  // namespace

std::optional<std::string> elfModuleProblem(std::string_view data) {
  const Bytes file{data};
  constexpr std::uint64_t kHeaderSize = 64;
  // The literal is in two pieces because E is a hex digit, which "\x7fELF" would draw into the
  // escape.
  if (!file.has(0, 4) || data.substr(0, 4) !=
                             "\x7f"
                             "ELF")
    return "not an ELF file";
  // Covers the fixed-offset reads of the header below, the last of which is the section count at
  // 60.
  if (!file.has(0, kHeaderSize)) return pastTheEnd("the ELF header", 0, kHeaderSize, data.size());
  if (data[4] != 2) return "not a 64-bit ELF file";
  if (data[5] != 1) return "not a little-endian ELF file";
  if (file.u16(16) != 3) return "not an ELF shared object";
  if (kHostElfMachine != 0 && file.u16(18) != kHostElfMachine)
    return "an ELF file for another machine (e_machine " + std::to_string(file.u16(18)) + ")";

  const std::uint64_t programHeaders = file.u64(32);
  const std::uint64_t programEntry = file.u16(54);
  const std::uint64_t programCount = file.u16(56);
  if (programCount == 0) return "an ELF file without program headers";
  if (programEntry != 56) return "an ELF file with program headers of an unknown size";
  // Count and entry size are 16-bit fields, so their product cannot overflow 64 bits.
  if (!file.has(programHeaders, programCount * programEntry))
    return pastTheEnd("the program header table", programHeaders, programCount * programEntry,
                      data.size());
  for (std::uint64_t i = 0; i < programCount; ++i) {
    const std::uint64_t header = programHeaders + i * programEntry;
    const std::uint64_t offset = file.u64(header + 8);
    // This is the segment's size in the file. Its size in memory may be larger, for zero-filled
    // data, and says nothing about truncation.
    const std::uint64_t size = file.u64(header + 32);
    if (!file.has(offset, size))
      return pastTheEnd("segment " + std::to_string(i), offset, size, data.size());
  }

  const std::uint64_t sectionHeaders = file.u64(40);
  const std::uint64_t sectionEntry = file.u16(58);
  const std::uint64_t sectionCount = file.u16(60);
  // Section headers are optional for loading, so a file stripped of them passes on its segments
  // alone.
  if (sectionCount == 0) return std::nullopt;
  if (sectionEntry != 64) return "an ELF file with section headers of an unknown size";
  if (!file.has(sectionHeaders, sectionCount * sectionEntry))
    return pastTheEnd("the section header table", sectionHeaders, sectionCount * sectionEntry,
                      data.size());
  constexpr std::uint64_t kNoBits = 8;  // SHT_NOBITS: takes no room in the file
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t header = sectionHeaders + i * sectionEntry;
    // Such a section, .bss for one, states a size with no bytes behind it; checking it would
    // refuse a file that is whole.
    if (file.u32(header + 4) == kNoBits) continue;
    const std::uint64_t offset = file.u64(header + 24);
    const std::uint64_t size = file.u64(header + 32);
    if (!file.has(offset, size))
      return pastTheEnd("section " + std::to_string(i), offset, size, data.size());
  }
  return std::nullopt;
}

std::optional<std::string> peModuleProblem(std::string_view data) {
  const Bytes file{data};
  if (!file.has(0, 2) || data.substr(0, 2) != "MZ") return "not a PE file (no MZ header)";
  if (!file.has(0, 64)) return pastTheEnd("the DOS header", 0, 64, data.size());
  // The DOS header holds the PE header's offset here. It can be any 32-bit value, hence the range
  // check before the signature is read.
  const std::uint64_t pe = file.u32(60);
  constexpr std::uint64_t kCoffSize = 24;  // the signature and the file header
  if (!file.has(pe, kCoffSize)) return pastTheEnd("the PE header", pe, kCoffSize, data.size());
  // The length is given because the signature contains zero bytes, at the first of which a plain
  // literal would end.
  if (data.substr(pe, 4) != std::string_view("PE\0\0", 4)) return "not a PE file (no signature)";
  if (file.u16(pe + 4) != 0x8664) return "a PE file for another machine than x86-64";
  if ((file.u16(pe + 22) & 0x2000) == 0) return "a PE file that is not a DLL";
  const std::uint64_t sectionCount = file.u16(pe + 6);
  const std::uint64_t optionalSize = file.u16(pe + 20);
  const std::uint64_t optional = pe + kCoffSize;
  if (!file.has(optional, optionalSize))
    return pastTheEnd("the optional header", optional, optionalSize, data.size());
  if (optionalSize < 2 || file.u16(optional) != 0x20b) return "not a 64-bit PE file (PE32+)";
  // The section table follows the optional header, whose size the file header states. With the PE
  // header at 128 and an optional header of 240 bytes, that one starts at 152 and the table at
  // 392.
  const std::uint64_t sections = optional + optionalSize;
  constexpr std::uint64_t kSectionSize = 40;
  if (!file.has(sections, sectionCount * kSectionSize))
    return pastTheEnd("the section table", sections, sectionCount * kSectionSize, data.size());
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t header = sections + i * kSectionSize;
    const std::uint64_t size = file.u32(header + 16);
    const std::uint64_t offset = file.u32(header + 20);
    // A section with only uninitialised data has no bytes in the file, so its offset is not looked
    // at.
    if (size != 0 && !file.has(offset, size))
      return pastTheEnd("section " + std::to_string(i), offset, size, data.size());
  }
  // The symbol table and the string table behind it, which a build with debug information puts
  // at the end of the file: the last parts that a truncated file loses.
  const std::uint64_t symbols = file.u32(pe + 12);
  if (symbols == 0) return std::nullopt;
  constexpr std::uint64_t kSymbolSize = 18;
  // The multiplication is done in 64 bits, so even the largest 32-bit symbol count does not wrap.
  const std::uint64_t symbolsSize = file.u32(pe + 16) * kSymbolSize;
  if (!file.has(symbols, symbolsSize))
    return pastTheEnd("the symbol table", symbols, symbolsSize, data.size());
  const std::uint64_t strings = symbols + symbolsSize;
  // The string table opens with its own size in four bytes, which must be present before they can
  // be read. With 10 symbols at 1000, the symbol table takes 180 bytes and this size is read at
  // 1180.
  if (!file.has(strings, 4)) return pastTheEnd("the string table", strings, 4, data.size());
  const std::uint64_t stringsSize = file.u32(strings);
  if (!file.has(strings, stringsSize))
    return pastTheEnd("the string table", strings, stringsSize, data.size());
  return std::nullopt;
}

std::optional<std::string> moduleFileProblem(std::string_view bytes) {
#if defined(_WIN32)
  return peModuleProblem(bytes);
#else
  return elfModuleProblem(bytes);
#endif
}
