#pragma once
// The bytes of the clipboard format "qvl_picture": one picture with its
// title, comment and ID.  Any program can put bytes under that name on the
// clipboard, so the reader trusts none of them.
//
// Version 1, every number little-endian:
//
// | offset   | size | field                                                   |
// |----------|------|---------------------------------------------------------|
// | 0        | 4    | magic "QVPC"                                            |
// | 4        | 2    | version: 1                                              |
// | 6        | 4    | title length T in bytes, at most 64 KiB                 |
// | 10       | 4    | comment length C in bytes, at most 1 MiB                |
// | 14       | 4    | ID length I in bytes, at most 16                        |
// | 18       | 4    | picture length P in bytes, 1 to 64 MiB                  |
// | 22       | T    | title, UTF-8                                            |
// | 22+T     | C    | comment, UTF-8 (lines end in CR LF)                     |
// | 22+T+C   | I    | ID, 8-bit text (the slot number it was copied from)     |
// | 22+T+C+I | P    | picture: a PNG file of at most 2048 x 2048 pixels       |
//
// The data ends with the picture: 22 + T + C + I + P is the whole length.
// A reader refuses any other magic or version, a length over its cap or past
// the end, text that is not UTF-8, and a picture that does not decode in
// full.  Flags and RotateDegree are not carried: a pasted picture gets its
// own.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Details.h"

namespace qv {

inline constexpr char PictureClipMagic[4] = {'Q', 'V', 'P', 'C'};
inline constexpr uint16_t PictureClipVersion = 1;
inline constexpr size_t PictureClipHeaderSize = 22;
inline constexpr uint32_t PictureClipMaxTitle = 64 * 1024;
inline constexpr uint32_t PictureClipMaxComment = 1024 * 1024;
inline constexpr uint32_t PictureClipMaxID = 16;
inline constexpr uint32_t PictureClipMaxPicture = 64 * 1024 * 1024;
inline constexpr int PictureClipMaxSide = 2048;

// Raises EPictureError when the bitmap is empty or cannot be written as PNG.
QByteArray WritePictureClip(const TPictureDetailsClip& clip);

// The clip, or nothing when the bytes break any rule above; why, when
// given, then says what stopped it: the decoder's reason for the picture,
// else kDamagedClipMessage.
std::optional<TPictureDetailsClip> ReadPictureClip(std::span<const uint8_t> data,
                                                   std::string* why = nullptr);
inline constexpr const char* kDamagedClipMessage = "The picture on the clipboard is damaged.";

}  // namespace qv
