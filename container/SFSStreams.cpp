/*
 * Implements the stored-file streams as three stacked layers, with each TStream call passing down
 * to the container's handle-based file functions. Whole-content saves and loads at every layer go
 * through CopyChunks, which moves at most one buffer per step and sends a percentage after each
 * step. The advanced stream's Busy flag is raised around each chunk, so its own per-call 0/100
 * reports stay out of a copy's progress. The user stream registers with the container after
 * opening its handle and detaches in its destructor, while ContainerGone lets the container sever
 * it first.
 */
#include "SFSStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "SFSErrors.h"

namespace qv {

namespace {

// Copies source to dest from both their starts in chunks, reporting progress.
template <class Progress, class Busy>
void CopyChunks(TStream& source, TStream& dest, int32_t chunkSize, Progress progress, Busy busy,
                bool retryRead) {
  // The size is read once up front, so bytes added to the source during the copy are not copied.
  const int64_t size = source.GetSize();
  // One chunk, capped at the file size and floored at one byte so an empty source still gets a
  // real allocation; e.g. a chunk of 1048576 and a size of 3000 give a 3000-byte buffer.
  std::vector<uint8_t> buffer(
      static_cast<size_t>(std::min<int64_t>(chunkSize, std::max<int64_t>(size, 1))));
  progress(0);
  // With size 0 the loop never runs, so only the 0 report is sent here and callers send 100
  // themselves.
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(chunkSize, size - done));
    busy(true);
    try {
      // With retryRead, a read that raises EReadError is retried once from the position saved
      // before it; a second failure propagates.
      if (retryRead) {
        const int64_t at = source.GetPosition();
        try {
          source.ReadBuffer(buffer.data(), n);
        } catch (const EReadError&) {
          source.SetPosition(at);
          source.ReadBuffer(buffer.data(), n);
        }
      } else {
        source.ReadBuffer(buffer.data(), n);
      }
      dest.WriteBuffer(buffer.data(), n);
    } catch (...) {
      busy(false);
      throw;
    }
    busy(false);
    done += n;
    // Sent after busy(false), so the advanced stream's Busy filter lets it through; e.g. chunk
    // 1048576 and size 3000000 report about 34.95, 69.9 and 100.
    progress(static_cast<double>(done) / static_cast<double>(size) * 100);
  }
}

// Replaces target's content by all of source, leaving both positions as they were.
template <class Progress, class Busy>
void ReplaceFrom(TStream& target, TStream& source, int32_t chunkSize, Progress progress,
                 Busy busy) {
  // Both positions are saved because the copy moves them; the target is emptied first, so a
  // shorter source leaves no old tail behind.
  const int64_t pos = target.GetPosition();
  const int64_t sourcePos = source.GetPosition();
  source.SetPosition(0);
  target.SetSize(0);
  target.SetPosition(0);
  CopyChunks(source, target, chunkSize, progress, busy, false);
  target.SetPosition(pos);
  source.SetPosition(sourcePos);
  // Sent even for an empty source, whose copy reports only 0.
  progress(100);
}

}  // namespace

// ---------------------------------------------------------------------------
// TSFSUserFileStream

TSFSUserFileStream::TSFSUserFileStream(TSingleFileSystem* sfs, const std::string& fileName,
                                       uint16_t mode, const std::string& password,
                                       const std::string& controlQuestion,
                                       const std::string& controlAnswer)
    : SFSHandle(sfs), FileName(fileName) {
  // Fails before the container is touched, so no handle is opened and nothing is attached.
  if (sfs == nullptr) throw ESFSError("TSFSUserFileStream.Create - Single file system = nil!");
  Handle = sfs->FileOpen(fileName, mode, password, controlQuestion, controlAnswer);
  if (Handle < 0)
    throw ESFSError("TSFSUserFileStream.Create - unable to open file " + QuotedStr(fileName));
  // Registered only after a successful open, so the container can call ContainerGone on this
  // stream if it closes first.
  sfs->AttachStream(this);
}

// A stream cut loose by ContainerGone has nothing to detach from and no handle to close.
TSFSUserFileStream::~TSFSUserFileStream() {
  if (SFSHandle == nullptr) return;
  SFSHandle->DetachStream(this);
  if (Handle >= 0) SFSHandle->FileClose(Handle);
}

// Called by the container (a friend) when it closes while this stream is still alive; clearing
// both fields makes the destructor do nothing and makes Container raise.
void TSFSUserFileStream::ContainerGone() {
  SFSHandle = nullptr;
  Handle = -1;
}

