// The block-compressed layout of stored files, run by TSFSAdvancedFileStream.
#include <algorithm>
#include <cstring>

#include "SFSCompress.h"
#include "SFSErrors.h"
#include "SFSLittleEndian.h"
#include "SFSStreams.h"
#include "Sfspassword.h"

namespace qv {

namespace {

// Writes the four header words back to back in little-endian order at offsets 0, 4, 8 and 12;
// DecodeBlockHeader reads them in the same order, so the two must change together.
void EncodeBlockHeader(const TSFSHeader& h, uint8_t* out) {
  PutLE(out, h.PackedSize);
  PutLE(out + 4, h.UnpackedSize);
  PutLE(out + 8, h.BlockCRC);
  PutLE(out + 12, h.NextBlockOffset);
}

// The brace list fills TSFSHeader in member order, so the words at 0, 4, 8 and 12 must stay mapped
// to PackedSize, UnpackedSize, BlockCRC and NextBlockOffset to mirror EncodeBlockHeader.
TSFSHeader DecodeBlockHeader(const uint8_t* in) {
  return {GetLE<uint32_t>(in), GetLE<uint32_t>(in + 4), GetLE<uint32_t>(in + 8),
          GetLE<uint32_t>(in + 12)};
}

// Packed bytes can exceed their content a little (incompressible data); far
// more than that is not a block this layout ever held.
int64_t MaxPackedSize(int32_t blockSize) {
  // Widening to 64 bits before doubling keeps a large block size from overflowing; a block size of
  // 65536 allows at most 196608 packed bytes.
  return int64_t{blockSize} * 2 + 65536;
}

}  // namespace

// The extra header length is a signed word at byte 23 of HeaderImage, so the image must be loaded
// or built first; the first block starts at the header size plus this value.
int32_t TSFSAdvancedFileStream::ExtraHeaderSize() const {
  return GetLE<int32_t>(HeaderImage + 23);
}

// A new stream at level sfsNone stays plain bytes; a new compressed one first gets a fresh header
// with no blocks, and LoadHeaders then decides the layout from what is stored, for new and
// existing streams alike.
void TSFSAdvancedFileStream::InternalCreate(bool creating) {
  BufferSize = kBufferSize;
  Busy = false;
  BlockFile = false;
  Size = Inner->GetSize();
  Inner->SetPosition(0);
  if (creating && CompressionLevel == sfsNone) return;
  if (creating) {
    // Zeroing first leaves the block count at byte 12 and the extra header length at byte 23 at
    // zero, so LoadHeaders finds an empty chain whose first block would go right after the header.
    std::memset(HeaderImage, 0, sizeof HeaderImage);
    std::memcpy(HeaderImage, kBlockMagic, 4);
    PutLE(HeaderImage + 4, BlockSizeOfLevel(CompressionLevel));
    PutLE(HeaderImage + 16, kBlockReservedWord);
    HeaderImage[20] = CompressionLevel;
    Inner->SetPosition(0);
    if (Inner->Write(HeaderImage, kHeaderSize) < kHeaderSize)
      throw ESFSError(
          "TSFSAdvancedFileStream.Create - error writing to data stream. May be data stream in "
          "read only mode.");
    // Truncating leaves the stored file as exactly the empty header.
    Inner->SetSize(kHeaderSize);
  }
  // Re-reading the header just written sets BlockFile, Size, BufferSize and the rate the same way
  // as opening an existing file.
  LoadHeaders();
  CurrentBlock = 0;
  Position = 0;
  Inner->SetPosition(0);
}

// Any doubt about the layout falls back to plain bytes; on both outcomes the inner position is
// restored at the end.
void TSFSAdvancedFileStream::LoadHeaders() {
  const int64_t remembered = Inner->GetPosition();
  PackedSize = 0;
  Blocks.clear();
  BlockFile = false;
  const int64_t fileSize = Inner->GetSize();
  // The fallback treats the whole inner stream as content: Size becomes the file size, the level
  // sfsNone, and CalculateRate then makes PackedSize equal Size.
  auto plain = [&] {
    Blocks.clear();
    BlockFile = false;
    Size = fileSize;
    CompressionLevel = sfsNone;
    Inner->SetPosition(remembered);
    CalculateRate();
  };
  Inner->SetPosition(0);
  if (fileSize < kHeaderSize || Inner->Read(HeaderImage, kHeaderSize) != kHeaderSize ||
      std::memcmp(HeaderImage, kBlockMagic, 4) != 0)
    return plain();

  // Every field is checked before anything is allocated or read: a plain file
  // that merely begins with the magic stays plain bytes.
  const uint8_t level = HeaderImage[20];
  const int32_t blockSize = GetLE<int32_t>(HeaderImage + 4);
  const int32_t declared = GetLE<int32_t>(HeaderImage + 12);
  const int32_t extra = ExtraHeaderSize();
  // The count may exceed by one the number of block headers that fit after the headers, e.g. room
  // for 54 allows up to 55; the walk below treats a header that does not fit as a cut chain.
  if (level > bzipMax || blockSize != BlockSizeOfLevel(level) || extra < 0 ||
      kHeaderSize + int64_t{extra} > fileSize || declared < 0 ||
      declared > (fileSize - kHeaderSize - extra) / kBlockHeaderSize + 1)
    return plain();

  std::vector<TBlock> blocks;
  int64_t size = 0;
  int64_t offset = kHeaderSize + int64_t{extra};
  bool cutShort = false;
  uint8_t raw[kBlockHeaderSize];
  // The walk follows NextBlockOffset instead of assuming blocks lie back to back, since BlockWrite
  // can leave slack after a block or move later blocks.
  for (int32_t i = 0; i < declared; ++i) {
    if (fileSize - offset < kBlockHeaderSize) {
      cutShort = true;
      break;
    }
    Inner->SetPosition(offset);
    if (Inner->Read(raw, kBlockHeaderSize) != kBlockHeaderSize) return plain();
    const TSFSHeader h = DecodeBlockHeader(raw);
    // Checked before the end-of-file test, so an absurd size makes the file plain rather than a
    // chain cut short.
    if (h.PackedSize > MaxPackedSize(blockSize)) return plain();
    if (offset + kBlockHeaderSize + int64_t{h.PackedSize} > fileSize) {
      cutShort = true;  // the file ends inside this block
      break;
    }
    const bool last = i == declared - 1;
    // Each block but the last holds exactly blockSize bytes, which lets BlockRead and BlockWrite
    // find a block as Position / BufferSize; a non-last block's next offset may not fall before
    // its own payload ends, so the walk only moves forward.
    if (h.UnpackedSize == 0 || h.UnpackedSize > static_cast<uint32_t>(blockSize) ||
        (!last && h.UnpackedSize != static_cast<uint32_t>(blockSize)) ||
        (!last && h.NextBlockOffset < offset + kBlockHeaderSize + h.PackedSize))
      return plain();
    blocks.push_back({h, offset});
    size += h.UnpackedSize;
    offset = h.NextBlockOffset;
  }

  BlockFile = true;
  Blocks = std::move(blocks);
  Size = size;
  CompressionLevel = static_cast<TSFSCompressionLevel>(level);
  if (cutShort) {
    // A chain cut short keeps its complete blocks; only a writable stream
    // makes the repair on disk.
    PutLE(HeaderImage + 12, static_cast<int32_t>(Blocks.size()));
    if (!ReadOnly) {
      // After a break, offset is where the incomplete block began, or a next offset beyond the
      // end, hence the min; cutting there leaves only the complete blocks the header now counts.
      Inner->SetSize(std::min(offset, fileSize));
      SaveHeader();
    }
  }
  Inner->SetPosition(remembered);
  // From here on BufferSize serves as the block size for reading, writing and resizing.
  BufferSize = blockSize;
  CalculateRate();
}

// PackedSize sums block payloads only, without any headers; the rate is the percentage saved, e.g.
// 250 packed bytes for 1000 content bytes gives 75. A block file with no content reports 0 for
// both.
void TSFSAdvancedFileStream::CalculateRate() {
  if (!BlockFile) {
    PackedSize = Size;
    CompressionRate = 0;
    return;
  }
  PackedSize = 0;
  for (const TBlock& b : Blocks) PackedSize += b.Header.PackedSize;
  if (Size > 0) {
    CompressionRate = (1 - static_cast<double>(PackedSize) / static_cast<double>(Size)) * 100;
  } else {
    PackedSize = Size;
    CompressionRate = 0;
  }
}

void TSFSAdvancedFileStream::SaveHeader() {
  Inner->SetPosition(0);
  Inner->WriteBuffer(HeaderImage, kHeaderSize);
}

// The index must be within Blocks. A short read throws the decompression error at any level, and
// every result must match the recorded length and checksum.
void TSFSAdvancedFileStream::LoadBlock(int32_t index, std::vector<uint8_t>& out) {
  const TBlock& block = Blocks[static_cast<size_t>(index)];
  std::vector<uint8_t> packed(block.Header.PackedSize);
  Inner->SetPosition(block.Offset + kBlockHeaderSize);
  const bool got = Inner->Read(packed.data(), static_cast<int32_t>(packed.size())) ==
                   static_cast<int32_t>(packed.size());
  // Level 0 blocks hold their content as it is.
  if (got && CompressionLevel == sfsNone) {
    out = std::move(packed);
  } else if (!got || !UnpackBlock(CompressionLevel, packed, block.Header.UnpackedSize, out)) {
    throw ESFSError("TSFSAdvancedFileStream.LoadBlock - decompression error.");
  }
  if (out.size() != block.Header.UnpackedSize)
    throw ESFSError("TSFSAdvancedFileStream.LoadBlock - decompression error, invalid size.");
  // The checksum covers the unpacked content with seed 1, as PrepareBufferForWriting computes it.
  if (CountCRC(out.data(), static_cast<uint32_t>(out.size()), 1) != block.Header.BlockCRC)
    throw ESFSError("TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
}

// Offset and NextBlockOffset are left to the caller. A count of zero or less throws, so no block
// is ever written empty, which LoadHeaders would reject.
void TSFSAdvancedFileStream::PrepareBufferForWriting(const uint8_t* buffer, int32_t count,
                                                     TSFSHeader& header,
                                                     std::vector<uint8_t>& packed) {
  header.UnpackedSize = static_cast<uint32_t>(count);
  header.BlockCRC = CountCRC(buffer, static_cast<uint32_t>(count), 1);
  if (CompressionLevel == sfsNone && count > 0)
    packed.assign(buffer, buffer + count);
  else if (count <= 0 || !PackBlock(CompressionLevel, {buffer, static_cast<size_t>(count)}, packed))
    throw ESFSError(
        "TSFSAdvancedFileStream.PrepareBufferForWriting - compression error in PrepareBuffer.");
  header.PackedSize = static_cast<uint32_t>(packed.size());
}

// The caller must have set Offset and NextBlockOffset, since the header is written exactly as held
// in Blocks.
void TSFSAdvancedFileStream::WriteBlockAt(const TBlock& block, const std::vector<uint8_t>& packed) {
  uint8_t raw[kBlockHeaderSize];
  EncodeBlockHeader(block.Header, raw);
  Inner->SetPosition(block.Offset);
  Inner->WriteBuffer(raw, kBlockHeaderSize);
  Inner->WriteBuffer(packed.data(), static_cast<int32_t>(packed.size()));
}

// Each block is loaded and checked whole even when only a few bytes are wanted from it; progress
// rises in equal steps per block still ahead.
int32_t TSFSAdvancedFileStream::BlockRead(void* buffer, int32_t count) {
  DoOnProgress(0);
  if (count <= 0 || Position >= Size) {
    DoOnProgress(100);
    return 0;
  }
  const int32_t bs = BufferSize;
  CurrentBlock = static_cast<int32_t>(Position / bs);
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  std::vector<uint8_t> content;
  const double step = 100.0 / std::max<int64_t>(1, BlockCount() - CurrentBlock);
  double progress = 0;
  while (Position < Size && done < count && CurrentBlock < BlockCount()) {
    LoadBlock(CurrentBlock, content);
    const int64_t inBlock = Position % bs;
    // E.g. block size 1000, Position 1700, count 900: block 1 from offset 700 gives 300 bytes,
    // then block 2 from offset 0 gives the other 600.
    const int64_t n = std::min<int64_t>(
        {static_cast<int64_t>(content.size()) - inBlock, count - done, Size - Position});
    if (n <= 0) break;
    std::memcpy(out + done, content.data() + inBlock, static_cast<size_t>(n));
    done += static_cast<int32_t>(n);
    Position += n;
    // CurrentBlock advances only while bytes are still wanted, so it ends on the block that held
    // the last byte read.
    if (done < count) ++CurrentBlock;
    progress += step;
    DoOnProgress(progress);
  }
  DoOnProgress(100);
  return done;
}

// Repacks every touched block and, once any block outgrows its old slot, every later one too; all
// packing comes before the first write, so a failure leaves Blocks, Size, Position and the stored
// bytes as they were.
int32_t TSFSAdvancedFileStream::BlockWrite(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // A position past the end is first reached by zero-filling from the old end; if that falls
  // short, nothing is written.
  if (Position > Size) {
    const int64_t at = Position;
    BlockSetSize(at);
    if (Position != at) return 0;
  }
  DoOnProgress(0);
  const int32_t bs = BufferSize;
  const auto first = static_cast<int32_t>(Position / bs);
  // E.g. block size 1000, Position 1500, count 2000 touches blocks 1 to 3; oldLast is -1 for a
  // file with no blocks.
  const auto last = static_cast<int32_t>((Position + count - 1) / bs);
  const int32_t oldLast = BlockCount() - 1;
  // Packing reads the old blocks and may fail on a damaged one; until the
  // first write the stream must stay as it was.
  std::vector<TBlock> oldBlocks = Blocks;
  const int64_t oldSize = Size;
  const int64_t oldPosition = Position;
  bool moving = false;
  // With new entries, moving places every block from first on right after its predecessor.
  if (last > oldLast) {
    Blocks.resize(static_cast<size_t>(last) + 1, TBlock{{}, 0});
    moving = true;
  }
  const int64_t writeStart = Position;
  // Size is raised before packing because the length of the new last block is taken from it.
  Size = std::max<int64_t>(Size, Position + count);
  Position += count;

  // Everything is packed first: blocks that move are read from their old
  // places before anything is written over them.
  struct TPrepared {
    int32_t Index;
    std::vector<uint8_t> Packed;
  };
  std::vector<TPrepared> prepared;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const int32_t n = BlockCount();
  const int64_t firstOffset = kHeaderSize + int64_t{ExtraHeaderSize()};
  std::vector<uint8_t> content;
  try {
    // Without a move the loop stops after last; once moving, it runs to the final block, since
    // each later one must be repacked at its new place.
    for (int32_t b = first; b < n && (moving || b <= last); ++b) {
      TBlock& block = Blocks[static_cast<size_t>(b)];
      if (b <= oldLast) {
        LoadBlock(b, content);
        // Padding to a full block lets the copy land anywhere in it and lets a short old last
        // block grow, with zeros filling any gap.
        content.resize(static_cast<size_t>(bs), 0);
      } else {
        content.assign(static_cast<size_t>(bs), 0);
      }
      const int64_t from = std::max<int64_t>(writeStart, int64_t{b} * bs);
      const int64_t to = std::min<int64_t>(writeStart + count, int64_t{b + 1} * bs);
      // Copies the overlap of the written range with this block; for writeStart 1500, count 2000
      // and block size 1000, block 1 takes input bytes 0 to 499 into its offsets 500 to 999.
      if (from < to)
        std::memcpy(content.data() + (from - int64_t{b} * bs), in + (from - writeStart),
                    static_cast<size_t>(to - from));
      const bool isLast = b == n - 1;
      // Only the final block may be short: with Size 3500 and block size 1000 it holds 500 bytes.
      const int32_t unpacked = isLast && Size % bs != 0 ? static_cast<int32_t>(Size % bs) : bs;
      const uint32_t oldPacked = b <= oldLast ? block.Header.PackedSize : 0;
      TPrepared p{b, {}};
      PrepareBufferForWriting(content.data(), unpacked, block.Header, p.Packed);
      if (moving || b > oldLast)
        block.Offset =
            b == 0 ? firstOffset : Blocks[static_cast<size_t>(b) - 1].Header.NextBlockOffset;
      // A grown block keeps its own offset but pushes all later blocks back; a block that shrank
      // keeps its NextBlockOffset, leaving unused bytes before the next block.
      if (!moving && block.Header.PackedSize > oldPacked) moving = true;
      if (moving || isLast)
        block.Header.NextBlockOffset =
            static_cast<uint32_t>(block.Offset + kBlockHeaderSize + block.Header.PackedSize);
      prepared.push_back(std::move(p));
    }
  } catch (...) {
    // Nothing has been written yet, so restoring the in-memory state is enough; HeaderImage still
    // holds the old count.
    Blocks = std::move(oldBlocks);
    Size = oldSize;
    Position = oldPosition;
    throw;
  }
  for (const TPrepared& p : prepared) {
    WriteBlockAt(Blocks[static_cast<size_t>(p.Index)], p.Packed);
    // Prepared indices run consecutively from first, so the last block written reports 100.
    DoOnProgress(100.0 * (p.Index - first + 1) / static_cast<double>(prepared.size()));
  }
  // The new count reaches the header only after every block is written.
  PutLE(HeaderImage + 12, BlockCount());
  SaveHeader();
  CalculateRate();
  DoOnProgress(100);
  return count;
}

// Growing appends zeros through BlockWrite in chunks of at most one block and leaves Position at
// the new end; shrinking drops whole blocks and repacks a partial last one.
void TSFSAdvancedFileStream::BlockSetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  if (newSize == Size) return;
  if (newSize > Size) {
    const int64_t extend = newSize - Size;
    Position = Size;
    const bool busy = Busy;
    // Busy is held during the extension and set back to its earlier value on success and on
    // failure.
    Busy = true;
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(extend, BufferSize)), 0);
    int64_t added = 0;
    try {
      while (added < extend) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(BufferSize, extend - added));
        if (BlockWrite(zeros.data(), n) != n) break;
        added += n;
      }
    } catch (...) {
      Busy = busy;
      throw;
    }
    Busy = busy;
    if (added != extend)
      throw ESFSError("TSFSAdvancedFileStream.SetSize - error extending file. NewSize = " +
                      std::to_string(newSize) + ", extSize = " + std::to_string(extend));
  } else {
    const int32_t bs = BufferSize;
    // E.g. block size 1000 and newSize 2500 keep blocks 0 and 1 and cut block 2 to 500 bytes;
    // newSize 2000 just drops blocks from 2 on. Since newSize is below Size, block keep exists
    // whenever rest is positive.
    const auto keep = static_cast<int32_t>(newSize / bs);
    const auto rest = static_cast<int32_t>(newSize % bs);
    if (rest > 0) {
      std::vector<uint8_t> content, packed;
      LoadBlock(keep, content);
      TBlock& block = Blocks[static_cast<size_t>(keep)];
      PrepareBufferForWriting(content.data(), rest, block.Header, packed);
      block.Header.NextBlockOffset =
          static_cast<uint32_t>(block.Offset + kBlockHeaderSize + block.Header.PackedSize);
      // Shrinking the vector keeps the reference to block keep valid.
      Blocks.resize(static_cast<size_t>(keep) + 1);
      PutLE(HeaderImage + 12, BlockCount());
      SaveHeader();
      // Cutting the inner stream at the block's start and rewriting it there makes the stored file
      // end right after the new last payload.
      Inner->SetSize(block.Offset);
      WriteBlockAt(block, packed);
    } else {
      Blocks.resize(static_cast<size_t>(keep));
      PutLE(HeaderImage + 12, BlockCount());
      SaveHeader();
    }
    Size = newSize;
  }
  Size = newSize;
  // A shrink below Position pulls it back to the new end.
  if (Position > Size) Position = Size;
  CalculateRate();
}

}  // namespace qv
