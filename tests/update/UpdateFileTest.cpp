/*
 * Checks which update files UpdateFile::Load takes, which it refuses, and what the object reports
 * afterwards. The builders assemble a file in memory as a 17-byte header, a zero-terminated
 * description and segments of 41-byte records, and Changed alters a copy at a chosen place. The
 * fixture writes those bytes into a temporary directory, and the tests load them by path through
 * one UpdateFile object. Load returns nothing on success, otherwise a string id that tells a bad
 * format, a failed read and a failed open apart. Because one object is loaded repeatedly within a
 * test, a refused load must also clear what an earlier load left behind.
 */
#include "update/UpdateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "sim/SimDemoUpdateFile.h"

namespace kestrava {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header() {
  const std::string header = "Loa update v0.11";
  Bytes bytes(header.begin(), header.end());
  // The zero belongs to the header: 16 characters plus this byte put the description at offset 17.
  bytes.push_back(0);
  return bytes;
}

// `records` records of 41 bytes (record i filled with fill + i, skipping 0xFF), the terminator and
// its checksum.
Bytes Segment(size_t records, uint8_t fill = 1) {
  Bytes segment;
  // The remainder keeps the fill within 0 to 0xFE, because a 0xFF at the start of a record would
  // read as the segment's terminator. With fill 1, record 254 gets 255 % 255 = 0.
  for (size_t i = 0; i < records; ++i) segment.insert(segment.end(), 41, static_cast<uint8_t>((fill + i) % 0xFF));
  segment.push_back(0xFF);
  // The terminator is already in the buffer, so the checksum covers it too. For two records that
  // is 2 * 41 + 1 = 83 bytes, and the checksum follows low byte first at offsets 83 and 84.
  const uint16_t check = Crc16(segment.data(), segment.data() + segment.size());
  segment.push_back(static_cast<uint8_t>(check));
  segment.push_back(static_cast<uint8_t>(check >> 8));
  return segment;
}

Bytes File(const std::string& description, const std::vector<Bytes>& segments) {
  Bytes file = Header();
  file.insert(file.end(), description.begin(), description.end());
  file.push_back(0);
  for (const Bytes& segment : segments) file.insert(file.end(), segment.begin(), segment.end());
  return file;
}

// The smallest file the program takes: an empty description and one record of zeros.
Bytes Smallest() {
  Bytes file = Header();
  file.push_back(0);
  file.insert(file.end(), 41, 0);
  // The checksum is written out instead of computed, so this file also catches a change in Crc16
  // that Segment, which calls it, would follow unnoticed.
  file.insert(file.end(), {0xFF, 0x78, 0x0F});
  return file;
}

// Takes the bytes by value, so the caller's original stays intact and can still be compared or
// loaded.
template <typename Change>
Bytes Changed(Bytes bytes, Change change) {
  change(bytes);
  return bytes;
}

class UpdateFileTest : public testing::Test {
 protected:
  UpdateFileTest() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kestrava-update-XXXXXX";
    directory = mkdtemp(pattern);
  }
  ~UpdateFileTest() override { std::filesystem::remove_all(directory); }

  // Writing again under the same name truncates the earlier file, so each case of a loop starts
  // from its own bytes alone.
  std::string Write(const Bytes& bytes, const std::string& name = "firmware.loa") {
    const std::string path = directory + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    // An empty vector may have a null data pointer, so nothing is written and a file of zero bytes
    // remains.
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
    return path;
  }

  std::string directory;
  UpdateFile update;
};

TEST_F(UpdateFileTest, SmallestFileIsTakenWithItsLayout) {
  const Bytes smallest = Smallest();
  ASSERT_EQ(smallest.size(), 62u);
  EXPECT_EQ(update.Load(Write(smallest)), std::nullopt);
  ASSERT_TRUE(update.IsLoaded());
  EXPECT_EQ(update.Contents(), smallest);
  EXPECT_EQ(update.Description(), "");
  EXPECT_EQ(update.DataBegin(), 18u);
  EXPECT_EQ(update.DataEnd(), 62u);
  // The expected values here and in the next test fit one unit per 8 bytes, rounded down: 44 / 8
  // gives 5, 211 / 8 gives 26 and 85 / 8 gives 10.
  EXPECT_EQ(update.ProgressUnits(), 5u);  // 44 bytes of data
  EXPECT_EQ(update.RecordCount(), 1u);
}

