/*
 * Moves a directory record between its aligned in-memory struct and its fixed little-endian disk
 * layout, and converts stamps among FILETIME, Unix seconds and DOS date-time. Encode and Decode
 * mirror each other at the same offsets. SetFileName and Name keep the name NUL-ended inside its
 * field. The time helpers all pass through Unix seconds, with local time only on the DOS side.
 */
#include "SFSDirRecord.h"

#include <algorithm>
#include <cstring>
#include "SFSLittleEndian.h"
#include "SFSOsPosix.h"

namespace qv {

namespace {

constexpr int64_t kFileTimeEpochOffset = 11644473600;  // 1601-01-01 to 1970-01-01, seconds
constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

std::string_view TDirectoryElement::Name() const {
  // The search is bounded by the field, so a name with no NUL yields all 288 bytes.
  const auto* end = static_cast<const char*>(std::memchr(FileName, 0, sizeof FileName));
  return {FileName, end == nullptr ? sizeof FileName : static_cast<size_t>(end - FileName)};
}

void InitDirectoryElement(TDirectoryElement& rec) {
  std::memset(&rec, 0, sizeof rec);
}

void EncodeDirectoryElement(const TDirectoryElement& rec, uint8_t* out) {
  PutLE(out, rec.FirstMapPageNo);
  PutLE(out + 4, rec.FileSize);
  PutLE(out + 12, rec.CreationTime);
  PutLE(out + 20, rec.LastWriteTime);
  PutLE(out + 28, rec.LastAccessTime);
  PutLE(out + 36, rec.Attributes);
  PutLE(out + 40, rec.ParentID);
  PutLE(out + 44, rec.Reserved1);
  // The password header fills offsets 48 to 219 and is copied as raw bytes.
  std::memcpy(out + 48, rec.PasswordHeader, sizeof rec.PasswordHeader);
  out[220] = rec.IsDirectory;
  out[221] = rec.Deleted;
  out[222] = rec.Encrypted;
  out[223] = rec.Reserved2;
  std::memcpy(out + 224, rec.FileName, sizeof rec.FileName);
}

void DecodeDirectoryElement(const uint8_t* in, TDirectoryElement& rec) {
  rec.FirstMapPageNo = GetLE<int32_t>(in);
  rec.FileSize = GetLE<int64_t>(in + 4);
  rec.CreationTime = GetLE<TFileTime>(in + 12);
  rec.LastWriteTime = GetLE<TFileTime>(in + 20);
  rec.LastAccessTime = GetLE<TFileTime>(in + 28);
  rec.Attributes = GetLE<uint32_t>(in + 36);
  rec.ParentID = GetLE<int32_t>(in + 40);
  rec.Reserved1 = GetLE<int32_t>(in + 44);
  std::memcpy(rec.PasswordHeader, in + 48, sizeof rec.PasswordHeader);
  rec.IsDirectory = in[220];
  rec.Deleted = in[221];
  rec.Encrypted = in[222];
  rec.Reserved2 = in[223];
  std::memcpy(rec.FileName, in + 224, sizeof rec.FileName);
}

void SetFileName(std::string_view name, TDirectoryElement& rec) {
  // A name ends at its first NUL, as it would in a C string.
  name = name.substr(0, name.find('\0'));
  // Capping at 259 leaves index n free for the NUL inside the 288-byte field.
  const size_t n = std::min<size_t>(name.size(), kMaxNameLength);
  std::memcpy(rec.FileName, name.data(), n);
  rec.FileName[n] = '\0';
}

TFileTime UnixToFileTime(int64_t unixSeconds) {
  return (unixSeconds + kFileTimeEpochOffset) * kTicksPerSecond;
}

int64_t FileTimeToUnix(TFileTime time) {
  // Floor division, so times before 1970 stay consistent.
  int64_t q = time / kTicksPerSecond;
  // C++ division truncates toward zero. For time = -1, q starts at 0 and the remainder -1 drops it
  // to -1, the second before the epoch.
  if (time % kTicksPerSecond < 0) --q;
  return q - kFileTimeEpochOffset;
}

void SetCurrentTime(TFileTime& time) {
  // Local time differs from UTC by whole minutes, so cutting UTC seconds to an
  // even number cuts local time the same way, without a time-zone look-up on
  // every stamp.
  int64_t now = OsUnixNow();
  // An odd second is rounded down: 1001 becomes 1000.
  now -= now % 2;
  time = UnixToFileTime(now);
}

int32_t FileTimeToDosDateTime(TFileTime time) {
  TOsLocalTime local;
  // Returns 0 when the local-time conversion fails.
  if (!OsLocalTime(FileTimeToUnix(time), local)) return 0;
  // Outside the years a DOS date can hold, the nearest end is taken.
  if (local.Year < 1980) return (1 << 5 | 1) << 16;
  if (local.Year > 2107)
    return static_cast<int32_t>((127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u));
  const uint32_t date = static_cast<uint32_t>(local.Year - 1980) << 9 |
                        static_cast<uint32_t>(local.Month) << 5 | static_cast<uint32_t>(local.Day);
  const uint32_t clock = static_cast<uint32_t>(local.Hour) << 11 |
                         static_cast<uint32_t>(local.Minute) << 5 |
                         static_cast<uint32_t>(local.Second / 2);
  return static_cast<int32_t>(date << 16 | clock);
}

TFileTime DosDateTimeToFileTime(int32_t dosTime) {
  const auto v = static_cast<uint32_t>(dosTime);
  const uint32_t date = v >> 16, clock = v & 0xFFFF;
  const TOsLocalTime local{
      static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 15),
      static_cast<int>(date & 31),          static_cast<int>(clock >> 11),
      static_cast<int>((clock >> 5) & 63),  static_cast<int>((clock & 31) * 2)};
  // The bit fields allow month 0 or 13 to 15, day 0, hour 24 to 31, minute up to 63 and second up
  // to 62. Any such value yields 0 rather than a stamp.
  if (local.Month < 1 || local.Month > 12 || local.Day < 1 || local.Hour > 23 ||
      local.Minute > 59 || local.Second > 59)
    return 0;
  return UnixToFileTime(OsUnixFromLocalTime(local));
}

}  // namespace qv