// Every file operation goes through here, so each raises once the container is gone rather than
// following a stale pointer.
TSingleFileSystem& TSFSUserFileStream::Container() {
  if (SFSHandle == nullptr)
    throw ESFSError("TSFSUserFileStream - the container of " + QuotedStr(FileName) +
                    " was closed before the stream.");
  return *SFSHandle;
}

void TSFSUserFileStream::DoOnProgress(double percentDone) {
  if (OnProgress) OnProgress(*this, percentDone);
}

void TSFSUserFileStream::SetSize(int64_t newSize) {
  Container().FileSetSize(Handle, newSize);
}

int32_t TSFSUserFileStream::Read(void* buffer, int32_t count) {
  return Container().FileRead(Handle, buffer, count);
}

int32_t TSFSUserFileStream::Write(const void* buffer, int32_t count) {
  return Container().FileWrite(Handle, buffer, count);
}

int64_t TSFSUserFileStream::Seek(int64_t offset, uint16_t origin) {
  return Container().FileSeek(Handle, offset, origin);
}

// Finds the open handle's directory index and reads that directory record; any nonzero Encrypted
// byte counts as encrypted.
bool TSFSUserFileStream::GetEncrypted() {
  TSingleFileSystem& sfs = Container();
  TDirectoryElement rec;
  sfs.DirManager->ReadItem(sfs.FindHandle(Handle)->DirIndex, rec);
  return rec.Encrypted != 0;
}

// Copies the whole file from its start and restores this stream's position; dest is left just
// after the written bytes.
void TSFSUserFileStream::SaveToStream(TStream& dest) {
  const int64_t pos = GetPosition();
  SetPosition(0);
  CopyChunks(
      *this, dest, TSFSAdvancedFileStream::kBufferSize, [this](double p) { DoOnProgress(p); },
      [](bool) {}, false);
  SetPosition(pos);
  // Repeats 100 after a nonempty copy and is the only 100 for an empty one.
  DoOnProgress(100);
}

// Empties this file and refills it from the whole of source, with no read retry.
void TSFSUserFileStream::LoadFromStream(TStream& source) {
  ReplaceFrom(
      *this, source, TSFSAdvancedFileStream::kBufferSize, [this](double p) { DoOnProgress(p); },
      [](bool) {});
}

// Creates or overwrites the disk file; it is closed when the local TFileStream leaves scope.
void TSFSUserFileStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::TMode::Create);
  SaveToStream(file);
}

void TSFSUserFileStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::TMode::OpenRead);
  LoadFromStream(file);
}

// ---------------------------------------------------------------------------
// TSFSAdvancedFileStream

TSFSAdvancedFileStream::TSFSAdvancedFileStream(TSingleFileSystem* sfs, const std::string& fileName,
                                               uint16_t mode, const std::string& password,
                                               const std::string& controlQuestion,
                                               const std::string& controlAnswer,
                                               TSFSCompressionLevel compressionLevel)
    : FileName(fileName) {
  // Checked here as well, since the lines below dereference sfs for its read-only flag and
  // compression level.
  if (sfs == nullptr) throw ESFSError("TSFSAdvancedFileStream.Create - SingleFileSystem = nil.");
  Inner = std::make_unique<TSFSUserFileStream>(sfs, fileName, mode, password, controlQuestion,
                                               controlAnswer);
  // A stream opened for reading, or in a read-only container, never writes,
  // not even to repair a damaged block chain.
  ReadOnly = (mode & 3) == 0 || sfs->GetReadOnly();
  // sfsNone takes the container's level; any other value overrides it. Only a mode exactly equal
  // to fmCreate passes true to InternalCreate.
  CompressionLevel = compressionLevel != sfsNone ? compressionLevel : sfs->GetCompressionLevel();
  InternalCreate(mode == fmCreate);
}

void TSFSAdvancedFileStream::DoOnProgress(double percentDone) {
  // Suppressed while Busy, i.e. during each chunk of SaveToStream and LoadFromStream, so the 0 and
  // 100 that Read and Write send per call do not interleave with a copy's percentages.
  if (OnProgress && !Busy) OnProgress(*this, percentDone);
}

double TSFSAdvancedFileStream::GetCompressionRate() {
  CalculateRate();
  return CompressionRate;
}

void TSFSAdvancedFileStream::SetSize(int64_t newSize) {
  if (BlockFile)
    BlockSetSize(newSize);
  else
    Inner->SetSize(newSize);
}