TEST_F(UpdateFileTest, TwoSegmentsAndTheirProgressUnits) {
  const Bytes first = Segment(2);
  const Bytes second = Segment(3, 7);
  ASSERT_EQ(first.size(), 85u);
  ASSERT_EQ(second.size(), 126u);
  // The text contains 0xFF, the same value as a segment's terminator; inside the description it
  // must count as an ordinary character.
  const std::string description = "Firmware 2.04 \xC4\xEB\xFF \xEC\xEE\xE4\xF3\xEB\xFF";  // code page 1251 as the file holds it
  ASSERT_EQ(update.Load(Write(File(description, {first, second}))), std::nullopt);
  EXPECT_EQ(update.Description(), description);
  EXPECT_EQ(update.DataBegin(), 18 + description.size());
  EXPECT_EQ(update.DataEnd() - update.DataBegin(), 211u);
  EXPECT_EQ(update.ProgressUnits(), 26u);
  EXPECT_EQ(update.RecordCount(), 5u);
  // 85 bytes in is the start of the second segment.
  EXPECT_EQ(update.ProgressAt(update.DataBegin() + 85), 10u);
}

struct FormatCase {
  const char* name;
  Bytes bytes;
  bool accepted;
};

TEST_F(UpdateFileTest, FormatChecks) {
  const std::string longest(999, 'd');
  // Offsets in Smallest(): header 0 to 16, description's zero 17, record 18 to 58, terminator 59,
  // checksum 60 and 61. In the last case, byte 59 no longer ends the first segment, so records
  // would start at 18, 59 and 100. The third would run past the 106 bytes, and the second
  // segment's terminator at 103 is not at a record's start.
  const FormatCase cases[] = {
      {"one byte less: the segment runs past the end", Changed(Smallest(), [](Bytes& b) { b.pop_back(); }), false},
      {"one byte more: a second segment that cannot end", Changed(Smallest(), [](Bytes& b) { b.push_back(0); }), false},
      {"a description of 999 characters", File(longest, {Segment(1)}), true},
      {"a description of 1000 characters", File(longest + "d", {Segment(1)}), false},
      {"the header's last character differs", Changed(Smallest(), [](Bytes& b) { b[15] = '2'; }), false},
      {"the header's first character differs", Changed(Smallest(), [](Bytes& b) { b[0] = 'l'; }), false},
      {"the header's zero byte is missing", Changed(Smallest(), [](Bytes& b) { b[16] = ' '; }), false},
      {"a file of 16 bytes", Changed(Header(), [](Bytes& b) { b.pop_back(); }), false},
      {"an empty file", Bytes{}, false},
      {"the header alone", Header(), false},
      {"a description without its zero", Changed(Header(), [](Bytes& b) { b.insert(b.end(), {'a', 'b'}); }), false},
      {"no data after the description", File("abc", {}), false},
      {"a segment without records", File("", {Bytes{0xFF, 0x00, 0x00}}), false},
      {"the first record begins with 0xFF", File("", {Changed(Segment(2), [](Bytes& b) {
                                                   b[0] = 0xFF;
                                                   // The checksum is made to match the changed bytes,
                                                   // so a stale checksum over these 83 bytes is not
                                                   // what gets the file refused.
                                                   const uint16_t c = Crc16(b.data(), b.data() + 83);
                                                   b[83] = static_cast<uint8_t>(c);
                                                   b[84] = static_cast<uint8_t>(c >> 8);
                                                 })}),
       false},
      {"0xFF at a record's second byte is data", File("", {Changed(Segment(2), [](Bytes& b) {
                                                        b[1] = 0xFF;
                                                        // Offset 42 is the second byte of the second record,
                                                        // which starts at 41.
                                                        b[42] = 0xFF;
                                                        const uint16_t c = Crc16(b.data(), b.data() + 83);
                                                        b[83] = static_cast<uint8_t>(c);
                                                        b[84] = static_cast<uint8_t>(c >> 8);
                                                      })}),
       true},
      {"records without a terminator up to the end", Changed(File("", {Segment(2)}), [](Bytes& b) { b.resize(b.size() - 3); }), false},
      {"a checksum byte changed", Changed(Smallest(), [](Bytes& b) { b[61] ^= 0x01; }), false},
      {"a record byte changed", Changed(Smallest(), [](Bytes& b) { b[30] = 0x01; }), false},
      {"the second segment's checksum is wrong", Changed(File("x", {Segment(2), Segment(3)}), [](Bytes& b) { b.back() ^= 0x80; }), false},
      {"the terminator of the first segment is missing, the second ends the file", Changed(File("", {Segment(1), Segment(1, 9)}), [](Bytes& b) { b[18 + 41] = 0x00; }), false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<StringId> result = update.Load(Write(c.bytes));
    if (c.accepted) {
      EXPECT_EQ(result, std::nullopt);
      EXPECT_TRUE(update.IsLoaded());
    } else {
      EXPECT_EQ(result, IDS_UPDATE_UNKNOWN_FORMAT);
      EXPECT_FALSE(update.IsLoaded());
      // The case of 1000 characters follows an accepted one of 999, so this also shows that the
      // earlier description is gone.
      EXPECT_EQ(update.Description(), "");
    }
  }
}

// 17 header bytes, a description of n characters and its zero, one segment of k records.
Bytes FileOfSize(size_t size) {
  // The size must be at least 62, enough for one record; below 21 the unsigned subtraction would
  // wrap around. For 1000000, 999979 / 41 gives 24389 records.
  const size_t records = (size - 18 - 3) / 41;
  // The description takes up the remainder of the division, at most 40 characters and so far below
  // the limit of 999. For 1000000 it is 999982 - 999952 = 30.
  const size_t description = size - 18 - (41 * records + 3);
  return File(std::string(description, 'v'), {Segment(records, 0)});
}

TEST_F(UpdateFileTest, SizeLimitIsOneMillionBytes) {
  const Bytes largest = FileOfSize(1000000);
  ASSERT_EQ(largest.size(), 1000000u);
  EXPECT_EQ(update.Load(Write(largest)), std::nullopt);
  EXPECT_EQ(update.DataEnd(), 1000000u);

  // The extra character lengthens the description, which no checksum covers, so the file stays
  // well formed and differs from the accepted one by its size alone.
  const Bytes over = Changed(largest, [](Bytes& b) { b.insert(b.begin() + 17, 'v'); });
  ASSERT_EQ(over.size(), 1000001u);
  EXPECT_EQ(update.Load(Write(over)), IDS_FILE_READ_FAILED);
  EXPECT_FALSE(update.IsLoaded());
}

TEST_F(UpdateFileTest, FilesThatCannotBeOpenedOrRead) {
  ASSERT_EQ(update.Load(Write(Smallest())), std::nullopt);
  EXPECT_EQ(update.Load(directory + "/missing.loa"), IDS_FILE_OPEN_FAILED);
  EXPECT_FALSE(update.IsLoaded());  // a failed load leaves nothing of the earlier file

  // A folder opens, but not as a file: it cannot be opened, as the parameter files say.
  EXPECT_EQ(update.Load(directory), IDS_FILE_OPEN_FAILED);

  const std::string pipe = directory + "/pipe.loa";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(update.Load(pipe), IDS_FILE_READ_FAILED);  // refused at once, without waiting for a writer

  if (geteuid() != 0) {  // the superuser opens any file
    const std::string locked = Write(Smallest(), "locked.loa");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(update.Load(locked), IDS_FILE_OPEN_FAILED);
  }
}

TEST_F(UpdateFileTest, ReleaseForgetsTheFile) {
  ASSERT_EQ(update.Load(Write(File("d", {Segment(1)}))), std::nullopt);
  update.Release();
  EXPECT_FALSE(update.IsLoaded());
  EXPECT_TRUE(update.Contents().empty());
  EXPECT_EQ(update.Description(), "");
}

// The demo file shipped for trying an update against the simulator is the simulator's own.
TEST_F(UpdateFileTest, ShippedDemoFileIsTheSimulatorsAndPassesEveryCheck) {
  ASSERT_EQ(update.Load(KESTRAVA_DEMO_UPDATE_FILE), std::nullopt);
  // Compares every byte, so a change to what the simulator generates fails here until the shipped
  // file is changed with it.
  EXPECT_EQ(update.Contents(), sim::DemoUpdateFile(1));
  EXPECT_EQ(update.Description(), "Inverter module firmware 2.04 (simulator demo)");
}

}  // namespace
}  // namespace kestrava
