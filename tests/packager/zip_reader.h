#pragma once
// Reads archives back with tools we did not write: libzip for names and
// contents, unzip and zipinfo as a user's machine runs them.

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::packager::test {

namespace fs = std::filesystem;

using quorva::test::readFile;
using quorva::test::ScratchDir;
using quorva::test::writeFile;

inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

struct ToolRun {
  std::string output;  // standard output and error together
  int status = -1;
};

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

inline ToolRun runTool(const std::string& command) {
  ToolRun run;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  int raw = ::pclose(p);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

struct ZipEntry {
  std::string name;
  std::string content;
  std::uint16_t method = 0;
};

// Every entry in archive order, read with libzip; fails the test when the
// archive or an entry cannot be read.
inline std::vector<ZipEntry> readArchive(const fs::path& path) {
  std::vector<ZipEntry> entries;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (za == nullptr) {
    ADD_FAILURE() << "libzip cannot open " << path << ": error " << err;
    return entries;
  }
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      ADD_FAILURE() << "stat of entry " << i;
      break;
    }
    ZipEntry e;
    e.name = st.name;
    e.method = st.comp_method;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr) {
      ADD_FAILURE() << "open of entry " << e.name;
      break;
    }
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) e.content.append(buf, static_cast<std::size_t>(got));
    if (got < 0) ADD_FAILURE() << "read of entry " << e.name << " failed (crc or data error)";
    zip_fclose(f);
    entries.push_back(std::move(e));
  }
  zip_close(za);
  return entries;
}

inline std::vector<std::string> entryNames(const fs::path& path) {
  std::vector<std::string> names;
  for (auto& e : readArchive(path)) names.push_back(e.name);
  return names;
}

inline std::uint16_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
inline std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(le16(s, at)) | static_cast<std::uint32_t>(le16(s, at + 2)) << 16;
}

// Checks what zipinfo shows of every central header (Deflate, zero date and
// time, no extra field, no attribute bits) and, since zipinfo shows only the
// central directory, the local header each one points at.
inline void expectBareEntries(const fs::path& archive, std::size_t entries) {
  ToolRun test = runTool("unzip -tq " + shellQuote(archive.string()));
  EXPECT_EQ(test.status, 0) << test.output;

  ToolRun info = runTool("zipinfo -v " + shellQuote(archive.string()));
  ASSERT_EQ(info.status, 0) << info.output;
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (auto at = info.output.find(needle); at != std::string::npos; at = info.output.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Central directory entry #"), entries);
  EXPECT_EQ(count("compression method:                             deflated"), entries);
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 000 0 00:00:00"), entries);
  EXPECT_EQ(count("length of extra field:                          0 bytes"), entries);
  EXPECT_EQ(count("non-MSDOS external file attributes:             000000 hex"), entries);
  EXPECT_EQ(count("MS-DOS file attributes (00 hex):                none"), entries);
  EXPECT_EQ(count("extended local header:                          no"), entries);
  EXPECT_EQ(count("file system or operating system of origin:      MS-DOS, OS/2 or NT FAT"), entries);

  // Local headers: the offsets come from libzip's view of the central directory.
  const std::string bytes = readFile(archive);
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  zip_int64_t n = zip_get_num_entries(za, 0);
  std::size_t at = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    // Entries are written back to back, so walking the local headers in
    // order visits every one of them.
    ASSERT_LE(at + 30, bytes.size());
    ASSERT_EQ(le32(bytes, at), 0x04034b50u) << "local header " << i;
    EXPECT_EQ(le16(bytes, at + 8), 8) << "method of local header " << i;
    EXPECT_EQ(le16(bytes, at + 10), 0) << "time of local header " << i;
    EXPECT_EQ(le16(bytes, at + 12), 0) << "date of local header " << i;
    EXPECT_EQ(le16(bytes, at + 28), 0) << "extra length of local header " << i;
    EXPECT_EQ(le16(bytes, at + 6) & 0x0008, 0) << "data descriptor flag of local header " << i;
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    EXPECT_EQ(le32(bytes, at + 14), st.crc) << "crc of local header " << i;
    EXPECT_EQ(le32(bytes, at + 18), st.comp_size) << "compressed size of local header " << i;
    EXPECT_EQ(le32(bytes, at + 22), st.size) << "size of local header " << i;
    at += 30 + le16(bytes, at + 26) + st.comp_size;
  }
  zip_close(za);
  const std::uint32_t next = n == 0 ? 0x06054b50u : 0x02014b50u;
  EXPECT_EQ(le32(bytes, at), next) << "something between the last entry and the central directory";
}

}  // namespace quorva::packager::test