// Block-layout files go to the Block methods; plain files pass straight to the user stream, with a
// 0 report before and a 100 report after each call.
int32_t TSFSAdvancedFileStream::Read(void* buffer, int32_t count) {
  if (BlockFile) return BlockRead(buffer, count);
  DoOnProgress(0);
  const int32_t n = Inner->Read(buffer, count);
  DoOnProgress(100);
  return n;
}

int32_t TSFSAdvancedFileStream::Write(const void* buffer, int32_t count) {
  if (BlockFile) return BlockWrite(buffer, count);
  DoOnProgress(0);
  const int32_t n = Inner->Write(buffer, count);
  DoOnProgress(100);
  return n;
}

int64_t TSFSAdvancedFileStream::Seek(int64_t offset, uint16_t origin) {
  if (!BlockFile) return Inner->Seek(offset, origin);
  // Block files keep their own Position, and SeekTarget gets Size through a callback; only
  // negative results are clamped, so a position past Size is kept.
  Position = SeekTarget(Position, origin, offset, [&] { return Size; });
  if (Position < 0) Position = 0;
  return Position;
}

void TSFSAdvancedFileStream::SaveToStream(TStream& dest) {
  const int64_t pos = GetPosition();
  // Unlike the user stream, dest's position is restored too, so dest ends where it began.
  const int64_t destPos = dest.GetPosition();
  SetPosition(0);
  // Reads here retry once on EReadError, and Busy is raised around each chunk.
  CopyChunks(
      *this, dest, BufferSize, [this](double p) { DoOnProgress(p); },
      [this](bool on) { Busy = on; }, true);
  SetPosition(pos);
  dest.SetPosition(destPos);
  DoOnProgress(100);
}

void TSFSAdvancedFileStream::LoadFromStream(TStream& source) {
  ReplaceFrom(
      *this, source, BufferSize, [this](double p) { DoOnProgress(p); },
      [this](bool on) { Busy = on; });
}

void TSFSAdvancedFileStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::TMode::Create);
  SaveToStream(file);
}

void TSFSAdvancedFileStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::TMode::OpenRead);
  LoadFromStream(file);
}

// ---------------------------------------------------------------------------
// TSFSFileStream

TSFSFileStream::TSFSFileStream(TSingleFileSystem* sfs, const std::string& fileName, uint16_t mode,
                               const std::string& password, const std::string& controlQuestion,
                               const std::string& controlAnswer,
                               TSFSCompressionLevel compressionLevel)
    : Mode(mode), FileName(fileName), Password(password), ReadOnly((mode & 3) == 0) {
  // Only a create passes the control question, answer and compression level; opening an existing
  // file passes empty ones and sfsNone, so the inner stream falls back to the container's level.
  if (mode == fmCreate)
    Inner = std::make_unique<TSFSAdvancedFileStream>(sfs, fileName, mode, password, controlQuestion,
                                                     controlAnswer, compressionLevel);
  else
    Inner =
        std::make_unique<TSFSAdvancedFileStream>(sfs, fileName, mode, password, "", "", sfsNone);
}

void TSFSFileStream::SetSize(int64_t newSize) {
  // Reads and seeks are allowed in read-only mode; size changes, writes and loads raise before
  // reaching the inner stream.
  if (ReadOnly) throw ESFSError("TSFSFileStream.SetSize - file is in read only mode.");
  Inner->SetSize(newSize);
}

int32_t TSFSFileStream::Read(void* buffer, int32_t count) {
  // The handler is copied in on each read, so a change to OnProgress takes effect at the next
  // read; the inner stream passes itself, not this stream, as the event's stream argument.
  Inner->OnProgress = OnProgress;
  return Inner->Read(buffer, count);
}

int32_t TSFSFileStream::Write(const void* buffer, int32_t count) {
  if (ReadOnly) throw ESFSError("TSFSFileStream.Write - file is in read only mode.");
  return Inner->Write(buffer, count);
}

int64_t TSFSFileStream::Seek(int64_t offset, uint16_t origin) {
  return Inner->Seek(offset, origin);
}

void TSFSFileStream::LoadFromStream(TStream& source) {
  if (ReadOnly) throw ESFSError("TSFSFileStream.LoadFromStream - file is in read only mode.");
  Inner->LoadFromStream(source);
}

void TSFSFileStream::LoadFromFile(const std::string& fileName) {
  // Refused like LoadFromStream: a read-only stream never changes its file.
  if (ReadOnly) throw ESFSError("TSFSFileStream.LoadFromFile - file is in read only mode.");
  Inner->LoadFromFile(fileName);
}

}  // namespace qv
