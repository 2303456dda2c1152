/*
 * Checks FormatBasicValue, which turns a value's kind, byte length and address into the text a
 * report shows after it, reading the value through a MemoryReader. FakeMemory stands for the
 * crashed process: readable blocks keyed by start address, read only through the callback that
 * Reader returns.
 */
#include "diag/value_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using diag::ValueKind;

// A crashed process's memory: a few readable blocks at fixed addresses.
class FakeMemory {
 public:
  void Put(std::uint64_t address, const void* bytes, std::size_t size) {
    blocks_[address] = std::string(static_cast<const char*>(bytes), size);
  }
  template <typename T>
  void PutValue(std::uint64_t address, T value) {
    Put(address, &value, sizeof value);
  }
  // A read succeeds only when the whole range lies inside a single block; a range crossing into a
  // neighbouring block or past a block's end fails. The callback refers to this object, so it must
  // not outlive it.
  diag::MemoryReader Reader() const {
    return [this](std::uint64_t address, void* buffer, std::size_t size) {
      for (const auto& [start, bytes] : blocks_) {
        if (address >= start && address + size <= start + bytes.size()) {
          std::memcpy(buffer, bytes.data() + (address - start), size);
          return true;
        }
      }
      return false;
    };
  }

 private:
  std::map<std::uint64_t, std::string> blocks_;
};

constexpr std::uint64_t kValue = 0x1000;
constexpr std::uint64_t kText = 0x2000;
constexpr std::uint64_t kShortText = 0x3000;

TEST(FormatBasicValueTest, ShowsEachLengthAndKindAsTheReportDoes) {
  FakeMemory memory;
  const char text[] = "a text longer than thirty-one characters";
  memory.Put(kText, text, sizeof text);
  memory.Put(kShortText, "short", 6);  // fewer than 32 readable bytes
  struct Case {
    ValueKind kind;
    std::size_t length;
    std::uint64_t bits;
    const char* expected;
  };
  // Each case's bits are stored as 8 bytes at kValue and the first length of them are read. A text
  // pointer shows at most 31 characters, so the 6-byte short block cannot supply them and the
  // pointer is shown as its address; lengths 3 and 16 give no text.
  const Case cases[] = {
      {ValueKind::Signed, 1, 0xAB, " = 0X:AB"},
      {ValueKind::Unsigned, 2, 0xBEEF, " = 0X:BEEF"},
      {ValueKind::Signed, 4, 0xFFFFFFFE, " = -2"},
      {ValueKind::Unsigned, 4, 0xFFFFFFFE, " = 4294967294"},
      {ValueKind::Float, 4, 0x3FC00000, " = 1.500000"},
      {ValueKind::Other, 4, 0xBEEF, " = 0X:beef"},
      {ValueKind::Float, 8, 0xC004000000000000, " = -2.500000"},
      {ValueKind::Signed, 8, 0x123456789ABCDEF0, " = 123456789ABCDEF0"},
      {ValueKind::Other, 8, 0x7FFC0010, " = 7FFC0010"},
      {ValueKind::CharPointer, 8, kText, " = \"a text longer than thirty-one c\""},
      {ValueKind::CharPointer, 8, kShortText, " = 0X:3000"},
      {ValueKind::CharPointer, 8, 0, " = 0X:0"},
      {ValueKind::Other, 3, 0x123456, ""},
      {ValueKind::Other, 16, 0, ""},
  };
  for (const Case& c : cases) {
    memory.PutValue(kValue, c.bits);
    EXPECT_EQ(diag::FormatBasicValue(c.kind, c.length, kValue, memory.Reader()), c.expected)
        << static_cast<int>(c.kind) << "/" << c.length;
  }
}

TEST(FormatBasicValueTest, UnreadableValueSaysSoInsteadOfReadingAnything) {
  FakeMemory memory;
  // With no blocks every read fails, and the value is named unreadable instead.
  EXPECT_EQ(diag::FormatBasicValue(ValueKind::Signed, 4, 0x10, memory.Reader()), " = <unreadable>");
}

}  // namespace
