#pragma once
// The directory record of one stored file or folder, 512 bytes, seven to a
// directory page, little-endian:
//
//   offset size field
//        0    4 FirstMapPageNo   int32: first file map page, -1 = no pages
//        4    8 FileSize         int64; 0 for folders
//       12    8 CreationTime     FILETIME, UTC
//       20    8 LastWriteTime    FILETIME, UTC
//       28    8 LastAccessTime   FILETIME, UTC
//       36    4 Attributes       16 for folders, 0 for files the store creates
//       40    4 ParentID         int32: record number of the folder, -1 = root
//       44    4 Reserved1        zero
//       48  172 PasswordHeader   zero without a password
//      220    1 IsDirectory      1 folder
//      221    1 Deleted          1 = free record, reused lowest first
//      222    1 Encrypted        1 = the file has a password
//      223    1 Reserved2        zero
//      224  288 FileName         1..259 bytes and a NUL; later bytes carry no meaning
//
// Record numbers count from 0 in the order records were first written and
// name a file or folder for its whole life; the root has no record (-1).
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

inline constexpr int kDirRecordSize = 512;
inline constexpr int kPasswordHeaderSize = 172;
inline constexpr int kMaxNameLength = 259;
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faSysFile = 0x04;
inline constexpr uint32_t faVolumeID = 0x08;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;
inline constexpr uint32_t faAnyFile = 0x3F;

// Windows FILETIME: 100-ns intervals since 1601-01-01 UTC.
using TFileTime = int64_t;

// In memory the fields are aligned; EncodeDirectoryElement and
// DecodeDirectoryElement move a record to and from its 512 disk bytes.
struct TDirectoryElement {
  int32_t FirstMapPageNo;
  int64_t FileSize;
  TFileTime CreationTime;
  TFileTime LastWriteTime;
  TFileTime LastAccessTime;
  uint32_t Attributes;
  int32_t ParentID;
  int32_t Reserved1;
  uint8_t PasswordHeader[kPasswordHeaderSize];
  uint8_t IsDirectory;
  uint8_t Deleted;
  uint8_t Encrypted;
  uint8_t Reserved2;
  char FileName[288];

  // The name up to its NUL (never past the field).
  std::string_view Name() const;
};

void EncodeDirectoryElement(const TDirectoryElement& rec, uint8_t* out);
void DecodeDirectoryElement(const uint8_t* in, TDirectoryElement& rec);

// All 512 bytes zero.
void InitDirectoryElement(TDirectoryElement& rec);
// Stores at most the first 259 bytes of name and a NUL; later bytes stay.
void SetFileName(std::string_view name, TDirectoryElement& rec);
// Now, in local time cut to the 2-second steps of a DOS date-time, as UTC.
void SetCurrentTime(TFileTime& time);

// Conversions between FILETIME (UTC), Unix time and DOS date-time (local).
TFileTime UnixToFileTime(int64_t unixSeconds);
int64_t FileTimeToUnix(TFileTime time);
// Local DOS date-time of a UTC FILETIME: date in the high 16 bits, time in the low.
int32_t FileTimeToDosDateTime(TFileTime time);
// UTC FILETIME of a local DOS date-time; 0 when the value is not a valid date.
TFileTime DosDateTimeToFileTime(int32_t dosTime);

}  // namespace qv
